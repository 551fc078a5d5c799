#!/usr/bin/env bash
# Pins the comparison's scales on real music. The answer known beforehand: xmp's render
# (the same library) played as if it were made for 43,478 Hz, which is what a song
# computed for 44,100 Hz sounds like on the card, reads 24.6 cents flat and a tempo of
# 0.9859, and as it is, 0 and 1. Then the same module rendered by openmpt123 (another
# good player, also without interpolation) agrees at 0.98 or more, within 4 cents (the
# two players tune high-score.mod 3.3 cents apart; the others within 0.5), 0.1 % of
# tempo and 5 ms of step; two unrelated modules score between 0.15 and 0.6 (about 0.33
# on these). The module's side keeps the module's own time, where libxmp alone does not:
# at 11,025 Hz and 100 BPM xmp mixes 275 samples for a tick of 275.625, so its render of
# pingus-4.it runs 0.227 % fast (93.388 s for 93.600) and reads a tempo of 1.0023 and
# about 0.2 s out of step by the end; at 44,100 Hz (1,102 for 1,102.5) 1.0005 and 40 ms. Skipped (77) without xmp and openmpt123 or when the modules cannot be fetched.
#
#   calibration_test.sh VYX_COMPARE_TOOL
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
tool="$1"
modules="${VYX_MODULES:-$root/build/modules}"
for player in xmp openmpt123; do
  command -v "$player" >/dev/null || { echo "no $player; skipped"; exit 77; }
done
bash "$root/scripts/fetch-modules.sh" "$modules" || { echo "no modules; skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# figure NAME LINE: the number after NAME in a summary line.
figure() { echo "$2" | sed -n "s/.*$1 \([-+0-9.]*\).*/\1/p"; }
failed=0
expect() {  # low high value what
  if awk -v lo="$1" -v hi="$2" -v v="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; then
    echo "ok   $4: $3"
  else
    echo "FAIL $4: $3, wanted $1 to $2"
    failed=1
  fi
}

for name in dali.xm ritam.s3m gd-matth.it high-score.mod; do
  cp "$modules/$name" "$work/$name"
  xmp --quiet -i nearest -m -f 44100 -o "$work/$name.xmp.wav" "$work/$name" >/dev/null 2>&1
  line=$("$tool" "$modules/$name" "$work/$name.xmp.wav" | tee -a "$work/log")
  expect -0.5 0.5 "$(figure pitch "$line")" "$name by libxmp and xmp, cents"
  expect 0.9995 1.0005 "$(figure tempo "$line")" "$name by libxmp and xmp, tempo"
  line=$("$tool" --as-rate=43478 "$modules/$name" "$work/$name.xmp.wav" | tee -a "$work/log")
  expect -25.1 -24.1 "$(figure pitch "$line")" "$name played at 43478 Hz, cents"
  expect 0.9854 0.9864 "$(figure tempo "$line")" "$name played at 43478 Hz, tempo"
  openmpt123 --quiet --render --samplerate 44100 --channels 1 --filter 1 --output-type wav \
    --force "$work/$name" >/dev/null 2>&1
  line=$("$tool" "$modules/$name" "$work/$name.wav" | tee -a "$work/log")
  expect 0.98 1.0 "$(figure similarity "$line")" "$name by two players"
  expect -4 4 "$(figure pitch "$line")" "$name by two players, cents"
  expect 0.999 1.001 "$(figure tempo "$line")" "$name by two players, tempo"
  expect 0 5 "$(figure drift "$line")" "$name by two players, ms out of step"
done
cp "$modules/pingus-4.it" "$work/pingus-4.it"
for case in "11025 1.0020 1.0026 170 230" "44100 1.0003 1.0007 25 55"; do
  read -r rate low high near far <<<"$case"
  xmp --quiet -i nearest -m -f "$rate" -o "$work/fast.wav" "$work/pingus-4.it" >/dev/null 2>&1
  line=$("$tool" "$modules/pingus-4.it" "$work/fast.wav" | tee -a "$work/log")
  expect "$low" "$high" "$(figure tempo "$line")" "pingus-4.it by xmp at $rate Hz, tempo"
  expect "$near" "$far" "$(figure drift "$line")" "pingus-4.it by xmp at $rate Hz, ms out of step"
done
for pair in "dali.xm ritam.s3m" "gd-matth.it pingus-4.it" "high-score.mod gd-giirm.s3m"; do
  read -r a b <<<"$pair"
  expect 0.15 0.6 "$(figure similarity "$("$tool" "$modules/$a" "$modules/$b" | tee -a "$work/log")")" \
    "$a against $b"
done
[ "$failed" = 0 ] || cat "$work/log"
exit "$failed"
