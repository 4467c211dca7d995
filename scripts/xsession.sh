# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the demo and test scripts: when there is no X display, starts Xvfb with openbox
# and a tray host on a free display, with a D-Bus session bus of its own, exports DISPLAY and
# DBUS_SESSION_BUS_ADDRESS, and stops them on exit. Everything started from the script after
# that carries the session's mark (BRIVANTA_SESSION in its environment): whatever of it still
# runs when the session stops is reported and ended, and the script fails.
start_headless_display() {
  local size="${1:-1024x768x24}"
  local fd_file
  xsession_mark
  start_session_bus || return 1
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  XSESSION_PIDS+=($!)
  for _ in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  local num
  num=$(tr -d '\n' <"$fd_file")
  rm -f "$fd_file"
  [ -n "$num" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$num"
  # The desktop's own texts (window titles, the tray host) in DejaVu Sans alone, as the tests'
  # programs have them: other fonts installed on the machine would change the height of every
  # title bar, and with it where the windows lie.
  XSESSION_FONTS=$(mktemp /tmp/brivanta-session-fonts-XXXXXX)
  cat >"$XSESSION_FONTS" <<'FONTS'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <match target="pattern">
    <edit name="family" mode="prepend_first" binding="strong"><string>DejaVu Sans</string></edit>
  </match>
</fontconfig>
FONTS
  FONTCONFIG_FILE="$XSESSION_FONTS" openbox --sm-disable >/dev/null 2>&1 &
  XSESSION_PIDS+=($!)
  FONTCONFIG_FILE="$XSESSION_FONTS" trayer --edge top --align right --widthtype pixel --width 200 \
         --heighttype pixel --height 24 --SetDockType false --transparent false >/dev/null 2>&1 &
  XSESSION_PIDS+=($!)
  # The window manager must own the screen before the first window appears.
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  trap stop_headless_display EXIT
  echo "started a headless display on $DISPLAY"
}

# Marks what the script starts from now on, once.
xsession_mark() {
  [ -n "${XSESSION_MARK:-}" ] && return 0
  XSESSION_MARK="$$-$RANDOM$RANDOM-$(date +%s%N)"
  export BRIVANTA_SESSION="$XSESSION_MARK"
}

# A session bus of the script's own, exported as DBUS_SESSION_BUS_ADDRESS, in a process group
# of its own that the services it starts join; stop_headless_display ends them all. A program
# without a bus address would have a desktop's bus library start a bus for it (dbus-launch)
# that outlives the session; the user's own bus is not the tests' either.
start_session_bus() {
  xsession_mark
  [ -z "${XSESSION_BUS_PID:-}" ] || return 0
  XSESSION_BUS_DIR=$(mktemp -d /tmp/brivanta-bus-XXXXXX)
  setsid dbus-daemon --session --nofork --nopidfile --address="unix:dir=$XSESSION_BUS_DIR" \
    --print-address=3 --print-pid=4 3>"$XSESSION_BUS_DIR/address" 4>"$XSESSION_BUS_DIR/pid" \
    </dev/null >/dev/null 2>&1 &
  local address=""
  for _ in $(seq 100); do
    address=$(head -n 1 "$XSESSION_BUS_DIR/address" 2>/dev/null || true)
    [ -n "$address" ] && [ -s "$XSESSION_BUS_DIR/pid" ] && break
    sleep 0.1
  done
  XSESSION_BUS_PID=$(head -n 1 "$XSESSION_BUS_DIR/pid" 2>/dev/null || true)
  if [ -z "$address" ] || [ -z "$XSESSION_BUS_PID" ]; then
    echo "the session bus did not start (dbus-daemon)" >&2
    XSESSION_BUS_PID=""
    return 1
  fi
  export DBUS_SESSION_BUS_ADDRESS="$address"
}

stop_session_bus() {
  [ -n "${XSESSION_BUS_PID:-}" ] || return 0
  kill -TERM -- "-$XSESSION_BUS_PID" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 -- "-$XSESSION_BUS_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$XSESSION_BUS_PID" 2>/dev/null || true
  rm -rf "$XSESSION_BUS_DIR"
  XSESSION_BUS_PID=""
}

# The processes that carry the session's mark, but for this shell.
xsession_marked() {
  [ -n "${XSESSION_MARK:-}" ] || return 0
  local file pid
  for file in $(grep -l -z -x -F "BRIVANTA_SESSION=$XSESSION_MARK" /proc/[0-9]*/environ 2>/dev/null || true); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" != "$$" ] && [ "$pid" != "$BASHPID" ] && [ -e "/proc/$pid" ] || continue
    # Not a zombie: that one has ended and waits for its parent.
    [ "$(cut -d ' ' -f 3 "/proc/$pid/stat" 2>/dev/null || echo Z)" != Z ] || continue
    echo "$pid"
  done
}

# Ends what start_headless_display and start_session_bus started, then checks that nothing
# else started from the script runs any more: what does is reported and ended, and the script
# ends with status 1.
stop_headless_display() {
  for pid in "${XSESSION_PIDS[@]:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  XSESSION_PIDS=()
  stop_session_bus
  [ -z "${XSESSION_FONTS:-}" ] || rm -f "$XSESSION_FONTS"
  [ -n "${XSESSION_MARK:-}" ] || return 0
  local left=""
  for _ in $(seq 50); do
    left=$(xsession_marked)
    [ -z "$left" ] && break
    sleep 0.1
  done
  [ -n "$left" ] || return 0
  echo "left running after the session:" >&2
  for pid in $left; do
    echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true)" >&2
    kill -KILL "$pid" 2>/dev/null || true
  done
  exit 1
}
