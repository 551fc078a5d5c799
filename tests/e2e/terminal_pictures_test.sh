#!/usr/bin/env bash
# Runs the player in xterm (a VT340 with 256 sixel colour registers and xterm's other
# defaults) on a display of its own, shows each graphics screen after each other one
# (scope, waveform, fireworks, from the main screen), and compares a screenshot of
# the terminal with the player's own PNG snapshot of every screen: the picture the
# window back end shows. Every channel is muted and the scope is held, so the screens
# stand still; on a busy machine a shot may still come late, so a run that does not
# match is made again (up to three runs).
#
# Usage: terminal_pictures_test.sh VYXPLAY SONG_WRITER WINDOW_SHOT COMPARE COLUMNSxROWS sixel|symbols
# Exit code 77 (skipped) when Xvfb or xterm is not installed.
set -euo pipefail

vyxplay=$1
song_writer=$2
window_shot=$3
compare=$4
size=$5
graphics=$6
columns=${size%x*}
rows=${size#*x}

for tool in Xvfb xterm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "terminal pictures test skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vyx_termpics.XXXXXX")
server_pid=
xterm_pid=
cleanup() {
  if [ -n "$xterm_pid" ]; then kill "$xterm_pid" 2>/dev/null || true; wait "$xterm_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "${VYX_KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

source "$(dirname "$0")/private_display.sh"
start_private_display 1600x1000x24 "$work" || exit 1

"$song_writer" "$work/song.vyx"

# Screens in an order that has each of the three after each of the others: each is
# entered at a multiple of 100 blocks and its snapshot taken 50 blocks later. The
# scope is held (H) 10 blocks after it is entered, so its title keeps its colour, and
# let go again when it is entered once more.
screens=(S W K S K W S)
keys=2:0
for channel in 1 2 3 4 5 6 7 8 9 A B C D E F; do keys=$keys,2:$channel; done
snapshots=()
held=0
for i in "${!screens[@]}"; do
  at=$((100 * (i + 1)))
  keys=$keys,$at:${screens[$i]}
  if [ "${screens[$i]}" = S ]; then
    if [ $held = 1 ]; then keys=$keys,$((at + 1)):H; fi
    keys=$keys,$((at + 10)):H
    held=1
  fi
  snapshots+=(--snapshot=$((at + 50)):"$work/screen$i.png")
done
keys=$keys,$((100 * (${#screens[@]} + 1))):Esc

run_once() {
  rm -f "$work"/screen*.png "$work"/shot*.png
  xterm -ti vt340 -geometry "${columns}x${rows}+0+0" -fa 'DejaVu Sans Mono' -fs 10 \
    -bg black -fg grey -xrm 'XTerm*numColorRegisters: 256' -xrm 'XTerm*internalBorder: 0' \
    -e "$vyxplay" "$work/song.vyx" --video=terminal --audio=null --terminal-graphics="$graphics" \
    --keys="$keys" "${snapshots[@]}" &
  xterm_pid=$!
  local failed=0
  for i in "${!screens[@]}"; do
    for _ in $(seq 600); do
      if [ -s "$work/screen$i.png" ] || ! kill -0 "$xterm_pid" 2>/dev/null; then break; fi
      sleep 0.02
    done
    if [ ! -s "$work/screen$i.png" ]; then echo "the player wrote no snapshot $i"; failed=1; break; fi
    # Pictures go at most every 100 ms; the terminal then draws them.
    sleep 0.4
    "$window_shot" "$work/shot$i.png" top
    echo -n "screen $i (${screens[$i]}): "
    if ! "$compare" "$work/screen$i.png" "$work/shot$i.png" "$columns" "$rows" "$graphics"; then
      failed=1
    fi
  done
  wait "$xterm_pid" 2>/dev/null || true
  xterm_pid=
  return $failed
}

for attempt in $(seq "${VYX_ATTEMPTS:-3}"); do
  if run_once; then exit 0; fi
  echo "attempt $attempt did not match"
done
exit 1
