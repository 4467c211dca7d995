#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs Brivanta on the simulated pen: a copy of the
# program directory in build/demo/ whose camera is pensim, with a matching calibration, so
# the pointer follows the pen around the screen; then pen mode, and the pen writes in ink.
# Without an X display it runs on a headless one for half a minute and leaves a screenshot
# with the ink in build/demo.png; on a display it stays until "Brivanta /q".
# BRIVANTA_DEMO_SESSION=sway runs the same on a headless sway instead (a Wayland desktop:
# Brivanta's windows on its XWayland, the ink on a layer surface, the pointer through the
# virtual pointer), and grim takes the screenshot.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# shellcheck source=xsession.sh
. "$root/scripts/xsession.sh"
# shellcheck source=simulated-pen.sh
. "$root/scripts/simulated-pen.sh"
# shellcheck source=swaysession.sh
. "$root/scripts/swaysession.sh"

session="${BRIVANTA_DEMO_SESSION:-x11}"
case "$session" in
  x11 | sway) ;;
  *) echo "BRIVANTA_DEMO_SESSION is x11 (the default) or sway, not \"$session\"" >&2; exit 2 ;;
esac
headless=false
if [ "$session" = sway ]; then
  start_headless_sway 1024 768
  headless=true
elif [ -z "${DISPLAY:-}" ]; then
  start_headless_display
  headless=true
elif [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  # A display without a session bus: one of the demo's own, ended with it, rather than the
  # one a desktop's bus library would start for the program and leave behind.
  start_session_bus
fi
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2] }')
demo="$root/build/demo"
make_simulated_program_dir "$root/build/dist" "$demo" "$width" "$height"

# pensim takes its commands on standard input while it streams: the demo speaks to it
# through a descriptor. The pen stays off for two seconds (the start-up check wants a dark
# camera), then draws a rectangle and a diagonal with the pointer, pausing at each corner.
x0=$((width / 5)); y0=$((height / 5)); x1=$((width * 4 / 5)); y1=$((height * 4 / 5))
pen() { printf '%s\n' "$@" >&"$pen_in"; }

export LANG="${LANG:-en_US.UTF-8}"
exec {pen_in}> >(exec "$demo/pensim" --screen "${width}x${height}" --output "$demo/pen.fifo" \
                 --mkfifo --fps 30 --final-hold 0)
PENSIM_PID=$!
trap 'exec {pen_in}>&-; kill "$PENSIM_PID" 2>/dev/null || true; stop_headless_sway; stop_headless_display' EXIT
pen off "hold 60"
# The toolbar says at debug level where its buttons are; the demo reads that from the log.
QT_LOGGING_RULES="brivanta.annotation.debug=true" "$demo/Brivanta" \
  2> >(tee "$demo/brivanta.log" | grep --line-buffered -v '^brivanta.annotation: toolbar button' >&2) &
app=$!
# sway places a floating window in the middle each time it is shown: a toolbar that sway
# manages goes back to the right edge, where it sits on X11. (sway knows a window by its
# title only once XWayland told it; a toolbar it does not manage places itself.)
toolbar_aside() {
  for _ in $(seq 20); do
    sway_msg '[title="^Draw Toolbar$"]' move position $((width - 80)) $((height / 8)) 2>/dev/null |
      grep -q '"success": true' && break
    sleep 0.1
  done
}
if [ "$session" = sway ]; then
  # sway has no notification area here: the main dialog offers the tray menu's commands in
  # the middle of the screen; the demo puts it aside.
  toolbar_aside
  for _ in $(seq 50); do
    sway_msg '[title="^Brivanta$"]' move scratchpad 2>/dev/null | grep -q '"success": true' && break
    sleep 0.1
  done
fi
pen "move $x0 $y0 $x1 $y0 45" "hold 10" "move $x1 $y0 $x1 $y1 45" "hold 10" \
    "move $x1 $y1 $x0 $y1 45" "hold 10" "move $x0 $y1 $x0 $y0 45" off "hold 15" \
    "move $x0 $y0 $x1 $y1 60" off

for second in 1 2 3 4 5 6; do
  sleep 1
  if [ "$session" = sway ]; then
    # XWayland knows the pointer only over its own windows.
    [ "$second" = 1 ] && echo "the pointer follows the pen through sway's virtual pointer"
  else
    echo "after ${second}s the pointer is at $(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)"
  fi
done

sleep 7 # the rest of the rectangle and the diagonal

# Pen mode from the toolbar's Pen button (1087), pressed with the pointer, then the pen
# writes "OW": a circle and a zigzag, each its own stroke.
toolbar=$(xdotool search --onlyvisible --name '^Draw Toolbar$' 2>/dev/null | head -n 1 || true)
button=$(grep -o 'toolbar button 1087 at [0-9]*,[0-9]* [0-9]*x[0-9]*' "$demo/brivanta.log" | tail -n 1 || true)
if [ -n "$toolbar" ] && [ -n "$button" ]; then
  read -r bx by bw bh < <(sed 's/.* at \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\)/\1 \2 \3 \4/' <<<"$button")
  # xwininfo gives the client area itself (xdotool's geometry is off by the frame here).
  read -r X Y < <(xwininfo -id "$toolbar" | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
  if [ "$session" = sway ]; then
    # XTest reaches XWayland's windows only: the pen touches the button (it is the mouse).
    pen "on $((X + bx + bw / 2)) $((Y + by + bh / 2))" "hold 4" off "hold 10"
    sleep 1.5
    toolbar_aside # pen mode showed it again
  else
    xdotool mousemove $((X + bx + bw / 2)) $((Y + by + bh / 2)) click 1
    sleep 1
  fi
  echo "pen mode: the pen writes"
  cx=$((width * 2 / 5)); cy=$((height / 2)); r=$((height / 6))
  circle=$(awk -v cx="$cx" -v cy="$cy" -v r="$r" 'BEGIN {
    for (i = 0; i <= 48; i++) { a = 6.2831853 * i / 48; printf "on %d %d\n", cx + r * cos(a), cy + r * sin(a) } }')
  pen off "hold 5"
  while read -r line; do pen "$line" "hold 1"; done <<<"$circle"
  pen off "hold 5"
  zx=$((width * 3 / 5)); zy=$((height * 2 / 5)); step=$((width / 30)); rise=$((height / 5))
  pen "move $zx $zy $((zx + step)) $((zy + rise)) 12" "move $((zx + step)) $((zy + rise)) $((zx + 2 * step)) $zy 12" \
      "move $((zx + 2 * step)) $zy $((zx + 3 * step)) $((zy + rise)) 12" \
      "move $((zx + 3 * step)) $((zy + rise)) $((zx + 4 * step)) $zy 12" off "hold 5"
  sleep 8 # pensim plays the strokes in real time: about six seconds
else
  echo "no toolbar window found: the demo shows the pointer only"
fi
if ! $headless; then
  echo "Brivanta runs on the simulated pen; end it with: $demo/Brivanta /q"
  echo "(in pen mode the screen stands still under the ink: the toolbar's Mouse button gives the live desktop back)"
  wait "$app" || true
  exit 0
fi
if [ "$session" = sway ]; then
  grim "$root/build/demo.png" && echo "screenshot: build/demo.png"
else
  import -window root "$root/build/demo.png" && echo "screenshot: build/demo.png"
fi
# Ask the running instance to exit and confirm.
"$demo/Brivanta" /q || true
for _ in 1 2 3 4 5; do
  kill -0 "$app" 2>/dev/null || break
  if [ "$session" = sway ]; then
    # sway gives the question the focus once it shows.
    sleep 1
    xdotool key Return 2>/dev/null || true
  else
    xdotool search --onlyvisible --name '^Brivanta$' windowactivate --sync key Return 2>/dev/null || true
    sleep 1
  fi
done
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "demo finished"
