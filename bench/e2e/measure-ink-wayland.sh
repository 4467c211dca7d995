#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU cost and latency of Brivanta drawing with the pen on a Wayland desktop: a private
# headless sway (scripts/swaysession.sh), Brivanta's windows on its XWayland and its ink on
# the layer surface, a 30 fps pensim camera through a FIFO, pen mode chosen on the toolbar
# with the pen itself, and the pen drawing one long stroke back and forth the whole time.
# Reports what bench/e2e/measure-ink.sh reports on X11, with the same program: Brivanta's
# CPU time per second of video as a percentage of one core, and the latency from a frame's
# arrival at the frame sink to its piece of ink being drawn by the compositor (the pen
# handler's BRIVANTA_TRACE_LATENCY summaries; while tracing, the layer surface waits after
# each piece for the compositor's frame callback, so the piece counts until the compositor
# has put it on the output). A second run without tracing measures the CPU alone, without
# the waits.
#
#   bench/e2e/measure-ink-wayland.sh [DIST_DIR] [SECONDS]
#
# DIST_DIR is the program directory (default: build-e2e/dist beside this script's checkout);
# SECONDS the measured span (default 40). Needs sway, grim and xhost (scripts/install-deps.sh).
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
dist="${1:-$here/build-e2e/dist}"
span="${2:-40}"
fps=30
[[ -x "$dist/Brivanta" && -x "$dist/pensim" ]] || { echo "no Brivanta/pensim in $dist" >&2; exit 1; }

source "$here/bench/e2e/setup.sh"
# shellcheck source=../../scripts/swaysession.sh
source "$here/scripts/swaysession.sh"

e2e_work measure-ink-wayland
start_session_bus || exit 1
start_headless_sway 1024 768 || exit 1
trap 'stop_headless_sway; e2e_cleanup' EXIT
echo "$(sway --version), pixman renderer, headless output 1024 x 768"

e2e_sandbox "$dist" "Pen Button Mode=0" "Camera Pipeline=filesrc location=$work/camera.fifo \
blocksize=$((640 * 480 * 3)) ! capsfilter \
caps=\"video/x-raw,format=BGR,width=640,height=480,framerate=30/1,pixel-aspect-ratio=1/1\""

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

# One run: Brivanta with the given variables, pen mode, the stroke; prints CPU and, when
# tracing, the latency summaries of the measured span.
run() {
    exec {pen_in}> >(exec "$work/dist/pensim" --output "$fifo" --fps "$fps" 2>"$work/pensim.err")
    local pensim=$!
    pids+=($pensim)
    echo off >&"$pen_in"
    e2e_start_brivanta WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_SESSION_TYPE=wayland \
        QT_LOGGING_RULES="brivanta.annotation.debug=true" "$@"
    sleep 3 # past the check
    grep -q "screen surface: a layer-shell surface" "$work/app.err" ||
        { echo "Brivanta did not take the layer surface:" >&2; cat "$work/app.err" >&2; exit 1; }
    # Without a notification area the main dialog shows: put aside, as a user would.
    sway_msg '[title="^Brivanta$"]' move scratchpad >/dev/null || true
    # Pen mode: the toolbar's Pen button, touched with the pen (the pointer is the pen's).
    local toolbar bx by bw bh tx ty
    toolbar=$(xdotool search --onlyvisible --name '^Draw Toolbar$' | head -n 1)
    read -r bx by bw bh < <(grep -o 'toolbar button 1087 at [0-9]*,[0-9]* [0-9]*x[0-9]*' "$work/app.err" |
                            tail -n 1 | sed 's/.* at \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\)/\1 \2 \3 \4/')
    read -r tx ty < <(xwininfo -id "$toolbar" | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
    printf '%s\n' "on $((tx + bx + bw / 2)) $((ty + by + bh / 2))" "hold 4" off "hold 15" >&"$pen_in"
    sleep 1.5
    # One long stroke back and forth, left of the toolbar (sway centres it), about 15 pixels
    # a frame.
    local right=$((tx - 40))
    for _ in $(seq 1 $((span + 60))); do
        echo "move 100 150 $right 600 38" >&"$pen_in"
        echo "move $right 600 100 150 38" >&"$pen_in"
    done
    local window="brivanta.tracking: frame latency to the drawn ink, last"
    sleep 5
    local seen t0 a0 p0 t1 a1 p1
    seen=$(grep -c "$window" "$work/app.err" || true)
    t0=$(date +%s.%N); a0=$(ticks "$app"); p0=$(ticks "$pensim")
    sleep "$span"
    t1=$(date +%s.%N); a1=$(ticks "$app"); p1=$(ticks "$pensim")
    kill -0 "$app" 2>/dev/null || { echo "Brivanta ended during the measurement" >&2; exit 1; }
    grep -q "toolbar command 1087" "$work/app.err" || echo "warning: pen mode was not chosen" >&2
    awk -v t0="$t0" -v t1="$t1" -v a="$((a1 - a0))" -v p="$((p1 - p0))" -v hz="$hz" -v fps="$fps" '
    BEGIN {
        video = t1 - t0
        printf "video: %.1f s at %d fps (the pen drawing)\n", video, fps
        printf "Brivanta CPU: %.2f s = %.1f %% of one core per second of video\n", a / hz, 100 * a / hz / video
        printf "pensim CPU (the camera, for reference): %.1f %% of one core\n", 100 * p / hz / video
    }'
    for _ in $(seq 1 400); do
        [[ $(grep -c "$window" "$work/app.err" || true) -gt $seen ]] && break
        [[ " $* " == *" BRIVANTA_TRACE_LATENCY=1 "* ]] || break
        sleep 0.1
    done
    local latency
    latency=$(grep "$window" "$work/app.err" | tail -n +$((seen + 1)) |
              sed 's/^brivanta.tracking: frame latency to the drawn ink, /latency, /' || true)
    if [[ -n $latency ]]; then
        echo "frame sink to the piece of ink drawn by the compositor (its frame callback):"
        sed 's/^/  /' <<<"$latency"
        echo "of which frame sink to the pen handler:"
        grep "frame latency to the pen handler, last" "$work/app.err" | tail -n +$((seen + 1)) |
            sed 's/^brivanta.tracking: frame latency to the pen handler, /  latency, /'
    fi
    grep -o "layer surface: the compositor holds both buffers.*" "$work/app.err" | sort | uniq -c || true
    exec {pen_in}>&-
    kill "$app" "$pensim" 2>/dev/null || true
    wait "$app" "$pensim" 2>/dev/null || true
}

echo "== with latency tracing (each piece waits for the compositor's frame callback)"
run BRIVANTA_TRACE_LATENCY=1
echo "== without tracing (the CPU alone)"
run
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
