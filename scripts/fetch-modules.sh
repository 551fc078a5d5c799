#!/usr/bin/env bash
# Fetches freely licensed tracker modules of all four common formats from the game data
# packages of Debian 12, for the importer's integration test and measurements: the dozen
# the importer was developed on (the default set), or with --unseen forty others it was
# never tuned to, to measure it as a new user would meet it. Only the listed modules are
# kept, in DIR (default: $VYX_MODULES, else build/modules; build/modules-unseen for
# --unseen); nothing is installed and nothing is written into the repository. Safe to
# run again: a module already cached (with the expected checksum) is not fetched again,
# so the script works offline once everything is there. Prints nothing unless it
# downloads; --list prints the table of modules with their packages and licences.
#
#   scripts/fetch-modules.sh [--unseen] [--list] [DIR]
#
# The default set:
# Package (version in Debian 12)      Licence   Modules
# tecnoballz-data 0.93.1-10 (1.5 MB)  GPL-3+    4 MOD (Protracker, 4 channels)
# njam-data 1.25-12 (1.3 MB)          GPL-2+    2 XM, 1 S3M
# pingus-data 0.7.6-5.1 (11.7 MB)     GPL-2+    4 IT, 1 S3M
#
# The unseen set (41 modules, 4 to 32 channels, from 15 packages, 25 MB to download):
# Package (version in Debian 12)               Licence        Modules
# ballz-data 1.0.4-1.1                         BSD-3          1 XM
# bb 1.3rc1-13                                 GPL-2+         2 S3M (16 channels)
# biniax2-data 1.30-7                          Zlib           8 IT
# bomberclone-data 0.11.9-7.1                  GPL-2          1 MOD, 5 XM
# ceferino-data 0.97.8+svn37-2.2               GPL-2          1 XM
# circuslinux-data 1.0.3-34.1                  GPL            2 MOD
# criticalmass-data 1:1.0.2-3                  GPL-2+         1 XM (32 channels)
# cuyo-data 2.1.0-1                            GPL-2+         1 IT
# gweled 0.9.1-8+b1                            GPL-2+         1 S3M
# monsterz-data 0.7.1-12                       public domain  1 S3M
# open-invaders-data 0.3-8                     GPL-2+         3 MOD
# pachi-data 1:1.0-10                          GPL-2+         4 S3M
# rafkill-data 1.2.2-7                         LGPL-2         1 MOD, 5 XM (8 to 32 channels)
# rockdodger 1.1.4-2                           GPL-2+         3 MOD
# solarwolf 1.5+dfsg1-6                        LGPL-2.1       1 XM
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
unseen=(
  "IT biniax2-data /usr/share/games/biniax2/music/biniax_common00.it 02d49df965f2cb60 Zlib"
  "IT biniax2-data /usr/share/games/biniax2/music/biniax_common01.it 8438e2c244694b1e Zlib"
  "IT biniax2-data /usr/share/games/biniax2/music/biniax_common02.it 7761603abc911b14 Zlib"
  "IT biniax2-data /usr/share/games/biniax2/music/biniax_common03.it b368b360462b9719 Zlib"
  "IT biniax2-data /usr/share/games/biniax2/music/biniax_common04.it 0a604cefbc6562ad Zlib"
  "IT biniax2-data /usr/share/games/biniax2/music/biniax_common05.it fe046fb715646c89 Zlib"
  "IT biniax2-data /usr/share/games/biniax2/music/biniax_common06.it 95e58fb789f0d42d Zlib"
  "IT biniax2-data /usr/share/games/biniax2/music/biniax_common07.it bf029be2144a5ed3 Zlib"
  "IT cuyo-data /usr/share/games/cuyo/sounds/cuyo.it 683af83d1be9d112 GPL-2+"
  "MOD bomberclone-data /usr/share/games/bomberclone/music/cinderella_clown.mod ec99253d538befd9 GPL-2"
  "MOD circuslinux-data /usr/share/games/circuslinux/data/music/finally.mod 2dba792e84d1c4a9 GPL"
  "MOD circuslinux-data /usr/share/games/circuslinux/data/music/klovninarki.mod ebdf04d28ef1707d GPL"
  "MOD open-invaders-data /usr/share/open-invaders/gamesong.mod 48c673a1ea0574bc GPL-2+"
  "MOD open-invaders-data /usr/share/open-invaders/hiscore.mod fed376b8a61b3e44 GPL-2+"
  "MOD open-invaders-data /usr/share/open-invaders/titlesong.mod 1726ccf7a676bc4a GPL-2+"
  "MOD rafkill-data /usr/share/games/rafkill/data/intro.mod e815a5e986348683 LGPL-2"
  "MOD rockdodger /usr/share/rockdodger/4est_fulla3s.mod 06cb92dfded1c7a8 GPL-2+"
  "MOD rockdodger /usr/share/rockdodger/getzznew.mod 158bdb795c4ba8dc GPL-2+"
  "MOD rockdodger /usr/share/rockdodger/magic.mod 8e9a3b2bce2d91c1 GPL-2+"
  "S3M bb /usr/share/bb/bb.s3m ede1eb465ef3c487 GPL-2+"
  "S3M bb /usr/share/bb/bb3.s3m af81635d27172242 GPL-2+"
  "S3M gweled /usr/share/sounds/gweled/autonom.s3m 4ef7fd1d0cf66bca GPL-2+"
  "S3M monsterz-data /usr/share/games/monsterz/sound/music.s3m e0978fb4a8c64cae public-domain"
  "S3M pachi-data /usr/share/pachi/music/credits.s3m daf5aa7f31e68d38 GPL-2+"
  "S3M pachi-data /usr/share/pachi/music/menu.s3m e22edfc5f36542c7 GPL-2+"
  "S3M pachi-data /usr/share/pachi/music/stage3.s3m 8023d4d399a763cc GPL-2+"
  "S3M pachi-data /usr/share/pachi/music/stage4.s3m 5de589f1209bd300 GPL-2+"
  "XM ballz-data /usr/share/games/ballz/finalman-quickie.xm ed5f3aaa3cfe2384 BSD-3"
  "XM bomberclone-data /usr/share/games/bomberclone/music/cerror-bobmberclone.xm 3b4458413944a043 GPL-2"
  "XM bomberclone-data /usr/share/games/bomberclone/music/cerror-bomberclone_numero_2.xm 21eb1d1be0358a82 GPL-2"
  "XM bomberclone-data /usr/share/games/bomberclone/music/mario_is_a_weenie.xm 48ab8e3fa35172fd GPL-2"
  "XM bomberclone-data /usr/share/games/bomberclone/music/slice_me_nice.xm 3c53a9ca34f5e9f8 GPL-2"
  "XM bomberclone-data /usr/share/games/bomberclone/music/zb-tnt.xm 5994962b36ccda88 GPL-2"
  "XM ceferino-data /usr/share/games/ceferino/music/menu.xm 9d371c6e8af9263c GPL-2"
  "XM criticalmass-data /usr/share/games/criticalmass/lg-criti.xm 2d22d9a15c7dbca4 GPL-2+"
  "XM rafkill-data /usr/share/games/rafkill/music/song1.xm a7cc8b49e9f06f6e LGPL-2"
  "XM rafkill-data /usr/share/games/rafkill/music/song2.xm 3b43868097f41fc0 LGPL-2"
  "XM rafkill-data /usr/share/games/rafkill/music/song3.xm 85d30f43debfbe76 LGPL-2"
  "XM rafkill-data /usr/share/games/rafkill/music/song4.xm 3695a4092c875de5 LGPL-2"
  "XM rafkill-data /usr/share/games/rafkill/music/song5.xm 606f38330cf0c5ca LGPL-2"
  "XM solarwolf /usr/share/games/solarwolf/data/music/arg.xm bb270cda22c23c9d LGPL-2.1"
)

list=0
default_dir="${VYX_MODULES:-build/modules}"
while [ $# -gt 0 ]; do
  case "$1" in
    --list) list=1 ;;
    --unseen) modules=("${unseen[@]}"); default_dir=build/modules-unseen ;;
    -*) echo "fetch-modules: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
dir="${1:-$default_dir}"

if [ "$list" = 1 ]; then
  printf '%-4s %-32s %-18s %-14s %s\n' format module package licence cached
  for entry in "${modules[@]}"; do
    read -r format package path _ licence <<<"$entry"
    name=$(basename "$path")
    printf '%-4s %-32s %-18s %-14s %s\n' "$format" "$name" "$package" "$licence" \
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
