#!/usr/bin/env bash
# Imports the real modules that scripts/fetch-modules.sh caches and prints, per module,
# what the import made of it: format, module and song sizes, the size ratio, channels,
# the three similarity figures and their mean, the duration ratio, whether the player
# loads the song, and the import's wall time (an import without --compare, so the time
# is the importer's alone); then the median and the worst of the figures.
#
#   scripts/measure-imports.sh [--tsv] [--no-times] [--vyximport PATH] [--vyxplay PATH]
#                              [-j N] [DIR]
#
# DIR holds the modules (default: $VYX_MODULES, else build/modules; fetched there first).
# The programs default to the release build (scripts/build.sh). --tsv prints tab-separated
# rows for other scripts instead of the table; --no-times saves the timed import (the
# time column is then 0). -j runs N modules at once (the times are then less telling).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

tsv=0
times=1
jobs=1
vyximport="$root/build/release/importer/vyximport"
vyxplay="$root/build/release/player/frame/vyxplay"
while [ $# -gt 0 ]; do
  case "$1" in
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
dir="${1:-${VYX_MODULES:-$root/build/modules}}"

for program in "$vyximport" "$vyxplay"; do
  if [ ! -x "$program" ]; then
    echo "measure-imports: $program is not built (scripts/build.sh builds it)" >&2
    exit 1
  fi
done
bash "$root/scripts/fetch-modules.sh" "$dir"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One module: a tab-separated row in $work/NAME.row.
measure_one() {
  local module="$1" work="$2" vyximport="$3" vyxplay="$4" times="$5"
  local name base format song start end line
  name=$(basename "$module")
  base="${name%.*}"
  format=$(echo "${name##*.}" | tr '[:lower:]' '[:upper:]')
  song="$work/$base.vyx"
  start=$(date +%s.%N)
  if [ "$times" = 1 ] && ! "$vyximport" -q -o "$song" "$module" 2>"$work/$base.err"; then
    printf '%s\t%s\t%s\tERROR\t%s\n' "$name" "$format" "$(stat -c %s "$module")" \
      "$(head -n 1 "$work/$base.err")" >"$work/$name.row"
    return 0
  fi
  end=$(date +%s.%N)
  [ "$times" = 1 ] || end="$start"
  if ! line=$("$vyximport" --compare -f -o "$song" "$module" 2>"$work/$base.err" | tail -n 1) ||
    [ ! -f "$song" ]; then
    printf '%s\t%s\t%s\tERROR\t%s\n' "$name" "$format" "$(stat -c %s "$module")" \
      "$(head -n 1 "$work/$base.err")" >"$work/$name.row"
    return 0
  fi
  local loads=no
  "$vyxplay" --info "$song" >/dev/null 2>&1 && loads=yes
  # "..., N channels, ..., similarity M (spectrum S, chroma C, loudness L), duration D"
  echo "$line" | awk -v name="$name" -v format="$format" -v source="$(stat -c %s "$module")" \
    -v size="$(stat -c %s "$song")" -v loads="$loads" -v start="$start" -v end="$end" '
    {
      channels = "?"; if (match($0, /[0-9]+ channels/)) channels = substr($0, RSTART, RLENGTH - 9)
      if (!match($0, /similarity [0-9.-]+ \(spectrum [0-9.-]+, chroma [0-9.-]+, loudness [0-9.-]+\), duration [0-9.]+/)) {
        printf "%s\t%s\t%s\tERROR\tno similarity in: %s\n", name, format, source, $0; exit
      }
      split(substr($0, RSTART, RLENGTH), f, /[ (),]+/)
      printf "%s\t%s\t%d\t%d\t%.1f\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%.2f\n", name, format, source, size,
        100 * size / source, channels, f[4], f[6], f[8], f[2], f[10], loads, end - start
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
  BEGIN {
    printf "%-28s %-4s %8s %8s %6s %3s %8s %6s %8s %6s %8s %5s %7s\n", "module", "fmt", "source", "vyx",
      "ratio", "ch", "spectrum", "chroma", "loudness", "mean", "duration", "loads", "import"
  }
  $4 == "ERROR" { printf "%-28s %-4s %8d  not imported: %s\n", $1, $2, $3, $5; failed++; next }
  {
    printf "%-28s %-4s %8d %8d %5.1f%% %3s %8.3f %6.3f %8.3f %6.3f %8.3f %5s %6.2fs\n", $1, $2, $3, $4, $5,
      $6, $7, $8, $9, $10, $11, $12, $13
    n++; mean[n] = $10; ratio[n] = $5; time[n] = $13
    if (n == 1 || $10 < worst) { worst = $10; worstName = $1 }
    d = $11 > 1 ? $11 - 1 : 1 - $11; if (d > worstDuration) worstDuration = d
    if ($5 > worstRatio) worstRatio = $5
    if ($13 > slowest) { slowest = $13; slowestName = $1 }
  }
  END {
    if (n == 0) exit
    printf "\n%d modules imported, %d not\n", n, failed
    printf "similarity mean: median %.3f, worst %.3f (%s)\n", median(mean, n), worst, worstName
    printf "size ratio: median %.1f%%, largest %.1f%%\n", median(ratio, n), worstRatio
    printf "duration: furthest from the module %.2f%%\n", 100 * worstDuration
    if (slowest > 0) printf "import time: median %.2f s, slowest %.2f s (%s)\n", median(time, n), slowest, slowestName
  }'
