#!/usr/bin/env bash
# Sets up what playing needs and builds the optimised programs into build/release.
# VYX_JOBS sets the number of parallel build jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh play
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYX_TESTS=OFF -DVYX_BENCHMARKS=OFF
cmake --build build/release -j "${VYX_JOBS:-$(nproc)}"
