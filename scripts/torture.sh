#!/usr/bin/env bash
# Tries both programs the hard way and prints a table of what held: hostile file names
# and song texts in a real terminal (tmux), corrupt and oversized settings files, full
# disks (a small tmpfs, and /dev/full), FIFOs and terminals where songs should be,
# signals to both programs, outputs and terminals that stop taking what is written
# (and signals while the sound device settles, through a private sound server), and a
# soak with memory sampled every 30 seconds.
#
#   scripts/torture.sh [--short] [--build DIR] [--soak SECONDS]
#
# --build names a build tree holding player/frame/vyxplay, starter/vyxstart and
# demo/demo.vyx (default build/release, built by scripts/build.sh when missing).
# --short is the test suite's form: the same checks with shorter songs, two of the four
# signals and a soak of 6 seconds sampled every 2. Exits 1 when anything did not hold. Needs tmux; the tmpfs check needs root.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=build/release
soak=600
sample=30
short=0
turns=100
signals=(TERM HUP INT QUIT)
while (($#)); do
  case $1 in
    --short) short=1 soak=6 sample=2 turns=30 signals=(TERM INT) ;;
    --build) build=$2 && shift ;;
    --soak) soak=$2 && shift ;;
    *) echo "usage: scripts/torture.sh [--short] [--build DIR] [--soak SECONDS]" >&2 && exit 2 ;;
  esac
  shift
done
if [[ ! -x $build/starter/vyxstart ]]; then
  [[ $build == build/release ]] && bash scripts/build.sh >/dev/null
fi
build=$(cd "$build" && pwd)
play=$build/player/frame/vyxplay
start=$build/starter/vyxstart
demo=$build/demo/demo.vyx
for f in "$play" "$start" "$demo"; do
  [[ -e $f ]] || { echo "torture.sh: $f is missing" >&2 && exit 2; }
done
command -v tmux >/dev/null || { echo "torture.sh: tmux is needed" >&2 && exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vyx-torture.XXXXXX")
sock=vyx-torture-$$
mounts=()
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
# Sanitizer builds: leaks are the unit tests' business; here only the behaviour counts.
export ASAN_OPTIONS=detect_leaks=0
unset BLASTER

results=()
failed=0
section_start=$SECONDS
# section NAME: the time the last section took goes to standard error.
section() {
  echo "torture: $1 (after $((SECONDS - section_start)) s)" >&2
}
# record NAME HELD(0/1/na) DETAIL
record() {
  local state=held
  if [[ $2 == na ]]; then state=n/a; elif [[ $2 != 0 ]]; then state=FAILED failed=1; fi
  results+=("$(printf '%-44s %-7s %s' "$1" "$state" "$3")")
}

tm() { tmux -L "$sock" "$@"; }
# A fresh 80x25 terminal running a shell command; its exit status lands in $work/rc.
server_gone() { ! tm has-session 2>/dev/null; }
term() {
  tm kill-server 2>/dev/null
  wait_for 5 server_gone
  rm -f "$work/rc"
  tm -f /dev/null new-session -d -x 80 -y 25 "cd '$1' && $2; echo \$? > '$work/rc'; sleep 600"
}
screen() { tm capture-pane -p 2>/dev/null; }
title() { tm display-message -p '#{pane_title}' 2>/dev/null; }
# wait_for SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
wait_for() {
  local until=$((SECONDS + $1)) && shift
  while ! "$@"; do
    ((SECONDS >= until)) && return 1
    sleep 0.1
  done
}
shows() { screen | grep -qF -- "$1"; }
ended() { [[ -s $work/rc ]]; }
rc() { cat "$work/rc" 2>/dev/null; }
alive() { kill -0 "$1" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
gone() { ! alive "$1"; }
# The pid of the first child of $2 whose program file is named $1.
child_of() {
  local p
  for p in $(pgrep -P "$2"); do
    [[ $(tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | head -1) == */"$1" ]] && echo "$p" && return
  done
}
pane_pid() { tm display-message -p '#{pane_pid}'; }
starter_pid() { child_of vyxstart "$(pane_pid)"; }
player_pid() { local s && s=$(starter_pid) && [[ -n $s ]] && child_of vyxplay "$s"; }
direct_player_pid() { child_of vyxplay "$(pane_pid)"; }
has_player() { [[ -n $(player_pid) ]]; }
no_player() { ! has_player; }

# A player that logs how each run was called and how it ended, then ends as the real
# one did.
cat >"$work/logplayer" <<EOF
#!/bin/sh
"$play" "\$@"
code=\$?
printf '%s|%s\n' "\$(printf '%s ' "\$@" | tr '\n' '~')" "\$code" >>"$work/runs"
exit \$code
EOF
cat >"$work/quickplayer" <<EOF
#!/bin/sh
echo start >>"$work/quick"
EOF
chmod +x "$work/logplayer" "$work/quickplayer"
runs() { [[ -f $work/runs ]] && wc -l <"$work/runs" || echo 0; }
runs_at_least() { (($(runs) >= $1)); }

# ---- Hostile names and texts in a terminal --------------------------------------------

section "hostile names and texts in a terminal"

hostile=$work/hostile
mkdir -p "$hostile"
cp "$demo" "$hostile/--help.vyx"
cp "$demo" "$hostile/song.mod.vyx"
printf 'not the listed song' >"$hostile/song.mod"
cp "$demo" "$hostile/$(printf 'osc\033]0;owned\007')x.vyx"
cp "$demo" "$hostile/$(printf 'line\nfeed')x.vyx"
cp "$demo" "$hostile/$(printf 'csi\302\2332J')x.vyx"
# A song whose title and composer carry terminal sequences.
python3 - "$demo" "$hostile/texts.vyx" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[5:35] = b"\x1b]0;owned\x07\x1b[2J\x9b31m".ljust(30, b"\0")[:30]
data[35:55] = b"\x1b]2;owned\x07\x0d\x0a".ljust(20, b"\0")[:20]
open(sys.argv[2], "wb").write(data)
EOF

term "$hostile" "'$start' --audio=null --player='$work/logplayer' --player-keys=$turns:PgDn"
wait_for 10 shows "filename"
before=$(title)
tm send-keys C-j
wait_for 40 runs_at_least 7
tm send-keys Escape
wait_for 10 no_player
sleep 0.3
tm send-keys Escape
wait_for 10 ended
after=$(title)
record "terminal title kept through hostile names" "$([[ $before == "$after" ]]; echo $?)" \
  "title before '$before', after '$after'"
grep -q -- '-- --help .*|0$' "$work/runs"
record "a song named --help.vyx plays" $? "$(grep -c -- '-- --help ' "$work/runs") runs"
grep -q -- '-- song.mod.vyx .*|0$' "$work/runs"
record "song.mod.vyx plays the listed file" $? "not song.mod"
played=$(grep -cE '\|(0|99)$' "$work/runs")
total=$(runs)
record "every hostile name played" "$([[ $played == "$total" ]]; echo $?)" "$played of $total runs"
record "the starter ended normally" "$([[ $(rc) == 0 ]]; echo $?)" "exit $(rc)"

term "$hostile" "'$play' --audio=null texts"
wait_for 10 shows "VYXPLAY"
sleep 0.5
after=$(title)
tm send-keys Escape
wait_for 10 ended
record "song texts do not reach the terminal" "$([[ $after != owned && $after != *$'\033'* ]]; echo $?)" "title '$after'"
"$play" --info "$hostile/$(printf 'osc\033]0;owned\007')x.vyx" 2>&1 | grep -q $'\033'
record "vyxplay --info shows a hostile path safely" "$((!$?))" "no ESC in its output"
"$play" "--card=$(printf 'A2\033]0;x\007')" --video=none --audio=null "$demo" 2>&1 | grep -q $'\033'
record "a --card error shows its value safely" "$((!$?))" "no ESC in the message"

# Keys typed while one player hands over to the next reach the next one.
handover=$work/handover
mkdir -p "$handover"
cp "$demo" "$handover/ONE.vyx"
cp "$demo" "$handover/TWO.vyx"
held=0
for delay in 0.02 0.05 0.1; do
  term "$handover" "'$start' --audio=null"
  wait_for 10 shows "filename"
  tm send-keys C-j
  wait_for 10 has_player
  sleep 1
  tm send-keys NPage
  sleep "$delay"
  tm send-keys Escape
  sleep 0.5
  wait_for 5 no_player && wait_for 5 shows "filename" && held=$((held + 1))
done
record "Esc right after PgDn stops play-all" "$((held != 3))" "$held of 3 (Esc 0.02, 0.05, 0.1 s after)"

# ---- Play-all where every player ends at once ------------------------------------------

section "play-all where every player ends at once"

only=$work/only-help
mkdir -p "$only"
cp "$demo" "$only/--help.vyx"
rm -f "$work/quick"
term "$only" "'$start' --player='$work/quickplayer'"
wait_for 10 shows "filename"
tm send-keys C-j
wait_for 20 shows "ended at once"
count=$(wc -l <"$work/quick")
record "instant player ends stop play-all" "$((count > 20))" "$count starts, then a message"
tm send-keys x
sleep 0.3
rm -f "$work/quick"
tm send-keys C-j
sleep 1
tm send-keys Escape
sleep 1
count=$(wc -l <"$work/quick")
sleep 1
later=$(wc -l <"$work/quick")
shows "filename"
record "Esc stops a run of instant ends" "$([[ $? == 0 && $count == "$later" ]]; echo $?)" \
  "$count starts before Esc, none after"
tm send-keys Escape
wait_for 10 ended

# ---- Settings files ---------------------------------------------------------------------

section "settings files"

cfgdir=$work/settings
mkdir -p "$cfgdir"
cp "$demo" "$cfgdir/TUNE.vyx"
cp "$demo" "$cfgdir/$(printf 'two\nlines').vyx"
quiet() { "$start" --video=none "$@" >/dev/null 2>&1 </dev/null; }

printf '2\r\nx\ny\r\nTUNE\r\n3\r\n2\r\n' >"$cfgdir/vyxstart.cfg"
quiet --keys=Esc -- "$cfgdir"
saved=$(od -An -c "$cfgdir/vyxstart.cfg" | tr -s ' \n' ' ')
[[ $(cat "$cfgdir/vyxstart.cfg") == $'1\r\nTUNE\r\n3\r\n2\r\n220\r\n7\r\n1\r' ]]
record "a line end inside a name shifts no line" $? "saved:$saved"

rm -f "$cfgdir/vyxstart.cfg"
quiet --keys=P,Down,P,Esc -- "$cfgdir"
lines=$(grep -c $'\r$' "$cfgdir/vyxstart.cfg")
all=$(wc -l <"$cfgdir/vyxstart.cfg")
[[ $(head -1 "$cfgdir/vyxstart.cfg") == $'1\r' && $lines == "$all" ]]
record "a name with a line feed is never written" $? "$all lines, all CR LF"

printf '0\r\n1\r\n4\r\n' >"$cfgdir/vyxstart.cfg"
truncate -s 1G "$cfgdir/vyxstart.cfg"
begin=$(date +%s%N)
if command -v /usr/bin/time >/dev/null; then
  kb=$(/usr/bin/time -f %M "$start" --video=none --keys=Esc 2>&1 >/dev/null </dev/null -- "$cfgdir" | tail -1)
else
  quiet --keys=Esc -- "$cfgdir"
  kb=?
fi
ms=$((($(date +%s%N) - begin) / 1000000))
record "a 1 GB settings file is read in bounds" "$([[ $kb == ? || $kb -lt 400000 ]] && ((ms < 5000)); echo $?)" \
  "${ms} ms, ${kb} KB at most"

rm -f "$cfgdir/vyxstart.cfg"
mkfifo "$cfgdir/vyxstart.cfg"
timeout 10 "$start" --video=none --keys=Esc >/dev/null 2>&1 </dev/null -- "$cfgdir"
code=$?
record "a FIFO as settings file does not block" "$([[ $code != 124 ]]; echo $?)" "exit $code"

rm -f "$cfgdir/vyxstart.cfg"
printf '0\r\n0\r\n4\r\n' >"$cfgdir/vyxstart.cfg"
chmod 600 "$cfgdir/vyxstart.cfg"
quiet --keys=P,Esc -- "$cfgdir"
mode=$(stat -c %a "$cfgdir/vyxstart.cfg")
record "a private settings file stays private" "$([[ $mode == 600 ]]; echo $?)" "mode $mode"

# ---- Full disks ---------------------------------------------------------------------------

section "full disks"

full=$work/full
mkdir -p "$full"
if mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
  mounts+=("$full")
  cp "$demo" "$full/TUNE.vyx"
  printf '0\r\n2\r\n4\r\n' >"$full/vyxstart.cfg"
  dd if=/dev/zero of="$full/filler" bs=1k count=200 2>/dev/null
  said=$("$start" --video=none --keys=M,Esc -- "$full" 2>&1 </dev/null)
  code=$?
  [[ $code == 0 && $said == *"failed to save cfg."* && $(cat "$full/vyxstart.cfg") == $'0\r\n2\r\n4\r' ]]
  record "a full disk keeps the old settings file" $? "exit $code, said '${said//$'\n'/ }'"
  rm -f "$full/filler"
  dd if=/dev/zero of="$full/filler" bs=1k count=20 2>/dev/null
  said=$("$play" "$full/TUNE" /NOLOOP --video=none "--audio=wav:$full/out.wav" 2>&1 </dev/null)
  code=$?
  [[ $code != 0 && $said == *"No space left on device"* && ! -e $full/out.wav ]]
  record "a render onto a full disk fails cleanly" $? "exit $code, $(ls "$full" | tr '\n' ' ')"
else
  record "a full disk keeps the old settings file" na "no tmpfs (needs root)"
  record "a render onto a full disk fails cleanly" na "no tmpfs (needs root)"
fi
said=$("$play" "$demo" /NOLOOP --video=none --audio=wav:/dev/full 2>&1 </dev/null)
code=$?
record "a render to /dev/full fails" "$([[ $code != 0 && $said == *"No space"* ]]; echo $?)" "exit $code"

# ---- FIFOs and terminals where songs should be -----------------------------------------

section "fifos and terminals where songs should be"

odd=$work/odd
mkdir -p "$odd"
mkfifo "$odd/fifo.vyx"
ln -s /dev/tty "$odd/tty.vyx"
cp "$demo" "$odd/TUNE.vyx"
for name in fifo tty; do
  timeout 5 "$play" --video=none --audio=null "$odd/$name.vyx" >/dev/null 2>&1 </dev/null
  code=$?
  record "vyxplay refuses a $name as song" "$([[ $code != 124 && $code != 0 ]]; echo $?)" "exit $code"
done
timeout 10 "$start" --video=none --keys=Esc -- "$odd" >/dev/null 2>&1 </dev/null
code=$?
record "vyxstart lists beside a FIFO and a tty link" "$([[ $code == 0 ]]; echo $?)" "exit $code"

# ---- Signals ------------------------------------------------------------------------------

section "signals"

for sig in "${signals[@]}"; do
  number=$(kill -l "$sig")
  term "$work" "'$play' --audio=null '$demo'"
  wait_for 10 shows "VYXPLAY"
  pid=$(direct_player_pid)
  kill -"$sig" "$pid"
  wait_for 5 ended
  restored=$(screen | grep -c "VYXPLAY")
  record "vyxplay ends on SIG$sig" "$([[ $(rc) == $((128 + number)) && $restored == 0 ]]; echo $?)" \
    "exit $(rc), screen left: $((restored == 0))"

  term "$hostile" "'$start' --audio=null"
  wait_for 10 shows "filename"
  tm send-keys Enter
  wait_for 10 has_player
  spid=$(starter_pid)
  ppid=$(player_pid)
  kill -"$sig" "$spid"
  wait_for 5 ended
  wait_for 5 gone "$ppid"
  orphan=$(alive "$ppid" && echo yes || echo no)
  restored=$(screen | grep -c "VYXPLAY")
  record "vyxstart ends its player on SIG$sig" \
    "$([[ $(rc) == $((128 + number)) && $orphan == no && $restored == 0 ]]; echo $?)" \
    "exit $(rc), player left running: $orphan"
done

# Ctrl+Z needs a shell with job control.
tm kill-server 2>/dev/null
wait_for 5 server_gone
tm -f /dev/null new-session -d -x 80 -y 25 "bash --norc --noprofile -i"
tm send-keys "cd '$work' && '$play' --audio=null '$demo'; echo \$? > '$work/rc'" Enter
rm -f "$work/rc"
wait_for 10 shows "VYXPLAY"
pid=$(child_of vyxplay "$(pane_pid)")
tm send-keys C-z
wait_for 5 grep -q '^State:.*T' "/proc/$pid/status"
kill -TERM "$pid"
wait_for 5 gone "$pid"
record "a stopped vyxplay ends on SIGTERM" "$([[ -n $pid ]] && gone "$pid"; echo $?)" "pid ${pid:-none}"
kill -KILL "$pid" 2>/dev/null

# ---- Stalls: outputs and terminals that stop taking, signals at any moment -----------------

section "stalls"

stall=$work/stall
mkdir -p "$stall"
# ms_since NS: milliseconds from a date +%s%N value until now.
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }
# signal_after SECONDS PID SIGNAL: sends it after the pause; the wait that follows (for at
# most 5 s) sets $code and $took (ms from the signal to the end).
signal_after() {
  sleep "$1"
  local begin=$(date +%s%N)
  kill -"$3" "$2" 2>/dev/null
  local until=$((SECONDS + 5))
  while alive "$2" && ((SECONDS < until)); do sleep 0.01; done
  took=$(ms_since "$begin")
  local killed=no
  if alive "$2"; then kill -KILL "$2" && killed=yes; fi
  wait "$2" 2>/dev/null
  code=$?
  [[ $killed == no ]] || code=killed
}

mkfifo "$stall/nobody.wav"
"$play" "$demo" --video=none --audio=wav:"$stall/nobody.wav" </dev/null >/dev/null 2>&1 &
signal_after 0.3 $! TERM
record "a WAV to a FIFO nobody opens ends on SIGTERM" "$([[ $code == 143 ]] && ((took < 1000)); echo $?)" \
  "exit $code after $took ms"

# A reader that opens the FIFO and then takes nothing.
mkfifo "$stall/stuck.wav"
sleep 30 <"$stall/stuck.wav" &
stuck_reader=$!
"$play" "$demo" --video=none --audio=wav:"$stall/stuck.wav" --loops=0 </dev/null >/dev/null 2>&1 &
signal_after 0.5 $! TERM
kill "$stuck_reader" 2>/dev/null
record "a WAV to a reader that stops ends on SIGTERM" "$([[ $code == 143 ]] && ((took < 1000)); echo $?)" \
  "exit $code after $took ms"

# A terminal (a pseudo-terminal of 200x60) that stops reading while the waveform history
# is drawn; its modes must come back.
stalled=$(python3 - "$play" "$demo" <<'EOF'
import os, pty, signal, struct, sys, termios, time, fcntl
pid, master = pty.fork()
if pid == 0:
    os.environ["TERM"] = "xterm-256color"
    os.environ["COLORTERM"] = "truecolor"
    os.execv(sys.argv[1], [sys.argv[1], sys.argv[2], "/WAVEFORM", "--video=terminal", "--audio=null",
                           "--terminal-graphics=blocks"])
fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 60, 200, 0, 0))
end = time.time() + 1.5
while time.time() < end:
    try:
        os.read(master, 65536)
    except OSError:
        break
time.sleep(1.5)  # nothing read: the terminal's buffer fills
begin = time.time()
os.kill(pid, signal.SIGTERM)
status = None
while time.time() - begin < 5:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done == pid:
        break
    time.sleep(0.01)
took = int((time.time() - begin) * 1000)
if status is None or done != pid:
    os.kill(pid, signal.SIGKILL)
    print("killed", took, "none")
    sys.exit(0)
lflag = termios.tcgetattr(master)[3]
modes = "cooked" if lflag & termios.ICANON and lflag & termios.ECHO else "raw"
print(os.waitstatus_to_exitcode(status), took, modes)
EOF
)
read -r code took modes <<<"$stalled"
record "a stalled terminal ends on SIGTERM" "$([[ $code == 143 && $modes == cooked ]] && ((took < 1000)); echo $?)" \
  "exit $code after $took ms, terminal $modes"

# A player (behind a wrapper script) that sets raw mode and ignores every signal: the
# starter kills its whole group and gives the terminal its modes back.
cat >"$stall/stubborn" <<'EOF'
#!/bin/sh
stty raw -echo
trap '' TERM INT HUP QUIT
sleep 30
EOF
chmod +x "$stall/stubborn"
cp "$demo" "$stall/TUNE.vyx"
term "$stall" "'$start' --player='$stall/stubborn'"
wait_for 10 shows "filename"
tm send-keys Enter
sleep 1
tty=$(tm display-message -p '#{pane_tty}')
spid=$(starter_pid)
wrapper=$(pgrep -P "$spid" | head -1)
leftover=$([[ -n $wrapper ]] && pgrep -P "$wrapper" | head -1)
kill -TERM "$spid"
wait_for 8 ended
modes=$(stty -a -F "$tty" 2>/dev/null | grep -oE '(^| )-?(icanon|echo)( |$)' | tr -d ' ' | tr '\n' ' ')
left=no
[[ -n $leftover ]] && alive "$leftover" && left=yes
record "vyxstart ends a stubborn player's group" \
  "$([[ $(rc) == 143 && $modes == "icanon echo " && $left == no ]]; echo $?)" \
  "exit $(rc), modes: $modes, its child left: $left"

said=$(timeout 10 "$start" --video=none -- "$stall" 2>&1 </dev/null >/dev/null)
code=$?
record "vyxstart without a terminal says so" "$([[ $code == 1 && $said == "vyxstart needs a terminal" ]]; echo $?)" \
  "exit $code, said '$said'"

# The longest name a file system takes, and a temporary left by a killed render.
long=$stall/$(printf 'n%.0s' {1..251}).wav
touch -d '2 days ago' "$stall/.vyx-a1B2c3.tmp" "$stall/.a1B2c3.tmp"
"$play" "$demo" /NOLOOP --time=1 --video=none --audio=wav:"$long" </dev/null >/dev/null 2>&1
code=$?
[[ $code == 0 && -s $long ]]
record "a WAV render to a name of 255 bytes" $? "exit $code"
[[ ! -e $stall/.vyx-a1B2c3.tmp && -e $stall/.a1B2c3.tmp ]]
record "an old temporary of ours goes, no other file" $? "$(ls -A "$stall" | grep -c tmp) .tmp files left"

# Signals while the sound device settles, and later, through a private sound server
# whose sink has two seconds of silence queued when a stream joins.
if command -v pulseaudio >/dev/null && command -v pactl >/dev/null; then
  pulse=$work/pulse
  mkdir -p "$pulse/home/.config/pulse" "$pulse/run"
  chmod 700 "$pulse/run"
  cat >"$pulse/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse/run/pulse-native
load-module module-null-sink sink_name=rewinding rate=44100 channels=1
set-default-sink rewinding
EOF
  HOME=$pulse/home XDG_RUNTIME_DIR=$pulse/run XDG_CONFIG_HOME=$pulse/home/.config \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no --disallow-exit \
    -F "$pulse/server.pa" </dev/null >"$pulse/log" 2>&1 &
  pulse_pid=$!
  export PULSE_SERVER=unix:$pulse/run/pulse-native
  wait_for 10 pactl info >/dev/null 2>&1
  worst=0
  results_sdl=()
  held_sdl=0
  for delay in 0.3 0.3 1 1.9 3; do
    "$play" "$demo" --video=none --audio=sdl </dev/null >/dev/null 2>&1 &
    signal_after "$delay" $! TERM
    results_sdl+=("${delay}s:${took}ms")
    [[ $code == 143 ]] || held_sdl=1
    ((took > worst)) && worst=$took
  done
  record "SDL audio: SIGTERM at any moment ends at once" "$((held_sdl || worst >= 500))" "${results_sdl[*]}"
  # Before the screen is up: the screen comes once the device has settled.
  term "$stall" "PULSE_SERVER='$PULSE_SERVER' '$play' --audio=sdl '$demo'"
  sleep 0.5
  begin=$(date +%s%N)
  tm send-keys Escape
  wait_for 5 ended
  took=$(ms_since "$begin")
  record "SDL audio: Esc while the device settles" "$([[ $(rc) == 99 ]] && ((took < 1000)); echo $?)" \
    "exit $(rc) after $took ms"
  unset PULSE_SERVER
  kill "$pulse_pid" 2>/dev/null
  wait "$pulse_pid" 2>/dev/null
else
  record "SDL audio: SIGTERM at any moment ends at once" na "no PulseAudio"
  record "SDL audio: Esc while the device settles" na "no PulseAudio"
fi

# ---- Soak --------------------------------------------------------------------------------

section "soak"

term "$work" "'$play' --audio=null '$demo'"
wait_for 10 shows "VYXPLAY"
pid=$(direct_player_pid)
samples=()
for ((t = 0; t <= soak; t += sample)); do
  samples+=("$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null)")
  ((t < soak)) && sleep "$sample"
done
tm send-keys Escape
wait_for 10 ended
first=${samples[1]:-${samples[0]}}
last=${samples[-1]}
[[ -n $first && -n $last ]] && ((last <= first + first / 10 + 1024)) && [[ $(rc) == 99 ]]
record "soak: ${soak} s of play, memory flat" $? "RSS KB every ${sample} s: ${samples[*]}"

printf '\n%-44s %-7s %s\n' check result detail
printf '%s\n' "${results[@]}"
exit $failed
