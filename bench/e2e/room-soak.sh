#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pen detections with the pen off before and after "Adjust to the room": pensim's camera
# photographs a private Xvfb desktop that shows a slide with saturated white, green, yellow
# and cyan areas and green, yellow and white ink strokes, while a white window moves about
# and the slide changes between two such pictures. Brivanta itself runs on that desktop in
# pen mode with a pen of its own (a second pensim, which sees only the pen) and draws ink
# strokes over it the whole time, in each of the 16 palette colours in turn, chosen in the
# toolbar's colour menu. brivanta-room-soak counts the frames in which the pen mode's scan
# finds light at "Threshold" for BEFORE seconds, runs the room exposure (the pen held on the
# middle when it asks), then counts for AFTER seconds. Last it points the screen camera's pen
# at 108 screen points and reports the pointer's error against the true aim.
#
#   [SOAK_DESKTOP=black] bench/e2e/room-soak.sh [BUILD_DIR] [BEFORE_SECONDS] [AFTER_SECONDS] [PENSIM_OPTIONS...]
#
# BUILD_DIR defaults to build/ beside this script's checkout. SOAK_DESKTOP=black runs the same
# on a black desktop (no slide, no window, no ink): the pointing error to compare with. The
# goals: zero detections after the adjustment over 300 s at 30 fps, and a mean pointing error
# within 0.5 px of the black desktop's.
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build}"
before="${2:-10}"
after="${3:-60}"
shift 3 || shift $#
soak="$build/bench/brivanta-room-soak"
pensim="$build/dist/pensim"
[[ -x "$soak" && -x "$pensim" ]] || { echo "no brivanta-room-soak or pensim in $build" >&2; exit 1; }

desktop="${SOAK_DESKTOP:-lit}"
[[ $desktop == lit || $desktop == black ]] || { echo "SOAK_DESKTOP is lit or black" >&2; exit 1; }

source "$here/bench/e2e/setup.sh"
e2e_work room-soak
e2e_display
e2e_window_manager
"$pensim" --lattice "$@" >"$work/lattice.txt"

# Two slides, each with saturated areas and ink strokes in the pen's green and other colours.
slide() {
    convert -size 1024x768 xc:'#202020' \
        -fill white -draw "rectangle 40,40 470,340" -fill '#00ff00' -draw "rectangle 554,40 984,340" \
        -fill yellow -draw "rectangle 40,428 470,728" -fill cyan -draw "rectangle 554,428 984,728" \
        -stroke '#00ff00' -strokewidth 6 -fill none -draw "path 'M 100,380 C 300,300 700,460 920,380'" \
        -stroke yellow -draw "line 480,60 540,700" -stroke white -draw "line 60,400 960,400" \
        "$@"
}
if [[ $desktop == lit ]]; then
    slide "$work/slide1.png"
    slide -flop "$work/slide2.png"
    display -window root "$work/slide1.png" 2>/dev/null || true

    # A white window that moves about the screen.
    xterm -bg white -fg black -geometry 60x20+100+100 -e sleep 100000 &
    pids+=($!)
    sleep 1

    # Brivanta in pen mode on a pen camera of its own, drawing on this desktop. Its ink lies on
    # the root window, over every window, until a window moved over it or a new slide repaints
    # that part of the screen, as ink does on any desktop.
    e2e_sandbox "$build/dist" "Pen Button Mode=0"
    exec {ink_pen}> >(exec "$work/dist/pensim" --output "$fifo" --fps 30 2>"$work/ink-pensim.err")
    pids+=($!)
    echo off >&"$ink_pen"
    e2e_start_brivanta QT_LOGGING_RULES="brivanta.annotation.debug=true"
    sleep 3 # past the start-up check
    toolbar=$(xdotool search --onlyvisible --name '^Draw Toolbar$' | head -n 1)
    read -r tx ty < <(xwininfo -id "$toolbar" | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
    # Clicks the middle of a toolbar button, where the toolbar's log says it is.
    click_button() {
        local bx by bw bh
        read -r bx by bw bh < <(grep -o "toolbar button $1 at [0-9]*,[0-9]* [0-9]*x[0-9]*" "$work/app.err" |
            tail -n 1 | sed 's/.* at \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\)/\1 \2 \3 \4/')
        xdotool mousemove $((tx + bx + bw / 2)) $((ty + by + bh / 2)) click 1
    }
    click_button 1087 # pen mode
    sleep 1
    # The palette colour K (0..15) from the colour menu, chosen with the keyboard.
    choose_colour() {
        click_button 1079
        sleep 0.5
        xdotool key --repeat $(($1 + 1)) --delay 30 Down key Return
        xdotool mousemove 5 760
    }
    # One stroke, a slanted line of 24 frames somewhere on the screen, then the pen off.
    ink_stroke() {
        local n=$1
        echo "move $(( 60 + (n * 131) % 880 )) $(( 60 + (n * 89) % 620 )) \
$(( 60 + (n * 233 + 400) % 880 )) $(( 60 + (n * 157 + 300) % 620 )) 24" >&"$ink_pen"
        echo off >&"$ink_pen"
    }
fi

mkfifo "$work/pen.fifo"
exec {keep}<>"$work/pen.fifo" # held open: pensim's script never sees its end
# Not a pipeline: under pipefail its status would be pensim's, which ends with "the reader
# closed the output" (3) however the soak went.
"$soak" "$work/camera.sock" "$work/pen.fifo" "$before" "$after" 150 "$work/lattice.txt" \
    >"$work/soak.out" 2>"$work/soak.err" \
    < <(exec "$pensim" --see-screen --control "$work/camera.sock" --fps 30 "$@" <"$work/pen.fifo" \
        2>"$work/pensim.err") &
soakpid=$!
pids+=($soakpid)

# The desktop changes while it runs: the window moves every second, the slide every 5 s,
# Brivanta draws a stroke every second and takes the next palette colour every 4 s.
n=0
while kill -0 "$soakpid" 2>/dev/null; do
    n=$((n + 1))
    if [[ $desktop == lit ]]; then
        xdotool search --class xterm windowmove --sync %@ $(( (n * 97) % 600 )) $(( (n * 61) % 400 )) 2>/dev/null || true
        if (( n % 5 == 0 )); then
            display -window root "$work/slide$(( (n / 5) % 2 + 1 )).png" 2>/dev/null || true
        fi
        (( n % 4 == 1 )) && choose_colour $(( (n / 4) % 16 ))
        ink_stroke "$n"
    fi
    sleep 1
done
status=0
wait "$soakpid" || status=$?
cat "$work/soak.out"
if [[ $desktop == lit ]]; then
    kill -0 "$app" 2>/dev/null || echo "warning: Brivanta ended during the soak" >&2
    echo "Brivanta's ink: $(grep -c 'pen menu command' "$work/app.err" || true) colour choices" \
         "($(grep -o 'pen menu command [0-9]*' "$work/app.err" | sort -u | wc -l) distinct colours)"
fi
[[ -s "$work/soak.err" ]] && cat "$work/soak.err" >&2
exec {keep}>&-
exit "$status"
