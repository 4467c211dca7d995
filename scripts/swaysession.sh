# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the demo: a headless sway (one output HEADLESS-1, pixman renderer, XWayland on)
# with a runtime folder of its own, for a Wayland desktop without a screen. Exports
# WAYLAND_DISPLAY (the socket's full path), XDG_SESSION_TYPE=wayland, DISPLAY (its
# XWayland) and SWAYSOCK; stop_headless_sway ends sway and everything it started.
# sway refuses to run as root: then it runs as the ordinary user brivanta-sway (made when
# missing), and its XWayland lets root in.
# shellcheck source=xsession.sh
. "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

SWAY_USER=brivanta-sway

start_headless_sway() {
  local width="${1:-1024}" height="${2:-768}"
  start_session_bus || return 1
  if ! command -v sway >/dev/null || ! command -v grim >/dev/null; then
    echo "a sway session needs sway and grim (scripts/install-deps.sh)" >&2
    return 1
  fi
  SWAY_RUNTIME=$(mktemp -d /tmp/brivanta-sway-XXXXXX)
  local as=() home="$HOME"
  if [ "$(id -u)" = 0 ]; then
    id "$SWAY_USER" >/dev/null 2>&1 || useradd --create-home --shell /usr/sbin/nologin "$SWAY_USER"
    chown "$SWAY_USER:" "$SWAY_RUNTIME"
    as=(runuser -u "$SWAY_USER" --)
    home=$(getent passwd "$SWAY_USER" | cut -d: -f6)
  fi
  chmod 700 "$SWAY_RUNTIME"
  cat >"$SWAY_RUNTIME/config" <<CONFIG
output HEADLESS-1 resolution ${width}x${height} position 0 0
xwayland enable
default_border none
exec sh -c 'echo \$DISPLAY > $SWAY_RUNTIME/x-display'
exec xhost +si:localuser:$(id -un)
CONFIG
  chmod 644 "$SWAY_RUNTIME/config"
  # A process group of its own (setsid), ended as one; an environment of its own, so that
  # nothing of the caller's desktop (DISPLAY, WAYLAND_DISPLAY) reaches it.
  setsid "${as[@]}" env -i HOME="$home" PATH="/usr/local/bin:/usr/bin:/bin" \
    XDG_RUNTIME_DIR="$SWAY_RUNTIME" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_HEADLESS_OUTPUTS=1 WLR_RENDERER=pixman \
    dbus-run-session -- sway -c "$SWAY_RUNTIME/config" >"$SWAY_RUNTIME/sway.log" 2>&1 </dev/null &
  SWAY_PID=$!
  local socket="" display=""
  for _ in $(seq 100); do
    socket=$(find "$SWAY_RUNTIME" -maxdepth 1 -type s -name 'wayland-*' | head -n 1)
    SWAYSOCK=$(find "$SWAY_RUNTIME" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n 1)
    display=$(cat "$SWAY_RUNTIME/x-display" 2>/dev/null || true)
    [ -n "$socket" ] && [ -n "$SWAYSOCK" ] && [ -n "$display" ] && break
    sleep 0.1
  done
  if [ -z "$socket" ] || [ -z "$display" ]; then
    echo "sway did not start:" >&2
    cat "$SWAY_RUNTIME/sway.log" >&2
    stop_headless_sway
    return 1
  fi
  export WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland DISPLAY="$display" SWAYSOCK
  # XWayland lets this user in once the configuration's xhost ran.
  for _ in $(seq 100); do
    xwininfo -root >/dev/null 2>&1 && break
    sleep 0.1
  done
  trap 'stop_headless_sway; stop_headless_display' EXIT
  echo "started a headless sway on $WAYLAND_DISPLAY (XWayland $DISPLAY)"
}

stop_headless_sway() {
  if [ -n "${SWAY_PID:-}" ]; then
    kill -TERM -- "-$SWAY_PID" 2>/dev/null || true
    for _ in $(seq 30); do
      kill -0 -- "-$SWAY_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$SWAY_PID" 2>/dev/null || true
    wait "$SWAY_PID" 2>/dev/null || true
    SWAY_PID=""
  fi
  [ -z "${SWAY_RUNTIME:-}" ] || rm -rf "$SWAY_RUNTIME"
  SWAY_RUNTIME=""
}

# swaymsg against the session.
sway_msg() { SWAYSOCK="$SWAYSOCK" swaymsg "$@"; }
