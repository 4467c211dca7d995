#!/usr/bin/env bash
# Installs what is missing, builds, and runs Brivanta on the simulated pen: a copy of the
# program directory in build/demo/ whose camera is pensim, with a matching calibration, so
# the pointer follows the pen around the screen. Without an X display it runs on a headless
# one for a few seconds and leaves a screenshot in build/demo.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# shellcheck source=xsession.sh
. "$root/scripts/xsession.sh"
# shellcheck source=simulated-pen.sh
. "$root/scripts/simulated-pen.sh"

headless=false
if [ -z "${DISPLAY:-}" ]; then
  start_headless_display
  headless=true
fi
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2] }')
demo="$root/build/demo"
make_simulated_program_dir "$root/build/dist" "$demo" "$width" "$height"

# The pen stays off for two seconds (the start-up check wants a dark camera), then draws
# a rectangle and a diagonal, pausing at each corner.
script="$demo/pen-script.txt"
x0=$((width / 5)); y0=$((height / 5)); x1=$((width * 4 / 5)); y1=$((height * 4 / 5))
cat >"$script" <<SCRIPT
off
hold 60
move $x0 $y0 $x1 $y0 45
hold 10
move $x1 $y0 $x1 $y1 45
hold 10
move $x1 $y1 $x0 $y1 45
hold 10
move $x0 $y1 $x0 $y0 45
off
hold 15
move $x0 $y0 $x1 $y1 60
off
hold 30
SCRIPT

export LANG="${LANG:-en_US.UTF-8}"
start_simulated_pen "$demo" "$width" "$height" "$script"
trap 'kill "$PENSIM_PID" 2>/dev/null || true; stop_headless_display' EXIT
"$demo/Brivanta" &
app=$!

if ! $headless; then
  echo "Brivanta runs on the simulated pen; end it with: $demo/Brivanta /q"
  wait "$app" || true
  exit 0
fi

for second in 1 2 3 4 5 6; do
  sleep 1
  echo "after ${second}s the pointer is at $(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)"
done
import -window root "$root/build/demo.png" && echo "screenshot: build/demo.png"
# Ask the running instance to exit and confirm.
"$demo/Brivanta" /q || true
for _ in 1 2 3 4 5; do
  kill -0 "$app" 2>/dev/null || break
  xdotool search --onlyvisible --name '^Brivanta$' windowactivate --sync key Return 2>/dev/null || true
  sleep 1
done
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "demo finished"
