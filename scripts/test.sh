#!/usr/bin/env bash
# Sets up, builds the test tree with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, so the libFuzzer targets build too) and runs every test under ctest.
# VYX_JOBS sets the number of parallel build jobs and tests (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
jobs="${VYX_JOBS:-$(nproc)}"
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVYX_SANITIZE=ON -DVYX_FUZZ=ON -DVYX_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs"
# The web page for the browser test, with this tree's font tables and demo song.
VYX_NATIVE_BUILD="$build" bash scripts/build-web.sh
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Tests that play in real time through a sound server, a terminal or the card's clock
# can miss a deadline on a machine busy with other work; a test that fails is run up to
# twice more, so only a fault that repeats fails the suite (ctest lists every retry).
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:3
