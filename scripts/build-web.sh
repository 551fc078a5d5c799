#!/usr/bin/env bash
# Builds the player for web pages into build/web: index.html, the page's scripts, the
# player's module (vyxplay.js, vyxplay.wasm), the importer's (vyximport.js,
# vyximport.wasm, with libxmp built from Debian's source package) and the demo song. It uses Debian's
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

# The importer's module needs libxmp built for WebAssembly: from Debian's source
# package, fetched once into build/web-libxmp through a package list of its own (one
# deb-src entry beside the system's deb one, in a state folder of its own), so the
# system's package lists and sources stay as they are.
xmp="$PWD/build/web-libxmp"
if [ ! -f "$xmp/prefix/lib/libxmp.a" ]; then
  rm -rf "$xmp"
  mkdir -p "$xmp/lists/partial" "$xmp/prefix/lib"
  mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)\/\{0,1\}$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | grep -v security | head -n 1)
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  {
    echo "Types: deb-src"
    echo "URIs: ${mirror:-http://deb.debian.org/debian}"
    echo "Suites: $suite"
    echo "Components: main"
    [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] &&
      echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
  } >"$xmp/sources.sources"
  apt_private=(-o Dir::Etc::sourcelist="$xmp/sources.sources" -o Dir::Etc::sourceparts=-
    -o Dir::State::Lists="$xmp/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
    -o APT::Get::List-Cleanup=0)
  apt-get "${apt_private[@]}" update -qq
  (cd "$xmp" && apt-get "${apt_private[@]}" source --download-only libxmp 2>&1 | grep -v unsandboxed)
  (cd "$xmp" && dpkg-source -x --no-check ./libxmp_*.dsc source >/dev/null)
  (cd "$xmp/source" && emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared \
    --enable-static CFLAGS="-O2 -msimd128" >"$xmp/configure.log" 2>&1 &&
    emmake make -j "$jobs" >"$xmp/make.log" 2>&1) ||
    { tail -30 "$xmp/configure.log" "$xmp/make.log" >&2; echo "build-web: libxmp did not build" >&2; exit 1; }
  cp -r "$xmp/source/include" "$xmp/prefix/"
  cp "$xmp/source/lib/libxmp.a" "$xmp/prefix/lib/"
fi
objects=build/web-objects
# Debian's hardening flags are for native programs (a WebAssembly module has no stack
# canaries, relocations or fortified libc of that kind): the web build goes without.
emcmake cmake -S . -B "$objects" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVYX_FONTGEN="$(realpath "$fontgen")" -DVYX_TESTS=OFF -DVYX_BENCHMARKS=OFF -DVYX_HARDEN=OFF \
  -DVYX_WEB_LIBXMP="$xmp/prefix" >/dev/null
cmake --build "$objects" -j "$jobs" --target vyxplay_web vyximport_web

out=build/web
mkdir -p "$out"
cp "$objects/player/frame/web/vyxplay.js" "$objects/player/frame/web/vyxplay.wasm" "$out/"
cp "$objects/importer/web/vyximport.js" "$objects/importer/web/vyximport.wasm" "$out/"
cp web/index.html web/page.js web/worklet.js web/import-worker.js web/style.css "$out/"
cp "$native/demo/demo.vyx" "$out/demo.vyx"
echo "build-web: $out"
