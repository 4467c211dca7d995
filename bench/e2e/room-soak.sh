#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pen detections with the pen off before and after "Adjust to the room": pensim's camera
# photographs a private Xvfb desktop that shows a slide with saturated white, green, yellow
# and cyan areas and green, yellow and white ink strokes, while a white window moves about
# and the slide changes between two such pictures. brivanta-room-soak counts the frames in
# which the pen mode's scan finds light at "Threshold" for BEFORE seconds, runs the room
# exposure (the pen held on the middle when it asks), then counts for AFTER seconds.
#
#   bench/e2e/room-soak.sh [BUILD_DIR] [BEFORE_SECONDS] [AFTER_SECONDS] [PENSIM_OPTIONS...]
#
# BUILD_DIR defaults to build/ beside this script's checkout. The goal: zero detections
# after the adjustment over 300 s at 30 fps.
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build}"
before="${2:-10}"
after="${3:-60}"
shift 3 || shift $#
soak="$build/bench/brivanta-room-soak"
pensim="$build/dist/pensim"
[[ -x "$soak" && -x "$pensim" ]] || { echo "no brivanta-room-soak or pensim in $build" >&2; exit 1; }

source "$here/bench/e2e/setup.sh"
e2e_work room-soak
e2e_display
e2e_window_manager

# Two slides, each with saturated areas and ink strokes in the pen's green and other colours.
slide() {
    convert -size 1024x768 xc:'#202020' \
        -fill white -draw "rectangle 40,40 470,340" -fill '#00ff00' -draw "rectangle 554,40 984,340" \
        -fill yellow -draw "rectangle 40,428 470,728" -fill cyan -draw "rectangle 554,428 984,728" \
        -stroke '#00ff00' -strokewidth 6 -fill none -draw "path 'M 100,380 C 300,300 700,460 920,380'" \
        -stroke yellow -draw "line 480,60 540,700" -stroke white -draw "line 60,400 960,400" \
        "$@"
}
slide "$work/slide1.png"
slide -flop "$work/slide2.png"
display -window root "$work/slide1.png" 2>/dev/null || true

# A white window that moves about the screen.
xterm -bg white -fg black -geometry 60x20+100+100 -e sleep 100000 &
pids+=($!)
sleep 1

mkfifo "$work/pen.fifo"
exec {keep}<>"$work/pen.fifo" # held open: pensim's script never sees its end
"$pensim" --see-screen --control "$work/camera.sock" --fps 30 "$@" <"$work/pen.fifo" 2>"$work/pensim.err" |
    "$soak" "$work/camera.sock" "$work/pen.fifo" "$before" "$after" >"$work/soak.out" 2>"$work/soak.err" &
soakpid=$!
pids+=($soakpid)

# The desktop changes while it runs: the window moves every second, the slide every 5 s.
n=0
while kill -0 "$soakpid" 2>/dev/null; do
    n=$((n + 1))
    xdotool search --class xterm windowmove --sync %@ $(( (n * 97) % 600 )) $(( (n * 61) % 400 )) 2>/dev/null || true
    if (( n % 5 == 0 )); then
        display -window root "$work/slide$(( (n / 5) % 2 + 1 )).png" 2>/dev/null || true
    fi
    sleep 1
done
status=0
wait "$soakpid" || status=$?
cat "$work/soak.out"
[[ -s "$work/soak.err" ]] && cat "$work/soak.err" >&2
exec {keep}>&-
exit "$status"
