#!/usr/bin/env bash
# Imports every module of a peer replayer's regression tests (190 small files, each
# exercising one behaviour: effects, loops, envelopes, new-note actions, damaged and
# truncated files) and checks that the importer survives them all: each is imported or
# refused with one line, none ends the importer by a signal or hangs it; and that the
# imports of those that libxmp plays for 8 s or more sound like libxmp's render (the
# similarity mean of the comparison, which hears the song as the player's WAV file holds
# it). Prints the figures of each long one and their median. Skipped (77) when the files
# are not there.
#
#   replayer_tests_test.sh VYXIMPORT VYX_COMPARE_TOOL
#
# The files are looked for in $VYX_REPLAYER_TESTS, else in shared/replayer-tests beside
# the repository. MEDIAN_FLOOR is the target, a median of 0.95 (two good replayers agree
# at about 0.97 on such files); EACH_FLOOR can be raised to find the weakest.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
vyximport="$1"
tool="$2"
dir="${VYX_REPLAYER_TESTS:-$root/../shared/replayer-tests}"
if [ ! -f "$dir/SHA256SUMS" ]; then
  echo "replayer tests: no $dir; skipped"
  exit 77
fi
MEDIAN_FLOOR="${MEDIAN_FLOOR:-0.95}"
EACH_FLOOR="${EACH_FLOOR:-0.0}"
LONG_SECONDS=8
# libxmp 4.5.0 itself crashes on play_mod_bad_invloop.mod (and on play_xm_bad_instrument.xm
# under the sanitizers): the importer reads each module in a process of its own, so these
# are refused with one line like any damaged file.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

import_one() {
  local module="$1" work="$2" vyximport="$3" tool="$4"
  local name status
  name=$(basename "$module")
  status=0
  timeout 120 "$vyximport" -q -f -o "$work/$name.vyx" "$module" >/dev/null 2>"$work/$name.err" \
    </dev/null || status=$?
  if [ "$status" = 0 ]; then
    timeout 120 "$tool" "$module" "$work/$name.vyx" >"$work/$name.out" 2>&1 </dev/null || true
  fi
  printf '%s\t%s\t%s\n' "$name" "$status" "$(wc -l <"$work/$name.err")" >"$work/$name.row"
}
export -f import_one

find "$dir" -maxdepth 1 -type f \( -iname '*.mod' -o -iname '*.s3m' -o -iname '*.xm' -o -iname '*.it' \) |
  sort | xargs -r -P "${VYX_IMPORT_JOBS:-6}" -I{} bash -c 'import_one "$@"' _ {} "$work" "$vyximport" "$tool"

failed=0
imported=0
refused=0
long=()
for row in "$work"/*.row; do
  IFS=$'\t' read -r name status lines <"$row"
  # A sanitizer's report ends the program with status 1, as a refusal does.
  if grep -q "Sanitizer" "$work/$name.err" && [ "$status" -lt 128 ]; then status=crash; fi
  case "$status" in
    0)
      imported=$((imported + 1))
      # "similarity S (...), pitch P cents, tempo T, duration D, offset O s, lengths A s and B s"
      summary=$(tail -n 1 "$work/$name.out")
      seconds=$(echo "$summary" | sed -n 's/.*, lengths \([0-9.]*\) s and .*/\1/p')
      mean=$(echo "$summary" | sed -n 's/^similarity \([0-9.-]*\) .*/\1/p')
      if [ -z "$mean" ]; then
        # libxmp loads some damaged files from memory, as the importer reads them, but
        # not from the file the comparison renders.
        echo "NOTE $name: imported, but not compared: $summary"
      elif awk -v s="$seconds" -v l="$LONG_SECONDS" 'BEGIN { exit !(s >= l) }'; then
        long+=("$mean $name $(echo "$summary" | sed -n 's/.*\(pitch [^,]*\), \(tempo [0-9.]*\).*/\1, \2/p')")
      fi
      ;;
    1)
      refused=$((refused + 1))
      if [ "$lines" != 1 ]; then
        echo "FAILED $name: refused with $lines lines instead of one:"
        cat "$work/$name.err"
        failed=1
      fi
      ;;
    *)
      echo "FAILED $name: the importer ended with status $status$([ "$status" = 124 ] && echo ' (hung)')"
      head -n 3 "$work/$name.err"
      failed=1
      ;;
  esac
done

echo "$imported imported, $refused refused with one line"
if [ ${#long[@]} -eq 0 ]; then
  echo "FAILED: no import plays ${LONG_SECONDS} s or more"
  exit 1
fi
printf '%s\n' "${long[@]}" | sort -n | awk -v floor="$MEDIAN_FLOOR" -v each="$EACH_FLOOR" -v failed="$failed" '
  { mean[NR] = $1; printf "  %-36s similarity %s, %s %s, %s %s\n", $2, $1, $3, $4, $6, $7 }
  $1 < each { printf "FAILED %s: similarity %s below %s\n", $2, $1, each; failed = 1 }
  $4 > 5 || $4 < -5 { offPitch++ }
  END {
    m = NR % 2 ? mean[(NR + 1) / 2] : (mean[NR / 2] + mean[NR / 2 + 1]) / 2
    printf "%d imports of 8 s or more: median similarity %.3f (floor %s, target 0.95), worst %.3f; %d more than 5 cents off\n",
      NR, m, floor, mean[1], offPitch
    if (m < floor) { printf "FAILED median similarity %.3f below %s\n", m, floor; failed = 1 }
    exit failed
  }'
