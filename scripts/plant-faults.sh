#!/usr/bin/env bash
# Checks that the host-edge tests catch faults they were written against: each fault is
# planted as a one-line edit, the test tree is rebuilt, the tests meant to catch it run,
# and at least one of them must fail. The file is given back its own text after each
# fault (also when the script is interrupted), and the tree is rebuilt at the end.
#
# Usage: scripts/plant-faults.sh [NAME...]     (all faults when none is named)
# Needs the test tree that scripts/test.sh builds (build/test). Exit code 0 when every
# fault was caught, 1 when one survived, 2 when one could not be planted or built.
# A log per fault goes to build/test/plant-faults/NAME.log.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/test
jobs="${VYX_JOBS:-$(nproc)}"
[ -f "$build/build.ninja" ] || { echo "no $build: run scripts/test.sh first"; exit 2; }
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

terminal='TerminalVideoTest|TerminalProcess|TerminalGraphics|PlayerInTerminal'
listening='e2e_listening'
settings='SavedSettings|DosText'

# fault NAME FILE TESTS OLD NEW: OLD (taken literally) must occur exactly once in FILE
# and is replaced by NEW; TESTS is the ctest -R expression of the tests meant to catch it.
names=() files=() tests=() olds=() news=()
fault() { names+=("$1"); files+=("$2"); tests+=("$3"); olds+=("$4"); news+=("$5"); }

fault cube-red-blue platform/host_video/terminal_graphics.cpp "$terminal" \
  'return 16 + 36 * idx[0] + 6 * idx[1] + idx[2];' \
  'return 16 + 36 * idx[2] + 6 * idx[1] + idx[0];'
fault truecolour-red-blue platform/host_video/terminal_video.cpp "$terminal" \
  'out_ += foreground ? "38;2;" : "48;2;";' \
  'out_ += foreground ? "38;2;" : "48;2;"; rgb = (rgb & 0xff00) | (rgb >> 16 & 255) | (rgb & 255) << 16;'
fault level-quarter-8bit platform/host_audio/sdl_audio.cpp "$listening" \
  'self->card_.Render(stream, static_cast<size_t>(len));' \
  'self->card_.Render(stream, static_cast<size_t>(len)); for (int i = 0; i < len; ++i) stream[i] = static_cast<Uint8>(128 + (stream[i] - 128) / 4);'
fault level-quarter-16bit platform/host_audio/sdl_audio.cpp "$listening" \
  '(self->scratch_[i] - 128) * 256' '(self->scratch_[i] - 128) * 64'
fault polarity-16bit platform/host_audio/sdl_audio.cpp "$listening" \
  '(self->scratch_[i] - 128) * 256' '(128 - self->scratch_[i]) * 256'
fault rate-never-reopened platform/host_audio/sdl_audio.cpp "$listening" \
  'if (device_ == 0 || card_.RateHz() == opened_rate_) return;' 'return;'
# Reopened once, when the driver first sets its rate, but never when it changes later.
fault rate-reopened-once platform/host_audio/sdl_audio.cpp "$listening" \
  'if (device_ == 0 || card_.RateHz() == opened_rate_) return;' \
  'static int reopened = 0; if (device_ == 0 || card_.RateHz() == opened_rate_ || reopened++ > 0) return;'
fault late-blocks-uncounted player/blaster/blaster.cpp 'PlayerLoop|Blaster' \
  'if (fresh_for_start_[starting].load() != start) stale_halves_.fetch_add(1, std::memory_order_relaxed);' ''
fault settings-mode-0644 platform/dos/text_files.cpp "$settings" \
  'fchmod(Handle, Replacing ? OldMode : NewFileMode())' 'fchmod(Handle, 0644)'
fault settings-mode-0666 platform/dos/text_files.cpp "$settings" \
  'fchmod(Handle, Replacing ? OldMode : NewFileMode())' 'fchmod(Handle, 0666)'
fault settings-mode-new-0600 platform/dos/text_files.cpp "$settings" \
  'fchmod(Handle, Replacing ? OldMode : NewFileMode())' 'fchmod(Handle, Replacing ? OldMode : 0600)'

saved=
planted=
restore() {
  if [ -n "$planted" ]; then cp "$saved" "$planted"; planted=; fi
}
trap 'restore; rm -f "$saved"' EXIT
trap 'exit 130' INT TERM
saved=$(mktemp)
mkdir -p "$build/plant-faults"

# Replaces OLD (taken literally) by NEW in FILE; fails unless OLD is there exactly once.
plant() {
  perl -i -pe 'BEGIN { ($old, $new) = splice(@ARGV, 0, 2) } $count += s/\Q$old\E/$new/g;
               END { exit($count == 1 ? 0 : 3) }' "$2" "$3" "$1"
}

status=0
summary=()
for i in "${!names[@]}"; do
  name=${names[i]} file=${files[i]} old=${olds[i]} new=${news[i]}
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qxF "$name"; then continue; fi
  log=$build/plant-faults/$name.log
  cp "$file" "$saved"
  planted=$file
  if ! plant "$file" "$old" "$new"; then
    restore
    summary+=("$name: NOT PLANTED (the line to change is not in $file)")
    status=2
    continue
  fi
  echo "== $name: $file" | tee "$log"
  diff -u "$saved" "$file" | tail -n +3 | grep '^[-+]' | tee -a "$log" || true
  if ! cmake --build "$build" -j "$jobs" >>"$log" 2>&1; then
    restore
    summary+=("$name: BUILD FAILED (see $log)")
    status=2
    continue
  fi
  set +e
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 600 -R "${tests[i]}" >>"$log" 2>&1
  set -e
  restore
  failed=$(awk '/^The following tests FAILED:/ { on = 1; next } on && /^[[:space:]]+[0-9]+ - / {
                 sub(/^[[:space:]]+[0-9]+ - /, ""); sub(/ +\([^()]*\)$/, ""); sub(/ +# GetParam.*/, "")
                 print; next } { on = 0 }' "$log")
  if [ -n "$failed" ]; then
    summary+=("$name: caught by $(echo "$failed" | paste -sd , | sed 's/,/, /g')")
  else
    summary+=("$name: SURVIVED (tests: ${tests[i]}; see $log)")
    status=1
  fi
done

echo "== rebuilding the tree as it was"
cmake --build "$build" -j "$jobs" >/dev/null
printf '%s\n' "${summary[@]}"
exit "$status"
