#!/usr/bin/env bash
# Pins the similarity scale on real music: the same module rendered by libxmp and by
# openmpt123 (another good player, also without interpolation) agrees at 0.98 or more,
# and two unrelated modules score between 0.15 and 0.6 (about 0.33 on these). Skipped
# (77) without openmpt123 or when the modules cannot be fetched.
#
#   calibration_test.sh VYX_COMPARE_TOOL
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
tool="$1"
modules="${VYX_MODULES:-$root/build/modules}"
command -v openmpt123 >/dev/null || { echo "no openmpt123; skipped"; exit 77; }
bash "$root/scripts/fetch-modules.sh" "$modules" || { echo "no modules; skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mean() { "$tool" "$1" "$2" | tee -a "$work/log" | sed -n 's/^similarity \([0-9.-]*\) .*/\1/p'; }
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
  openmpt123 --quiet --render --samplerate 44100 --channels 1 --filter 1 --output-type wav \
    --force "$work/$name" >/dev/null 2>&1
  expect 0.98 1.0 "$(mean "$modules/$name" "$work/$name.wav")" "$name by two players"
done
for pair in "dali.xm ritam.s3m" "gd-matth.it pingus-4.it" "high-score.mod gd-giirm.s3m"; do
  read -r a b <<<"$pair"
  expect 0.15 0.6 "$(mean "$modules/$a" "$modules/$b")" "$a against $b"
done
[ "$failed" = 0 ] || cat "$work/log"
exit "$failed"
