#!/usr/bin/env bash
# Imports the real modules that scripts/fetch-modules.sh caches and prints, per module,
# what the import made of it as a listener hears it (the comparison plays the song as
# the player's WAV file holds it, at the card's real rate): format, the module's channels
# (as xmp counts them), the similarity mean, the pitch offset in cents, the tempo ratio,
# the song's size as a share of the module's, how far the song gets out of step, the
# song's channels, the three similarity figures, the sizes, whether the player loads the
# song and the import's wall time (an import without --compare, so the time is the
# importer's alone); then the medians, the worst and the targets' counts.
#
#   scripts/measure-imports.sh [--unseen] [--tsv] [--no-times] [--vyximport PATH]
#                              [--vyxplay PATH] [-j N] [DIR]
#
# --unseen measures the forty modules the importer was not developed on (fetched into
# build/modules-unseen) instead of the dozen it was. DIR holds the modules (default:
# $VYX_MODULES, else build/modules; fetched there first). The programs default to the
# release build (scripts/build.sh). --tsv prints tab-separated rows for other scripts
# instead of the table: module, format, module bytes, song bytes, size %, channels,
# spectrum, chroma, loudness, mean, duration ratio, loads, import seconds, cents, tempo
# ratio, module channels, drift in ms (or module, format, module bytes, ERROR, reason). --no-times saves the timed
# import (the time column is then 0). -j runs N modules at once (the times are then less
# telling).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

tsv=0
times=1
jobs=1
set_option=()
default_dir="${VYX_MODULES:-$root/build/modules}"
vyximport="$root/build/release/importer/vyximport"
vyxplay="$root/build/release/player/frame/vyxplay"
while [ $# -gt 0 ]; do
  case "$1" in
    --unseen) set_option=(--unseen); default_dir="$root/build/modules-unseen" ;;
    --tsv) tsv=1 ;;
    --no-times) times=0 ;;
    --vyximport) vyximport="$2"; shift ;;
    --vyxplay) vyxplay="$2"; shift ;;
    -j) jobs="$2"; shift ;;
    -*) echo "measure-imports: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
dir="${1:-$default_dir}"

for program in "$vyximport" "$vyxplay"; do
  if [ ! -x "$program" ]; then
    echo "measure-imports: $program is not built (scripts/build.sh builds it)" >&2
    exit 1
  fi
done
bash "$root/scripts/fetch-modules.sh" "${set_option[@]}" "$dir"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One module: a tab-separated row in $work/NAME.row.
measure_one() {
  local module="$1" work="$2" vyximport="$3" vyxplay="$4" times="$5"
  local name format song start end line
  name=$(basename "$module")
  format=$(echo "${name##*.}" | tr '[:lower:]' '[:upper:]')
  # The whole name: song.xm and song.s3m in one set make two songs.
  song="$work/$name.vyx"
  start=$(date +%s.%N)
  if [ "$times" = 1 ] && ! "$vyximport" -q -o "$song" "$module" 2>"$work/$name.err"; then
    printf '%s\t%s\t%s\tERROR\t%s\n' "$name" "$format" "$(stat -c %s "$module")" \
      "$(head -n 1 "$work/$name.err")" >"$work/$name.row"
    return 0
  fi
  end=$(date +%s.%N)
  [ "$times" = 1 ] || end="$start"
  if ! line=$("$vyximport" --compare -f -o "$song" "$module" 2>"$work/$name.err" | tail -n 1) ||
    [ ! -f "$song" ]; then
    printf '%s\t%s\t%s\tERROR\t%s\n' "$name" "$format" "$(stat -c %s "$module")" \
      "$(head -n 1 "$work/$name.err")" >"$work/$name.row"
    return 0
  fi
  local loads=no modch
  "$vyxplay" --info "$song" >/dev/null 2>&1 && loads=yes
  modch=$(xmp --load-only "$module" 2>&1 | sed -n 's/^Channels *: \([0-9]*\).*/\1/p')
  # "..., N channels, ..., similarity M (spectrum S, chroma C, loudness L), pitch P cents,
  # tempo T, duration D, drift F ms"
  echo "$line" | awk -v name="$name" -v format="$format" -v source="$(stat -c %s "$module")" \
    -v size="$(stat -c %s "$song")" -v loads="$loads" -v start="$start" -v end="$end" \
    -v modch="${modch:-?}" '
    {
      channels = "?"; if (match($0, /[0-9]+ channels/)) channels = substr($0, RSTART, RLENGTH - 9)
      if (!match($0, /similarity [0-9.-]+ \(spectrum [0-9.-]+, chroma [0-9.-]+, loudness [0-9.-]+\), pitch [-+0-9.]+ cents, tempo [0-9.]+, duration [0-9.]+, drift [0-9]+ ms/)) {
        printf "%s\t%s\t%s\tERROR\tno similarity in: %s\n", name, format, source, $0; exit
      }
      split(substr($0, RSTART, RLENGTH), f, /[ (),]+/)
      printf "%s\t%s\t%d\t%d\t%.1f\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%.2f\t%s\t%s\t%s\t%s\n", name, format, source,
        size, 100 * size / source, channels, f[4], f[6], f[8], f[2], f[15], loads, end - start, f[10] + 0, f[13], modch,
        f[17]
    }' >"$work/$name.row"
}
export -f measure_one

find "$dir" -maxdepth 1 -type f \( -iname '*.mod' -o -iname '*.s3m' -o -iname '*.xm' -o -iname '*.it' \) |
  sort | xargs -r -P "$jobs" -I{} bash -c 'measure_one "$@"' _ {} "$work" "$vyximport" "$vyxplay" "$times"

rows=$(cat "$work"/*.row 2>/dev/null | sort -t $'\t' -k2,2 -k1,1)
if [ -z "$rows" ]; then
  echo "measure-imports: no modules in $dir" >&2
  exit 1
fi
if [ "$tsv" = 1 ]; then
  echo "$rows"
  exit 0
fi

echo "$rows" | awk -F'\t' '
  function median(a, n,    i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  function abs(v) { return v < 0 ? -v : v }
  BEGIN {
    printf "%-32s %-4s %3s %6s %7s %7s %6s   %5s %7s %8s %6s %8s %8s %8s %5s %7s\n", "module", "fmt", "ch", "simil.",
      "cents", "tempo", "size", "drift", "song ch", "spectrum", "chroma", "loudness", "source", "vyx", "loads", "import"
  }
  $4 == "ERROR" { printf "%-32s %-4s %3s  not imported: %s\n", $1, $2, "", $5; failed++; next }
  {
    printf "%-32s %-4s %3s %6.3f %+7.1f %7.4f %5.1f%%   %3dms %7s %8.3f %6.3f %8.3f %8d %8d %5s %6.2fs\n", $1, $2,
      $16, $10, $14, $15, $5, $17, $6, $7, $8, $9, $3, $4, $12, $13
    n++; mean[n] = $10; ratio[n] = $5; time[n] = $13; cents[n] = $14; tempo[n] = $15
    if (n == 1 || $10 < worst) { worst = $10; worstName = $1 }
    if ($10 < 0.90) under++
    if (abs($14) > abs(worstCents)) { worstCents = $14; worstCentsName = $1 }
    if (abs($14) > 5) offPitch++
    d = abs($15 - 1); if (d > worstTempo) { worstTempo = d; worstTempoName = $1 }
    if (d > 0.001) offTempo++
    if ($17 > worstDrift) { worstDrift = $17; worstDriftName = $1 }
    if ($5 > worstRatio) { worstRatio = $5; worstRatioName = $1 }
    if ($5 > 100) larger++
    if ($13 > slowest) { slowest = $13; slowestName = $1 }
  }
  END {
    if (n == 0) exit
    printf "\n%d modules imported, %d not\n", n, failed
    printf "similarity mean: median %.3f, worst %.3f (%s), %d under 0.90\n", median(mean, n), worst, worstName, under
    printf "pitch: median %+.1f cents, furthest %+.1f (%s), %d beyond 5 cents\n", median(cents, n), worstCents,
      worstCentsName, offPitch
    printf "tempo: median %.4f, furthest %.2f%% (%s), %d beyond 0.1%%\n", median(tempo, n), 100 * worstTempo,
      worstTempoName, offTempo
    printf "drift: furthest out of step %d ms (%s)\n", worstDrift, worstDriftName
    printf "size: median %.1f%%, largest %.1f%% (%s), %d larger than their module\n", median(ratio, n), worstRatio,
      worstRatioName, larger
    if (slowest > 0) printf "import time: median %.2f s, slowest %.2f s (%s)\n", median(time, n), slowest, slowestName
  }'
