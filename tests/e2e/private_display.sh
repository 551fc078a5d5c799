# Sourced by the tests that need an X display of their own.
#
#   start_private_display GEOMETRY WORK_DIR
#
# Starts Xvfb on a display number it picks itself (it writes it to WORK_DIR/display),
# sets server_pid and exports DISPLAY; prints the server's log and fails when no display
# came up within 10 s.
start_private_display() {
  local geometry=$1 work=$2
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$work/display" >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    if [ -s "$work/display" ]; then break; fi
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then echo "Xvfb did not start:"; cat "$work/server.log"; return 1; fi
  export DISPLAY=:$(head -n 1 "$work/display")
}
