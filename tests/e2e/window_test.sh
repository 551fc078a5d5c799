#!/usr/bin/env bash
# Runs the player in an SDL2 window on a display of its own (Xvfb), takes a screenshot
# of the window and compares it with the player's own PNG snapshot of the same screen.
# With every channel muted the instructions screen changes only in a few fields (the
# clock), so the window, shot just after the snapshot, must match it but for a few cells.
#
# Usage: window_test.sh VYXPLAY SONG_WRITER WINDOW_SHOT COMPARE
# Exit code 77 (skipped) when Xvfb is not installed.
set -euo pipefail

vyxplay=$1
song_writer=$2
window_shot=$3
compare=$4

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "window test skipped: Xvfb is not installed"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vyx_window.XXXXXX")
server_pid=
player_pid=
cleanup() {
  if [ -n "$player_pid" ]; then kill "$player_pid" 2>/dev/null || true; wait "$player_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/private_display.sh"
start_private_display 1024x768x24 "$work" || exit 1

"$song_writer" "$work/song.vyx"
keys=3:I
for channel in 0 1 2 3 4 5 6 7 8 9 A B C D E F; do keys=$keys,4:$channel; done

shoot_once() {
  rm -f "$work"/*.png
  SDL_VIDEODRIVER=x11 "$vyxplay" "$work/song.vyx" --video=window --audio=null \
    --keys=$keys,400:Esc --snapshot=40:"$work/first.png" \
    </dev/null >"$work/player.out" 2>&1 &
  player_pid=$!
  for _ in $(seq 400); do
    if [ -s "$work/first.png" ] || ! kill -0 "$player_pid" 2>/dev/null; then break; fi
    sleep 0.02
  done
  if [ ! -s "$work/first.png" ]; then echo "the player wrote no snapshot:"; cat "$work/player.out"; exit 1; fi
  # The window presents at most every 16 ms; give it a few frames.
  sleep 0.1
  "$window_shot" "$work/window.png" top
  kill "$player_pid" 2>/dev/null || true
  wait "$player_pid" 2>/dev/null || true
  player_pid=
  "$compare" "$work/first.png" "$work/window.png" 8
}

# A busy machine may delay the shot by many turns; a later try must match.
for attempt in 1 2 3; do
  if shoot_once; then exit 0; fi
  echo "attempt $attempt did not match"
done
exit 1
