# Sourced: start_xvfb picks a free display (from $XVFB_FIRST, default 90, by lock file), starts Xvfb
# there and exports DISPLAY; stop_xvfb stops the one it started, by its PID.
XVFB_PID=""
start_xvfb() {
  local n=${XVFB_FIRST:-90} lock pid
  while [ "$n" -lt 200 ]; do
    lock=/tmp/.X$n-lock
    if [ -e "$lock" ]; then
      pid=$(tr -d ' ' <"$lock" 2>/dev/null)
      # A lock left by a dead server can go; a live one's display is taken.
      if [ -n "$pid" ] && [ ! -d "/proc/$pid" ]; then rm -f "$lock" "/tmp/.X11-unix/X$n"; else n=$((n + 1)); continue; fi
    fi
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$XVFB_PID" 2>/dev/null; then
      export DISPLAY=":$n"
      return 0
    fi
    XVFB_PID=""
    n=$((n + 1))
  done
  echo "xvfb: no free display" >&2
  return 1
}
stop_xvfb() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
  fi
}
