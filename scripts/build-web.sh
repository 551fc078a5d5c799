#!/usr/bin/env bash
# Builds the player for web pages into build/web: index.html, the page's scripts, the
# player's module (vyxplay.js, vyxplay.wasm) and the demo song. It uses Debian's
# emscripten, and a native build (build/release, or VYX_NATIVE_BUILD) for the font
# tables and the demo song. VYX_JOBS sets the number of parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh web
jobs="${VYX_JOBS:-$(nproc)}"
native="${VYX_NATIVE_BUILD:-build/release}"
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYX_TESTS=OFF -DVYX_BENCHMARKS=OFF
fi
cmake --build "$native" -j "$jobs" --target vyx_fontgen vyx_demo_song
fontgen=$(find "$native/tools/fontgen" -maxdepth 1 -name vyx_fontgen -type f | head -n 1)

# Debian's emscripten finds its JavaScript tools through NODE_PATH.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
objects=build/web-objects
# Debian's hardening flags are for native programs (a WebAssembly module has no stack
# canaries, relocations or fortified libc of that kind): the web build goes without.
emcmake cmake -S . -B "$objects" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVYX_FONTGEN="$(realpath "$fontgen")" -DVYX_TESTS=OFF -DVYX_BENCHMARKS=OFF -DVYX_HARDEN=OFF >/dev/null
cmake --build "$objects" -j "$jobs" --target vyxplay_web

out=build/web
mkdir -p "$out"
cp "$objects/player/frame/web/vyxplay.js" "$objects/player/frame/web/vyxplay.wasm" "$out/"
cp web/index.html web/page.js web/worklet.js web/style.css "$out/"
cp "$native/demo/demo.vyx" "$out/demo.vyx"
echo "build-web: $out"
