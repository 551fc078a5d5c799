#!/usr/bin/env bash
# Plays a short generated song through the SDL audio device into a private PulseAudio
# server with a null sink, records the sink's monitor, and checks that what was heard is
# the song's WAV render: aligned by cross-correlation and resampled to the sink's rate,
# the two must correlate at least MIN_CORRELATION, at the same level (within 1 dB) and
# without an offset. It plays twice: once as the device comes (the server takes 8-bit
# samples), once with the device asked for 16-bit samples, so that the player's own
# conversion is heard. Then one process runs the card twice at two mixing rates through
# one device, and the second run must sound at the second rate. Last, it plays into a
# second null sink that allows rewinds (as sound cards do), which has up to two seconds
# of silence queued ahead when a stream joins.
#
# Usage: listening_test.sh VYXPLAY SONG_WRITER COMPARE RATE_TONE [MIN_CORRELATION]
# Exit code 77 (skipped) when no PulseAudio server or sox is installed.
set -euo pipefail

vyxplay=$1
song_writer=$2
compare=$3
rate_tone=$4
wanted=${5:-0.95}
rate=44100

for tool in pulseaudio pactl parec sox; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "listening test skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vyx_listen.XXXXXX")
server_pid=
recorder_pid=
cleanup() {
  if [ -n "$recorder_pid" ]; then kill "$recorder_pid" 2>/dev/null || true; wait "$recorder_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A server of our own: its runtime directory, home and configuration in the temp folder,
# so neither a user's server nor a system one is touched.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$XDG_CONFIG_HOME/pulse" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
socket=$XDG_RUNTIME_DIR/pulse-native
cat > "$XDG_CONFIG_HOME/pulse/daemon.conf" <<EOF
resample-method = soxr-vhq
default-sample-rate = $rate
alternate-sample-rate = $rate
default-sample-channels = 1
flat-volumes = no
EOF
cat > "$work/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=listen rate=$rate channels=1 norewinds=1
load-module module-null-sink sink_name=rewinding rate=$rate channels=1
set-default-sink listen
EOF
export PULSE_SERVER=unix:$socket

pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
  --disallow-exit --log-target=stderr -F "$work/server.pa" </dev/null >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  if pactl info >/dev/null 2>&1; then break; fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "the sound server did not start:"; cat "$work/server.log"; exit 1
  fi
  sleep 0.1
done
pactl info >/dev/null

"$song_writer" "$work/song.vyx"
"$vyxplay" "$work/song.vyx" /NOLOOP --video=none --audio=wav:"$work/reference.wav" </dev/null >/dev/null

sox "$work/reference.wav" -r $rate -b 16 -e signed-integer -t raw "$work/reference.raw" rate -v

# The sink played into and recorded, and the latency asked of its monitor: a short one
# makes the sink work in short blocks too.
sink=listen
monitor_latency_ms=10

start_recording() {
  parec --device="$sink.monitor" --format=s16le --rate=$rate --channels=1 \
    --latency-msec=$monitor_latency_ms \
    --raw "$work/recording.raw" </dev/null &
  recorder_pid=$!
  sleep 0.5
}

stop_recording() {
  sleep 0.5
  kill "$recorder_pid"
  wait "$recorder_pid" 2>/dev/null || true
  recorder_pid=
}

# One playback with the sample size SAMPLES ("8" or "16"), recorded from before it
# starts until after it ends. The server's list of streams shows what the device took.
listen_once() {
  local samples=$1 format=u8
  if [ "$samples" = 16 ]; then format=s16le; fi
  start_recording
  PULSE_SINK=$sink VYX_AUDIO_SAMPLES=$samples SDL_AUDIODRIVER=pulseaudio \
    "$vyxplay" "$work/song.vyx" /NOLOOP --video=none --audio=sdl </dev/null >/dev/null 2>"$work/player.err" &
  local player_pid=$! stream=
  for _ in $(seq 50); do
    stream=$(pactl list sink-inputs short 2>/dev/null | head -n 1)
    if [ -n "$stream" ] || ! kill -0 "$player_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if ! wait "$player_pid"; then
    echo "vyxplay failed:"; cat "$work/player.err"; exit 1
  fi
  stop_recording
  if [ -s "$work/player.err" ]; then
    echo "vyxplay reported:"; cat "$work/player.err"
  fi
  echo "the stream: $stream"
  case "$stream" in
    *"$format 1ch"*) ;;
    *) echo "the device did not take $format samples"; return 1 ;;
  esac
  "$compare" "$work/reference.raw" "$work/recording.raw" "$wanted" $rate 1.0 128
}

# A machine busy with other work may make the sound server drop a stretch of one
# playback; one of three must then be clean.
listen() {
  for attempt in 1 2 3; do
    if listen_once "$1"; then return 0; fi
    echo "$1-bit attempt $attempt into $sink did not match"
  done
  return 1
}

rate_change_once() {
  start_recording
  local tones
  if ! tones=$(SDL_AUDIODRIVER=pulseaudio "$rate_tone" play </dev/null 2>"$work/tone.err"); then
    echo "the two runs failed:"; cat "$work/tone.err"; exit 1
  fi
  stop_recording
  # shellcheck disable=SC2086
  "$rate_tone" check "$work/recording.raw" $rate $tones
}

rate_change() {
  for attempt in 1 2 3; do
    if rate_change_once; then return 0; fi
    echo "rate change attempt $attempt did not match"
  done
  return 1
}

listen 8
listen 16
rate_change
# Recorded in long blocks, so that the sink still has its silence queued ahead when the
# player's stream joins.
sink=rewinding
monitor_latency_ms=2000
listen 8
