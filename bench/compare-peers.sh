#!/usr/bin/env bash
# Renders the same music to WAV files with xmp, openmpt123 and vyxplay, whole processes
# timed, and prints x real time and microseconds per channel-second side by side
# (medians of several rounds, by wall-clock and by processor time, from one run in which
# the rounds of all rows take turns).
#
#   bench/compare-peers.sh [--rounds N] [--seconds S] [--modules] [BUILD_DIR]
#
# BUILD_DIR holds an optimised build (default build/release, which is made or brought
# up to date first, with build/release-noavx2 beside it: the same built -DVYX_AVX2=OFF).
# xmp and openmpt123 are installed from Debian when missing.
#
# The material is a module of 16 channels that all sound all the time (looped samples,
# a note on every other row of each channel), written by this script as a 16-channel
# MOD. The peers render it mono at 44.1 kHz with nearest-neighbour resampling, the
# closest they come to the player's own mixing; vyxplay renders it at 44.1 kHz after
# vyximport has turned it into a song, or, without vyximport, a generated song of the
# same density (vyx_make_songs dense). vyxplay also renders that generated dense song, a
# generated long song of looped samples (vyx_make_songs long 16: 683 positions, 22
# minutes), and the dense and long songs with the build without the 256-bit forms
# (BUILD_DIR-noavx2, where there is one), as a processor without AVX2 or the web build
# gets them; the last lines give the ratios.
# With --modules, the modules that scripts/fetch-modules.sh caches are rendered too (by
# vyxplay through vyximport only). Output files go to a temporary directory in memory
# (/dev/shm) where there is one, so the disk is not what is measured.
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
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
vyxplay_narrow=$build-noavx2/player/frame/vyxplay
make_songs=$build/tools/songgen/vyx_make_songs
vyximport=$build/importer/vyximport
# The default trees are brought up to date first (a no-op when they are), so that a tree
# built before the last change is never what is measured.
if [ "$build" = build/release ]; then
  jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
  [ -f build/release/CMakeCache.txt ] ||
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYX_TESTS=OFF >/dev/null
  cmake --build build/release -j "$jobs" >/dev/null
  [ -f build/release-noavx2/CMakeCache.txt ] ||
    cmake -S . -B build/release-noavx2 -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYX_TESTS=OFF \
      -DVYX_BENCHMARKS=OFF -DVYX_AVX2=OFF >/dev/null
  cmake --build build/release-noavx2 -j "$jobs" --target vyxplay >/dev/null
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
"$make_songs" long 16 "$work/long.vyx"
# The generated dense song too, whatever the importer makes of the module: a yardstick
# that stays the same while the importer changes.
"$make_songs" dense 16 "$seconds" "$work/dense-made.vyx"

# The rows to measure, one field per line: name, material, channels, WAV file, then the
# command's words, ended by a line holding only ".".
queue=$work/queue
: >"$queue"
measure() {  # name material channels wav command...
  printf '%s\n' "$@" . >>"$queue"
}

# Runs every queued command `rounds` times, a round of each in turn, so that a busy
# moment of the machine falls on all rows alike, and prints the table: medians of the
# wall time and of the processor time (user and system, of the process and its
# children; on a busy machine the steadier figure), the spread of the wall times (the
# middle half of the rounds, as a share of the median), and the ratios the rows give.
run_queue() {
  python3 - "$rounds" "$queue" "$vyx_material" <<'EOF'
import resource, statistics, struct, subprocess, sys, time
rounds, lines, dense = int(sys.argv[1]), open(sys.argv[2]).read().split("\n"), sys.argv[3]
rows, i = [], 0
while i + 4 < len(lines):
    end = lines.index(".", i + 4)
    name, material, channels, wav = lines[i:i + 4]
    rows.append(dict(name=name, material=material, channels=int(channels), wav=wav,
                     command=lines[i + 4:end], walls=[], cpus=[]))
    i = end + 1
for _ in range(rounds):
    for row in rows:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(row["command"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        row["walls"].append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        row["cpus"].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)

def wav_seconds(path):
    try:
        data = open(path, "rb").read()
    except OSError:
        return 0.0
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
    return size / align / rate if rate else 0.0

print(f"{'player':<11} {'material':<26} {'audio_s':>7} {'wall_s':>7} {'cpu_s':>7} {'x_rt':>7} "
      f"{'x_rt_cpu':>8} {'us_ch_s':>8} {'us_ch_cpu':>9} {'spread':>6}")
speed = {}
for row in rows:
    a, c = wav_seconds(row["wav"]), row["channels"]
    w, p = statistics.median(row["walls"]), statistics.median(row["cpus"])
    q = statistics.quantiles(row["walls"], n=4) if len(row["walls"]) > 1 else [w, w, w]
    speed[row["material"]] = (a / w if w > 0 else 0, a / p if p > 0 else 0)
    print(f"{row['name']:<11} {row['material'][:26]:<26} {a:7.2f} {w:7.4f} {p:7.4f} "
          f"{a / w if w > 0 else 0:7.0f} {a / p if p > 0 else 0:8.0f} "
          f"{w * 1e6 / (a * c) if a > 0 else 0:8.1f} {p * 1e6 / (a * c) if a > 0 else 0:9.1f} "
          f"{(q[2] - q[0]) / w * 100 if w > 0 else 0:5.0f}%")
print()
def ratio(label, top, bottom):
    if top in speed and bottom in speed and speed[bottom][0] > 0 and speed[bottom][1] > 0:
        print(f"{label:<48} {speed[top][0] / speed[bottom][0]:5.2f} wall "
              f"{speed[top][1] / speed[bottom][1]:5.2f} cpu")
ratio("long song / dense song (x_rt):", "long (vyx_make_songs)", dense)
if dense != "dense (vyx_make_songs)":
    ratio("long song / generated dense song (x_rt):", "long (vyx_make_songs)",
          "dense (vyx_make_songs)")
ratio("dense song, no AVX2 / AVX2:", dense + ", no AVX2", dense)
ratio("long song, no AVX2 / AVX2:", "long, no AVX2", "long (vyx_make_songs)")
for name in ("xmp", "openmpt123"):
    if name in [row["name"] for row in rows]:
        peer = next(row["material"] for row in rows if row["name"] == name)
        ratio(f"vyxplay / {name}, dense (x_rt):", dense, peer)
EOF
}

mod=$work/dense16.mod
measure xmp "16-ch MOD, mono, nearest" 16 "$work/xmp.wav" \
  xmp -q -m -i nearest -f 44100 -o "$work/xmp.wav" "$mod"
measure openmpt123 "16-ch MOD, mono, 1 tap" 16 "$work/openmpt.wav" \
  openmpt123 -q --batch --force --channels 1 --filter 1 --samplerate 44100 --no-float \
  -o "$work/openmpt.wav" "$mod"
measure vyxplay "$vyx_material" 16 "$work/vyxplay.wav" \
  "$vyxplay" "$work/dense16.vyx" /NOLOOP --video=none "--audio=wav:$work/vyxplay.wav"
measure vyxplay "dense (vyx_make_songs)" 16 "$work/dense-made.wav" \
  "$vyxplay" "$work/dense-made.vyx" /NOLOOP --video=none "--audio=wav:$work/dense-made.wav"
measure vyxplay "long (vyx_make_songs)" 16 "$work/long.wav" \
  "$vyxplay" "$work/long.vyx" /NOLOOP --video=none "--audio=wav:$work/long.wav"
if [ -x "$vyxplay_narrow" ]; then
  measure vyxplay "$vyx_material, no AVX2" 16 "$work/narrow.wav" \
    "$vyxplay_narrow" "$work/dense16.vyx" /NOLOOP --video=none "--audio=wav:$work/narrow.wav"
  measure vyxplay "long, no AVX2" 16 "$work/narrow-long.wav" \
    "$vyxplay_narrow" "$work/long.vyx" /NOLOOP --video=none "--audio=wav:$work/narrow-long.wav"
fi

if [ "$with_modules" = 1 ] && [ -x "$vyximport" ]; then
  modules=${VYX_MODULES:-build/modules}
  bash scripts/fetch-modules.sh "$modules"
  for m in "$modules"/*; do
    name=$(basename "$m")
    "$vyximport" -q -f -o "$work/$name.vyx" "$m" || continue
    # Channels: the song's highest channel plus one, as the player reports it.
    ch=$(( $("$vyxplay" --info "$work/$name.vyx" | awk '/^Highest channel:/ { print $3 }') + 1 ))
    measure xmp "$name" "$ch" "$work/$name-xmp.wav" \
      xmp -q -m -i nearest -f 44100 -o "$work/$name-xmp.wav" "$m"
    measure vyxplay "$name (import)" "$ch" "$work/$name-vyx.wav" \
      "$vyxplay" "$work/$name.vyx" /NOLOOP --video=none "--audio=wav:$work/$name-vyx.wav"
  done
fi

run_queue
echo "(medians of $rounds rounds, the rows taking turns; x_rt: seconds of sound per second"
echo " of wall-clock and of processor time; us_ch_s: microseconds per channel-second of"
echo " each; spread: the middle half of the wall times; $(nproc) cores, load"
echo " $(cut -d' ' -f1 /proc/loadavg))"
