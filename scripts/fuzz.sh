#!/usr/bin/env bash
# Long fuzz runs: every libFuzzer target of the project, all at once, sharing all cores
# for MINUTES minutes. Afterwards each target's corpus is merged into a minimised one
# and a table gives executions, coverage, corpus size and findings per target.
#
#   scripts/fuzz.sh MINUTES [--update-corpus]
#
# The targets are found through their short runs in the test suite (ctest tests named
# *_fuzz_run), so a new target is picked up as soon as it registers one; its seeds are
# the directories that run names after its first. --update-corpus adds to the first
# seed directory of each target, when it is in the source tree, only the units that
# add coverage to it.
# Crashes, leaks, time-outs and out-of-memory inputs are kept under build/fuzz/runs;
# the script exits 1 when there is any. VYX_JOBS sets the parallel build jobs (8).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

minutes=${1:-}
update=0
[[ ${2:-} == --update-corpus ]] && update=1
if ! [[ $minutes =~ ^[0-9]+$ ]] || ((minutes < 1)); then
  echo "usage: scripts/fuzz.sh MINUTES [--update-corpus]" >&2
  exit 2
fi

bash scripts/setup.sh
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVYX_SANITIZE=ON -DVYX_FUZZ=ON -DVYX_BENCHMARKS=OFF >/dev/null

# The targets' programs are built first, with whatever writes their seeds (tests that
# set up a fixture the run needs): ctest names a test's command only once its program
# exists.
query() { ctest --test-dir "$build" --show-only=json-v1; }
names=$(query | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
def prop(test, name):
    for p in test.get("properties", []):
        if p["name"] == name:
            return p["value"]
    return []
runs = [t for t in tests if t["name"].endswith("_fuzz_run")]
needed = {f for t in runs for f in prop(t, "FIXTURES_REQUIRED")}
for t in runs:
    print(t["name"][:-len("_run")])
for t in tests:
    if set(prop(t, "FIXTURES_SETUP")) & needed:
        print(t["name"])
')
if [[ -z $names ]]; then
  echo "fuzz.sh: no fuzz targets (is clang installed?)" >&2
  exit 1
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "${VYX_JOBS:-8}" --target $names
# Seeds written at build or test time.
ctest --test-dir "$build" -R "$(tr '\n' '|' <<<"$names" | sed 's/|$//')" -E '_fuzz_run$' \
  --output-on-failure >/dev/null || true

# name <TAB> program <TAB> seed directories (space-separated), one line per target. The
# run's first directory takes its new units; the others are its seeds, in the source
# tree or written into the build tree.
targets=$(query | python3 -c '
import json, os, sys
for test in json.load(sys.stdin)["tests"]:
    if not test["name"].endswith("_fuzz_run") or "command" not in test:
        continue
    program, *args = test["command"]
    dirs = [a for a in args if not a.startswith("-")]
    print(os.path.basename(program), program, " ".join(dirs[1:]), sep="\t")
')

count=$(wc -l <<<"$targets")
cores=$(nproc)
each=$((cores / count))
((each < 1)) && each=1
extra=$((cores > count ? cores % count : 0))
runs=$build/runs
seconds=$((minutes * 60))
echo "fuzzing $count targets on $cores cores for $minutes min"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
i=0
while IFS=$'\t' read -r name program seeds; do
  dir=$runs/$name
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/minimised"
  jobs=$each
  ((i < extra)) && jobs=$((each + 1))
  i=$((i + 1))
  echo "$jobs" >"$dir/cores"
  # shellcheck disable=SC2086
  "$program" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" $seeds >"$dir/log" 2>&1 &
  pids+=($!)
done <<<"$targets"
for pid in "${pids[@]}"; do wait "$pid" || true; done

printf '\n%-20s %5s %14s %9s %7s %7s %8s %9s %8s\n' target cores executions exec/s cov ft corpus bytes findings
status=0
while IFS=$'\t' read -r name program seeds; do
  dir=$runs/$name
  # shellcheck disable=SC2086
  "$program" -merge=1 -rss_limit_mb=2048 -timeout=10 "$dir/minimised" "$dir/corpus" $seeds \
    >"$dir/merge.log" 2>&1 || true
  last=$(grep -E '^#[0-9]+: cov:' "$dir/log" | tail -1 || true)
  executions=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$last")
  rate=$(sed -nE 's/.*exec\/s ([0-9]+).*/\1/p' <<<"$last")
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  files=$(find "$dir/minimised" -type f | wc -l)
  bytes=$(du -sb "$dir/minimised" | cut -f1)
  findings=$(find "$dir/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  ((findings > 0)) && status=1
  printf '%-20s %5s %14s %9s %7s %7s %8s %9s %8s\n' "$name" "$(cat "$dir/cores")" \
    "${executions:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$files" "$bytes" "$findings"
  first=${seeds%% *}
  if ((update)) && [[ -n $first && $first == "$root"/tests/* ]]; then
    "$program" -merge=1 -rss_limit_mb=2048 -timeout=10 "$first" "$dir/minimised" \
      >"$dir/update.log" 2>&1 || true
  fi
done <<<"$targets"
echo
echo "logs, minimised corpora and findings: $runs/<target>/"
if ((status)); then
  echo "findings:" && find "$runs" -path '*/artifacts/*' -type f \( -name 'crash-*' \
    -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \)
fi
exit $status
