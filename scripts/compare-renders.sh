#!/usr/bin/env bash
# Renders many generated songs with two builds of the player and checks that their WAV
# files are byte for byte the same: the check for any change to the mixer's speed.
#
#   scripts/compare-renders.sh REFERENCE_VYXPLAY NEW_VYXPLAY MAKE_SONGS [COUNT] [FIRST_SEED]
#
# MAKE_SONGS is the vyx_make_songs program (tools/songgen). Each seed gives a random song,
# played at one of the three rates, with channels muted and unmuted, the volume stepped,
# patterns skipped and screens switched by scripted keys; every 50th seed also plays a
# dense song and one of short loops, every 150th a long song of looped samples. The
# player's messages must match too. Prints one line per difference and a summary; exits
# 1 on any.
set -euo pipefail
if [ $# -lt 3 ]; then
  sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
ref=$(realpath "$1"); new=$(realpath "$2"); make_songs=$(realpath "$3")
count=${4:-1000}; first=${5:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_one() {
  local seed=$1 ref=$2 new=$3 make_songs=$4 work=$5
  local dir="$work/$seed"; mkdir -p "$dir"
  local rates=("/11KHZ" "/22KHZ" "")
  local rate=${rates[$((seed % 3))]}
  # Keys from the seed: mutes, unmute-all, volume steps and pattern jumps at random turns.
  local keys
  keys=$(awk -v s="$seed" 'BEGIN { srand(s); n = int(rand() * 6); out = "";
      split("0 1 2 3 4 5 6 7 8 9 A B C D E F Space V + - M I T P S W K H", k, " ");
      t = 0;
      for (i = 0; i < n; i++) { t += 1 + int(rand() * 30); key = k[1 + int(rand() * 28)];
        out = out (out == "" ? "" : ",") t ":" key }
      print out }')
  local songs=("random $seed")
  if [ $((seed % 50)) -eq 0 ]; then songs+=("dense 16 5" "short 16 5"); fi
  if [ $((seed % 150)) -eq 0 ]; then songs+=("long $((1 + seed / 150 % 16))"); fi
  local i=0
  for recipe in "${songs[@]}"; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    "$make_songs" $recipe "$dir/s$i.vyx"
    local args=("$dir/s$i.vyx" /NOLOOP --video=none)
    [ -n "$rate" ] && args+=("$rate")
    [ -n "$keys" ] && args+=("--keys=$keys")
    local rc_ref=0 rc_new=0
    timeout 60 "$ref" "${args[@]}" "--audio=wav:$dir/ref.wav" >"$dir/ref.out" 2>&1 || rc_ref=$?
    timeout 60 "$new" "${args[@]}" "--audio=wav:$dir/new.wav" >"$dir/new.out" 2>&1 || rc_new=$?
    if [ $rc_ref -ne $rc_new ] || ! cmp -s "$dir/ref.wav" "$dir/new.wav" ||
       ! cmp -s "$dir/ref.out" "$dir/new.out"; then
      echo "DIFFERENT: seed $seed song '$recipe' rate '${rate:-44KHZ}' keys '$keys' (exit $rc_ref vs $rc_new)"
    fi
  done
  rm -rf "$dir"
}
export -f check_one

seq "$first" $((first + count - 1)) |
  xargs -P 4 -I{} bash -c 'check_one "$@"' _ {} "$ref" "$new" "$make_songs" "$work" |
  tee "$work/differences"
bad=$(wc -l <"$work/differences")
echo "$count seeds from $first: $bad different"
[ "$bad" -eq 0 ]
