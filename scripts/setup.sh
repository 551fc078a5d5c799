#!/usr/bin/env bash
# Installs the Debian packages the project needs. "setup.sh play" installs what
# building, installing and playing need; "setup.sh test" (the default) adds what the
# test suite and the benchmarks need.
# Safe to run again: it only installs what is missing. Works as root or through sudo.
set -euo pipefail

# Building and playing: the compiler, the build tools, the libraries the programs
# link, the console fonts the build turns into tables, and `file` for CPack's
# library dependency scan.
play_packages=(
  build-essential cmake ninja-build pkg-config file
  libsdl2-dev libpng-dev zlib1g-dev
  console-data
  libxmp-dev libchafa-dev libfftw3-dev
  libsndfile1-dev libsoxr-dev
)

# Testing: clang with its sanitizer and fuzzer runtimes, GoogleTest, Google Benchmark,
# the X server, terminal, sound server and peer players the end-to-end tests drive,
# man for the man page check and lintian for the package's, the packers whose output
# the importer unpacks, and clang-format for the importer's layout.
test_packages=(
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
  xvfb xauth tmux xterm fonts-dejavu-core time
  pulseaudio pulseaudio-utils sox
  xmp openmpt123 man-db lintian
  gzip bzip2 xz-utils zip
)

# The web page: Debian's emscripten (which brings node's tools it runs on), dpkg-dev to
# unpack libxmp's source package for the page's importer, and Chromium for the browser
# tests.
web_packages=(emscripten chromium dpkg-dev)

case "${1:-test}" in
  play) packages=("${play_packages[@]}") ;;
  web) packages=("${play_packages[@]}" "${web_packages[@]}") ;;
  test) packages=("${play_packages[@]}" "${test_packages[@]}" "${web_packages[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [play|web|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "setup: need root or sudo to install: ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# The browser tests drive Chromium through playwright-core, from the npm registry at the
# version tests/web/package-lock.json fixes (it uses the system's Chromium: nothing else
# is downloaded).
if [ "${1:-test}" = test ]; then
  if ! command -v npm >/dev/null 2>&1; then
    echo "setup: npm is missing (it comes with Node.js); the browser tests need it" >&2
    exit 1
  fi
  here="$(cd "$(dirname "$0")/.." && pwd)"
  if [ ! -d "$here/tests/web/node_modules/playwright-core" ]; then
    echo "setup: installing the browser tests' node packages"
    (cd "$here/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
