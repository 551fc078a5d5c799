#!/usr/bin/env bash
# Fetches a dozen freely licensed tracker modules of all four common formats from the
# game data packages of Debian 12, for the importer's integration test and measurements.
# Only the listed modules are kept, in DIR (default: $VYX_MODULES, else build/modules);
# nothing is installed and nothing is written into the repository. Safe to run again:
# a module already cached (with the expected checksum) is not fetched again, so the
# script works offline once everything is there. Prints nothing unless it downloads;
# --list prints the table of modules with their packages and licences.
#
#   scripts/fetch-modules.sh [--list] [DIR]
#
# Package (version in Debian 12)      Licence   Modules
# tecnoballz-data 0.93.1-10 (1.5 MB)  GPL-3+    4 MOD (Protracker, 4 channels)
# njam-data 1.25-12 (1.3 MB)          GPL-2+    2 XM, 1 S3M
# pingus-data 0.7.6-5.1 (11.7 MB)     GPL-2+    4 IT, 1 S3M
set -euo pipefail
cd "$(dirname "$0")/.."

# format  package  path in the package  sha256 (first 16 hex digits)  licence
modules=(
  "MOD tecnoballz-data /usr/share/games/tecnoballz/musics/area1-game.mod 1d727a410b46677a GPL-3+"
  "MOD tecnoballz-data /usr/share/games/tecnoballz/musics/high-score.mod a83e190d43a47fc2 GPL-3+"
  "MOD tecnoballz-data /usr/share/games/tecnoballz/musics/mon-lapin_reg-zbb.mod 585e039f4e40a468 GPL-3+"
  "MOD tecnoballz-data /usr/share/games/tecnoballz/musics/tecnoballz.mod 5f0c1cdea8e2b65d GPL-3+"
  "XM njam-data /usr/share/games/njam/data/dali.xm 4d2d66edf5a20028 GPL-2+"
  "XM njam-data /usr/share/games/njam/data/satisfy.xm de64a236b50e0902 GPL-2+"
  "S3M njam-data /usr/share/games/njam/data/ritam.s3m ff91a9db667d80fb GPL-2+"
  "S3M pingus-data /usr/share/games/pingus/data/music/gd-giirm.s3m 7c67e8cd795499ce GPL-2+"
  "IT pingus-data /usr/share/games/pingus/data/music/gd-matth.it c8f54bebfa87f21c GPL-2+"
  "IT pingus-data /usr/share/games/pingus/data/music/pingus-4.it a1386db1dbe9a7c9 GPL-2+"
  "IT pingus-data /usr/share/games/pingus/data/music/rough_journey.it 52f48dfc14b611ca GPL-2+"
  "IT pingus-data /usr/share/games/pingus/data/music/the_big_march_in_space.it 720fe6b4b8812dcd GPL-2+"
)

list=0
if [ "${1:-}" = "--list" ]; then
  list=1
  shift
fi
dir="${1:-${VYX_MODULES:-build/modules}}"

if [ "$list" = 1 ]; then
  printf '%-4s %-30s %-16s %-8s %s\n' format module package licence cached
  for entry in "${modules[@]}"; do
    read -r format package path _ licence <<<"$entry"
    name=$(basename "$path")
    printf '%-4s %-30s %-16s %-8s %s\n' "$format" "$name" "$package" "$licence" \
      "$([ -f "$dir/$name" ] && echo yes || echo no)"
  done
  exit 0
fi

mkdir -p "$dir"

digest() { sha256sum "$1" | cut -c1-16; }

# The packages that still have a module to give.
wanted=()
for entry in "${modules[@]}"; do
  read -r _ package path sum _ <<<"$entry"
  name=$(basename "$path")
  if [ -f "$dir/$name" ] && [ "$(digest "$dir/$name")" = "$sum" ]; then continue; fi
  [[ " ${wanted[*]} " == *" $package "* ]] || wanted+=("$package")
done
[ ${#wanted[@]} -eq 0 ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt drops to its own user to download; it needs to write here.
chmod 777 "$work"

download() {
  (cd "$work" && apt-get download -qq "$1" >/dev/null 2>"$work/apt.log")
}

updated=0
for package in "${wanted[@]}"; do
  echo "fetch-modules: downloading $package"
  if ! download "$package"; then
    if [ "$updated" = 0 ] && [ "$(id -u)" -eq 0 ]; then
      apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null 2>&1 || true
      updated=1
    fi
    if ! download "$package"; then
      echo "fetch-modules: cannot download $package:" >&2
      cat "$work/apt.log" >&2
      exit 1
    fi
  fi
  deb=$(ls "$work"/"${package}"_*.deb)
  for entry in "${modules[@]}"; do
    read -r _ owner path sum _ <<<"$entry"
    [ "$owner" = "$package" ] || continue
    name=$(basename "$path")
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$path" >"$work/$name"
    if [ "$(digest "$work/$name")" != "$sum" ]; then
      echo "fetch-modules: $name from $(basename "$deb") differs from the one measured before" >&2
    fi
    mv "$work/$name" "$dir/$name"
  done
  rm -f "$deb"
done
