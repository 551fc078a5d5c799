#!/usr/bin/env bash
# Builds the Debian package from a release tree, checks its metadata and contents
# (lintian included), unpacks it into a scratch directory under a prefix other than
# the one it was built for, and runs the unpacked programs there: help and version,
# a WAV render of the installed demo song (byte for byte the build tree's render), and
# the starter running the player that lies beside it. Nothing is installed on the
# machine.
set -euo pipefail
source_dir=$1 release_dir=$2 version=$3 built_player=$4 built_demo=$5
jobs=4

fail() {
  echo "package test: $*" >&2
  exit 1
}

for tool in cpack dpkg-deb dpkg-shlibdeps file lintian man; do
  command -v "$tool" >/dev/null || fail "$tool is missing; scripts/setup.sh test installs it"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A release build as scripts/build.sh makes it, and the package from it. The test
# tree's compiler settings are not wanted here.
unset CC CXX CFLAGS CXXFLAGS LDFLAGS
cmake -S "$source_dir" -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVYX_TESTS=OFF -DVYX_BENCHMARKS=OFF -DVYX_SANITIZE=OFF -DVYX_FUZZ=OFF >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; fail "release configure failed"; }
cmake --build "$release_dir" -j "$jobs" >"$scratch/build.log" 2>&1 ||
  { tail -50 "$scratch/build.log"; fail "release build failed"; }
rm -f "$release_dir"/vyx_*.deb
(cd "$release_dir" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$release_dir/vyx_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$release_dir"/*.deb 2>/dev/null)"

# Metadata: the version is the project's; the library dependencies come from the
# programs themselves.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vyx ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for library in libc6 libstdc++6 libsdl2-2.0-0 libchafa0 libpng16-16; do
  [[ ", $depends," == *", $library "* ]] || fail "Depends lacks $library: $depends"
done

dpkg-deb -c "$deb" | awk '{ print $6 }' >"$scratch/contents"
expected=(./usr/bin/vyxplay ./usr/bin/vyxstart ./usr/share/vyx/demo.vyx
  ./usr/share/doc/vyx/README.md ./usr/share/doc/vyx/copyright ./usr/share/doc/vyx/changelog.gz)
# The web page goes in when it has been built (scripts/test.sh builds it first).
if [ -f "$source_dir/build/web/vyxplay.wasm" ]; then
  for file in index.html page.js worklet.js style.css vyxplay.js vyxplay.wasm demo.vyx; do
    expected+=("./usr/share/vyx/web/$file")
  done
fi
# Each man page goes with a program of that name, and each program has its page.
for page in "$source_dir"/man/*.1; do
  name=$(basename "$page" .1)
  expected+=("./usr/bin/$name" "./usr/share/man/man1/$name.1.gz")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" "$scratch/contents" || fail "the package lacks $path"
done
while read -r program; do
  [ -f "$source_dir/man/$(basename "$program").1" ] || fail "$program has no man page"
done < <(grep '^\./usr/bin/.' "$scratch/contents")

for library in libsndfile1 libsoxr0; do
  [[ ", $depends," == *", $library "* ]] || fail "Depends lacks $library: $depends"
done
# The licence is given, with those of the libraries the programs are built with.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/vyx/copyright)
for wanted in "License: Expat" FFTW GPL libsndfile libsoxr; do
  [[ "$copyright" == *"$wanted"* ]] || fail "copyright does not mention $wanted"
done
[[ "$copyright" != *none-yet* ]] || fail "copyright still says there is no licence"
# Every picture the installed README links is installed beside it.
while read -r picture; do
  grep -qxF "./usr/share/doc/vyx/$picture" "$scratch/contents" || fail "the README links $picture, not installed"
done < <(grep -o 'docs/screenshots/[A-Za-z0-9_.-]*\.png' "$source_dir/README.md" | sort -u)

# Debian's own checks of a package, the pedantic and informational ones too (the
# hardening flags among them): any tag fails.
if ! lintian --pedantic -I --fail-on error,warning,info,pedantic --tag-display-limit 0 "$deb" \
  >"$scratch/lintian.log" 2>&1; then
  grep -v 'root privileges' "$scratch/lintian.log" >&2
  fail "lintian finds fault with the package"
fi

# A second build of the same sources, in another tree and at another time, makes the
# same package, byte for byte.
second=$scratch/second
cmake -S "$source_dir" -B "$second" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVYX_TESTS=OFF -DVYX_BENCHMARKS=OFF -DVYX_SANITIZE=OFF -DVYX_FUZZ=OFF >"$scratch/configure2.log" 2>&1 ||
  { cat "$scratch/configure2.log"; fail "second release configure failed"; }
cmake --build "$second" -j "$jobs" >"$scratch/build2.log" 2>&1 ||
  { tail -50 "$scratch/build2.log"; fail "second release build failed"; }
(cd "$second" && cpack -G DEB) >"$scratch/cpack2.log" 2>&1 || { cat "$scratch/cpack2.log"; fail "second cpack failed"; }
cmp "$deb" "$second/vyx_${version}_amd64.deb" || fail "two builds of the same sources make different packages"
rm -rf "$second"

# Unpacked, then moved: the programs must find their data from where they are.
dpkg -x "$deb" "$scratch/root"
mkdir -p "$scratch/root/opt"
mv "$scratch/root/usr" "$scratch/root/opt/vyx"
prefix=$scratch/root/opt/vyx
player=$prefix/bin/vyxplay
starter=$prefix/bin/vyxstart
demo=$prefix/share/vyx/demo.vyx

for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "installed $(basename "$page"): $warnings"
done

"$player" --help >"$scratch/help" || fail "vyxplay --help ended with $?"
grep -q '^usage:' "$scratch/help" || fail "vyxplay --help shows no usage text"
grep -qxF "the demo song: $demo" "$scratch/help" ||
  fail "vyxplay --help does not name the relocated demo song $demo"
"$starter" --help >"$scratch/starter-help" || fail "vyxstart --help ended with $?"
grep -q 'vyxstart' "$scratch/starter-help" || fail "vyxstart --help shows no usage"
# Every installed program shows the project's version, in the long and the short form.
for program in "$prefix"/bin/*; do
  for option in --version -V; do
    shown=$("$program" "$option") || fail "$(basename "$program") $option ended with $?"
    [[ "$shown" == "$(basename "$program") $version"* ]] ||
      fail "$(basename "$program") $option shows '$shown', not version $version"
  done
done

# The installed demo song, rendered by the installed player, is the build tree's
# demo rendered by the build tree's player, byte for byte.
(cd "$scratch" && "$player" "$demo" /NOLOOP --video=none --audio=wav:installed.wav) ||
  fail "the installed player's render ended with $?"
(cd "$scratch" && "$built_player" "$built_demo" /NOLOOP --video=none --audio=wav:built.wav) ||
  fail "the build tree's render ended with $?"
cmp "$scratch/installed.wav" "$scratch/built.wav" || fail "the installed render differs from the build tree's"

# The starter, run in a song directory, plays through the player beside itself: its
# sound is the start of the same render (after the WAV headers, whose sizes differ).
mkdir "$scratch/songs"
cp "$demo" "$scratch/songs/"
(cd "$scratch/songs" && "$starter" --video=none --audio=wav:"$scratch/started.wav" \
  --keys=Enter,Esc --player-keys=20:Esc) >"$scratch/starter.log" 2>&1 ||
  { cat "$scratch/starter.log"; fail "the installed starter ended with $?"; }
[ -s "$scratch/started.wav" ] || fail "the installed starter ran no player"
started_bytes=$(($(stat -c %s "$scratch/started.wav") - 44))
[ "$started_bytes" -gt 0 ] || fail "the starter's player wrote no sound"
cmp -n "$started_bytes" "$scratch/started.wav" "$scratch/installed.wav" 44 44 ||
  fail "the starter's player did not play the installed demo song"
echo "package test: $(basename "$deb") ($(stat -c %s "$deb") bytes) works unpacked at another prefix"
