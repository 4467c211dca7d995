# Sourced by the demo and test scripts: when there is no X display, starts Xvfb with openbox
# and a tray host on a free display, exports DISPLAY, and stops them on exit.
start_headless_display() {
  local size="${1:-1024x768x24}"
  local fd_file
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  XSESSION_PIDS=($!)
  for _ in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  local num
  num=$(tr -d '\n' <"$fd_file")
  rm -f "$fd_file"
  [ -n "$num" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$num"
  openbox --sm-disable >/dev/null 2>&1 &
  XSESSION_PIDS+=($!)
  trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 24 \
         --SetDockType false --transparent false >/dev/null 2>&1 &
  XSESSION_PIDS+=($!)
  # The window manager must own the screen before the first window appears.
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  trap stop_headless_display EXIT
  echo "started a headless display on $DISPLAY"
}

stop_headless_display() {
  for pid in "${XSESSION_PIDS[@]:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
}
