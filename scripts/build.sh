#!/usr/bin/env bash
# Sets up and builds the optimised programs into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYX_TESTS=OFF
cmake --build build/release -j "$(nproc)"
