#!/usr/bin/env bash
# Imports the real modules scripts/fetch-modules.sh fetches (MOD, S3M, XM and IT from
# Debian's game data packages) and checks the importer's targets on them, as the song is
# heard through the player's card: every module imported and its song loaded by the
# player; each song within 5 cents of its module's pitch, within 0.1 % of its tempo and
# 1 % of its duration, never more than one tick (20 ms at 125 beats a minute) out of
# step with it, no larger than its
# module, and at a similarity mean of at least 0.90; the median similarity mean at least
# 0.97 and the median song at most half its module's size. Skipped (77) when the modules cannot be fetched (no package server
# and nothing cached).
#
#   real_modules_test.sh VYXIMPORT VYXPLAY
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
vyximport="$1"
vyxplay="$2"
modules="${VYX_MODULES:-$root/build/modules}"

if ! bash "$root/scripts/fetch-modules.sh" "$modules"; then
  echo "real modules: cannot fetch the modules; skipped"
  exit 77
fi

# Checks that do not hold yet: named here, they are reported but do not fail the test.
pending="${VYX_PENDING_CHECKS:-}"

rows=$(bash "$root/scripts/measure-imports.sh" --tsv --no-times --vyximport "$vyximport" \
  --vyxplay "$vyxplay" -j "${VYX_IMPORT_JOBS:-6}" "$modules")
echo "$rows" | awk -F'\t' -v pending=" $pending " '
  function median(a, n,    i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  function check(name, ok, detail) {
    if (ok) return
    if (index(pending, " " name " ")) { printf "PENDING %s: %s\n", name, detail; return }
    printf "FAILED %s: %s\n", name, detail
    failed = 1
  }
  {
    print
    if ($4 == "ERROR") { check("imported", 0, $1 " not imported: " $5); next }
    n++; mean[n] = $10; ratio[n] = $5
    check("loads", $12 == "yes", $1 " does not load in the player")
    check("each-mean", $10 >= 0.90, sprintf("%s similarity mean %.3f below 0.90", $1, $10))
    d = $11 - 1; if (d < 0) d = -d
    check("duration", d <= 0.01, sprintf("%s duration ratio %.3f beyond 1%%", $1, $11))
    c = $14 < 0 ? -$14 : $14
    check("pitch", c <= 5, sprintf("%s pitch %+.1f cents, beyond 5", $1, $14))
    t = $15 - 1; if (t < 0) t = -t
    check("tempo", t <= 0.001, sprintf("%s tempo ratio %.4f beyond 0.1%%", $1, $15))
    check("each-size", $5 <= 100, sprintf("%s song %.1f%% of its module", $1, $5))
    # One tick at 125 beats a minute, the fastest tempo of these modules.
    check("drift", $17 <= 20, sprintf("%s %d ms out of step", $1, $17))
  }
  END {
    if (n == 0) { print "FAILED imported: no module imported"; exit 1 }
    m = median(mean, n); r = median(ratio, n)
    printf "median similarity mean %.3f, median size %.1f%%\n", m, r
    check("median-mean", m >= 0.97, sprintf("median similarity mean %.3f below 0.97", m))
    check("median-size", r <= 50, sprintf("median size %.1f%% above 50%%", r))
    exit failed
  }'
