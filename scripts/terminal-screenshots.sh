#!/usr/bin/env bash
# Pictures of the graphics screens as real terminals show them: xterm as a VT340
# (sixel graphics, and symbols) on a private Xvfb display, taken with ImageMagick,
# and tmux captures of the symbols as text. Writes docs/screenshots/terminal-*.
#
#   scripts/terminal-screenshots.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
player="$build/player/frame/vyxplay"
song="$build/demo/demo.vyx"
out=docs/screenshots
for tool in Xvfb xterm import tmux; do
  command -v "$tool" >/dev/null || { echo "terminal-screenshots: needs $tool (Debian: xvfb xterm imagemagick tmux)" >&2; exit 1; }
done
[ -x "$player" ] || { echo "terminal-screenshots: build the player first ($player)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
socket="termshots-$$"
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Our own display: Xvfb picks a free number and writes it to the file.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

# A screen in xterm: 80x25 cells of DejaVu Sans Mono, 256 sixel colour registers.
# The player runs for 300 blocks (about 10 s); the picture is taken after 7 s.
shoot_xterm() {
  local screen=$1 graphics=$2 name=$3
  xterm -ti vt340 -geometry 80x25+0+0 -fa 'DejaVu Sans Mono' -fs 10 -bg black -fg grey \
    -xrm 'XTerm*numColorRegisters: 256' -xrm 'XTerm*internalBorder: 0' \
    -e "$player" "$song" "/$screen" --audio=null --terminal-graphics="$graphics" --keys=300:Esc &
  local xterm_pid=$!
  pids+=("$xterm_pid")
  sleep 7
  local id
  id=$(xwininfo -root -tree 2>/dev/null | awk '/"xterm"/ {print $1; exit}')
  import -window "${id:-root}" "$work/shot.png"
  # Small files: the picture is a few colours of line art.
  convert "$work/shot.png" -strip -colors 64 "PNG8:$out/$name.png"
  wait "$xterm_pid" || true
}

for screen in SCOPE WAVEFORM FIREWORKS; do
  lower=$(echo "$screen" | tr 'A-Z' 'a-z')
  shoot_xterm "$screen" auto "terminal-sixel-$lower"
  shoot_xterm "$screen" symbols "terminal-symbols-$lower"
done

# tmux passes neither sixels nor kitty images, so auto gives symbols there.
for screen in SCOPE WAVEFORM FIREWORKS; do
  lower=$(echo "$screen" | tr 'A-Z' 'a-z')
  tmux -L "$socket" new-session -d -x 80 -y 25 -s shot \
    "$player $song /$screen --audio=null --keys=300:Esc; sleep 20"
  sleep 7
  tmux -L "$socket" capture-pane -p -t shot >"$out/terminal-tmux-$lower.txt"
  tmux -L "$socket" kill-server
done
ls -l "$out"/terminal-*
