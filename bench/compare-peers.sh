#!/usr/bin/env bash
# Renders the same music to WAV files with xmp, openmpt123 and vyxplay, whole processes
# timed, and prints x real time and microseconds per channel-second side by side
# (medians of several rounds, by wall-clock and by processor time, from one run).
#
#   bench/compare-peers.sh [--rounds N] [--seconds S] [BUILD_DIR]
#
# BUILD_DIR holds an optimised build (default build/release, which is made or brought
# up to date first). xmp and openmpt123 are installed from Debian when missing.
#
# The material is a module of 16 channels that all sound all the time (looped samples,
# a note on every other row of each channel), written by this script as a 16-channel
# MOD. The peers render it mono at 44.1 kHz with nearest-neighbour resampling, the
# closest they come to the player's own mixing; vyxplay renders it at 44.1 kHz after
# vyximport has turned it into a song, or, without vyximport, a generated song of the
# same density (vyx_make_songs dense). With --modules, the modules that
# scripts/fetch-modules.sh caches are rendered too (by vyxplay through vyximport only).
# Output files go to a temporary directory in memory (/dev/shm) where there is one, so
# the disk is not what is measured.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
seconds=120
with_modules=0
build=build/release
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --modules) with_modules=1; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) build=$1; shift ;;
  esac
done

need=()
command -v xmp >/dev/null || need+=(xmp)
command -v openmpt123 >/dev/null || need+=(openmpt123)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${need[@]}"
fi

vyxplay=$build/player/frame/vyxplay
make_songs=$build/tools/songgen/vyx_make_songs
vyximport=$build/importer/vyximport
# The default tree is brought up to date first (a no-op when it is), so that a tree
# built before the last change is never what is measured.
if [ "$build" = build/release ]; then
  [ -f build/release/CMakeCache.txt ] ||
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYX_TESTS=OFF >/dev/null
  cmake --build build/release -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" >/dev/null
fi
if [ ! -x "$vyxplay" ] || [ ! -x "$make_songs" ]; then
  echo "compare-peers: no vyxplay or vyx_make_songs in $build" >&2
  exit 1
fi

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/vyx-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The 16-channel MOD: six looped samples of a few thousand bytes (a tone with an
# overtone), a note on every other row of each channel at varied pitches and volumes,
# 64 rows of 0.12 s per pattern, as many patterns as the length asks for.
python3 - "$work/dense16.mod" "$seconds" <<'EOF'
import math, struct, sys
out, seconds = sys.argv[1], float(sys.argv[2])
channels = 16
periods = [428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226]
samples = []
for n in range(6):
    length = 3000 + 700 * n
    data = bytes((int(round(90 * math.sin(2 * math.pi * (8 + 3 * n) * i / length)
                            + 20 * math.sin(2 * math.pi * 97 * i / length))) & 0xFF)
                 for i in range(length))
    samples.append(data)
head = b"dense 16 channels".ljust(20, b"\0")
for n in range(31):
    if n < len(samples):
        words = len(samples[n]) // 2
        head += b"tone".ljust(22, b"\0") + struct.pack(">HBBHH", words, 0, 64, 0, words)
    else:
        head += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
positions = max(1, math.ceil(seconds / (64 * 0.12)))
order = [k % 2 for k in range(positions)]
head += bytes([positions, 127]) + bytes(order + [0] * (128 - positions)) + b"16CH"
patterns = b""
for k in range(2):
    for row in range(64):
        for c in range(channels):
            if (row + c) % 2 == 0:
                sample = 1 + (c + k) % 6
                period = periods[(row * 5 + c * 3) % 12]
                volume = 0x20 + 0x20 * ((c + row) % 3) // 2
                patterns += bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                                   ((sample & 0x0F) << 4) | 0xC, volume])
            else:
                patterns += b"\0\0\0\0"
with open(out, "wb") as f:
    f.write(head + patterns + b"".join(samples))
EOF

# The player's material: the module's import, or a generated song just as dense.
if [ -x "$vyximport" ] && "$vyximport" -q -f -o "$work/dense16.vyx" "$work/dense16.mod"; then
  vyx_material="its vyximport"
else
  "$make_songs" dense 16 "$seconds" "$work/dense16.vyx"
  vyx_material="vyx_make_songs dense"
fi

# Seconds of sound in a WAV file, from its header.
wav_seconds() {
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
pos, rate, align, size = 12, 0, 1, 0
while pos + 8 <= len(data):
    tag, length = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    if tag == b"fmt ":
        rate, = struct.unpack("<I", data[pos + 12:pos + 16])
        align, = struct.unpack("<H", data[pos + 20:pos + 22])
    if tag == b"data":
        size = min(length, len(data) - pos - 8)
        break
    pos += 8 + length + (length & 1)
print(f"{size / align / rate:.3f}" if rate else "0")
EOF
}

# Runs the command `rounds` times; prints the median wall time and the median processor
# time (user and system, of the process and its children) in seconds. On a busy
# machine the processor time is the steadier figure. Its WAV is left behind.
median_seconds() {
  python3 - "$rounds" "$@" <<'EOF'
import resource, statistics, subprocess, sys, time
rounds, command = int(sys.argv[1]), sys.argv[2:]
walls, cpus = [], []
for _ in range(rounds):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    walls.append(time.perf_counter() - start)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpus.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
print(f"{statistics.median(walls):.4f} {statistics.median(cpus):.4f}")
EOF
}

rows=()
measure() {  # name material channels wav command...
  local name=$1 material=$2 channels=$3 wav=$4
  shift 4
  local times audio
  times=$(median_seconds "$@")
  audio=$(wav_seconds "$wav")
  rows+=("$(awk -v n="$name" -v m="$material" -v c="$channels" -v t="$times" -v a="$audio" 'BEGIN {
    split(t, x, " "); w = x[1]; p = x[2];
    printf "%-11s %-26s %7.2f %7.4f %7.4f %7.0f %7.0f %8.1f %8.1f", n, m, a, w, p,
      (w > 0 ? a / w : 0), (p > 0 ? a / p : 0),
      (a > 0 ? w * 1e6 / (a * c) : 0), (a > 0 ? p * 1e6 / (a * c) : 0) }')")
}

mod=$work/dense16.mod
measure xmp "16-ch MOD, mono, nearest" 16 "$work/xmp.wav" \
  xmp -q -m -i nearest -f 44100 -o "$work/xmp.wav" "$mod"
measure openmpt123 "16-ch MOD, mono, 1 tap" 16 "$work/openmpt.wav" \
  openmpt123 -q --batch --force --channels 1 --filter 1 --samplerate 44100 --no-float \
  -o "$work/openmpt.wav" "$mod"
measure vyxplay "$vyx_material" 16 "$work/vyxplay.wav" \
  "$vyxplay" "$work/dense16.vyx" /NOLOOP --video=none "--audio=wav:$work/vyxplay.wav"

if [ "$with_modules" = 1 ] && [ -x "$vyximport" ]; then
  modules=${VYX_MODULES:-build/modules}
  bash scripts/fetch-modules.sh "$modules"
  for m in "$modules"/*; do
    name=$(basename "$m")
    "$vyximport" -q -f -o "$work/$name.vyx" "$m" || continue
    # Channels: the song's highest channel plus one, as the player reports it.
    ch=$(( $("$vyxplay" --info "$work/$name.vyx" | awk '/^Highest channel:/ { print $3 }') + 1 ))
    measure xmp "$name" "$ch" "$work/m-xmp.wav" xmp -q -m -i nearest -f 44100 -o "$work/m-xmp.wav" "$m"
    measure vyxplay "$name (import)" "$ch" "$work/m-vyx.wav" \
      "$vyxplay" "$work/$name.vyx" /NOLOOP --video=none "--audio=wav:$work/m-vyx.wav"
  done
fi

printf '%-11s %-26s %7s %7s %7s %7s %7s %8s %8s\n' player material audio_s wall_s cpu_s \
  x_rt x_rt_cpu us_ch_s us_ch_cpu
printf '%s\n' "${rows[@]}"
echo "(medians of $rounds rounds; x_rt: seconds of sound per second of wall-clock and of"
echo " processor time; us_ch_s: microseconds per channel-second of each;"
echo " $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
