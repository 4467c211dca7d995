#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU cost and latency of Brivanta drawing with the pen: a private Xvfb, a 30 fps pensim camera
# through a FIFO, pen mode chosen on the toolbar, and the pen drawing one long stroke back and
# forth across the screen the whole time. Reports Brivanta's CPU time (user + system) per
# second of video as a percentage of one core, and the latency from a frame's arrival at the
# frame sink to its piece of ink being on the X server (the pen handler's
# BRIVANTA_TRACE_LATENCY summaries, one per 300 drawn pieces), with the parts of it up to the
# frame being in the ring and up to the pen handler taking the frame.
#
#   [XVFB_RTPRIO=N] bench/e2e/measure-ink.sh [DIST_DIR] [SECONDS]
#
# DIST_DIR is the program directory of a Release build (default: build-e2e/dist beside this
# script's checkout); SECONDS is the measured span (default 40: a piece is drawn every third
# accepted point, so a summary of 300 pieces takes about 30 seconds). Needs Xvfb and xdotool.
# XVFB_RTPRIO runs the private Xvfb at that round-robin real-time priority (below the pen
# worker's 5, which it gets where it may): the rest of the latency after the handler is the
# server's, and on a loaded machine its tail is the X server waiting for a processor.
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
dist="${1:-$here/build-e2e/dist}"
span="${2:-40}"
fps=30
[[ -x "$dist/Brivanta" && -x "$dist/pensim" ]] || { echo "no Brivanta/pensim in $dist" >&2; exit 1; }

source "$here/bench/e2e/setup.sh"
e2e_work measure-ink
e2e_display
[[ -z ${XVFB_RTPRIO:-} ]] || chrt -a -r -p "$XVFB_RTPRIO" "${pids[0]}" >/dev/null

# A sandboxed program directory: the FIFO camera, a perfect calibration, ink straight on the
# desktop (no frozen canvas). The camera hands over each whole frame as filesrc read it, with
# its format as caps: rawvideoparse would copy every frame into a new buffer of its own, and
# with large blocks mapped on their own (ReturnLargeBlocksWhenFreed) each such buffer costs a
# page fault per page, about 3 % of a core at 30 fps inside Brivanta's process that a real
# camera, whose frames come from a pool, never costs.
e2e_sandbox "$dist" "Pen Button Mode=0" "Camera Pipeline=filesrc location=$work/camera.fifo \
blocksize=$((640 * 480 * 3)) ! capsfilter \
caps=\"video/x-raw,format=BGR,width=640,height=480,framerate=30/1,pixel-aspect-ratio=1/1\""

# The pen takes its commands while it streams: off for the start-up check, then on the go.
exec {pen_in}> >(exec "$work/dist/pensim" --output "$fifo" --fps "$fps" 2>"$work/pensim.err")
pensim=$!
pids+=($pensim)
echo off >&"$pen_in"

e2e_start_brivanta BRIVANTA_TRACE_LATENCY=1 QT_LOGGING_RULES="brivanta.annotation.debug=true"
sleep 3 # past the check

# Pen mode: the toolbar's Pen button, pressed with the pointer where the toolbar says it is.
toolbar=$(xdotool search --onlyvisible --name '^Draw Toolbar$' | head -n 1)
read -r bx by bw bh < <(grep -o 'toolbar button 1087 at [0-9]*,[0-9]* [0-9]*x[0-9]*' "$work/app.err" |
                        tail -n 1 | sed 's/.* at \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\)/\1 \2 \3 \4/')
read -r tx ty < <(xwininfo -id "$toolbar" | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
xdotool mousemove $((tx + bx + bw / 2)) $((ty + by + bh / 2)) click 1
sleep 1
xdotool mousemove 5 760

# One long stroke, back and forth along a slanted path, about 20 pixels a frame.
for _ in $(seq 1 $((span + 60))); do
    echo "move 100 150 700 600 38" >&"$pen_in"
    echo "move 700 600 100 150 38" >&"$pen_in"
done

window="brivanta.tracking: frame latency to the drawn ink, last"
summaries() { grep -c "$window" "$work/app.err" || true; }
sleep 5
seen=$(summaries)

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
t0=$(date +%s.%N)
a0=$(ticks "$app")
p0=$(ticks "$pensim")
sleep "$span"
t1=$(date +%s.%N)
a1=$(ticks "$app")
p1=$(ticks "$pensim")
kill -0 "$app" 2>/dev/null || { echo "Brivanta ended during the measurement" >&2; exit 1; }
for _ in $(seq 1 400); do
    [[ $(summaries) -gt $seen ]] && break
    sleep 0.1
done
awk -v t0="$t0" -v t1="$t1" -v a="$((a1 - a0))" -v p="$((p1 - p0))" -v hz="$hz" -v fps="$fps" '
BEGIN {
    video = t1 - t0
    printf "video: %.1f s at %d fps (the pen drawing)\n", video, fps
    printf "Brivanta CPU: %.2f s = %.1f %% of one core per second of video\n", a / hz, 100 * a / hz / video
    printf "pensim CPU (the camera, for reference): %.1f %% of one core\n", 100 * p / hz / video
}'
# The machine is shared: what else ran, and what the pen worker's scheduling came to.
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "Xvfb: $(chrt -p "${pids[0]}" | sed -n 's/.*current scheduling policy: //p' | head -n 1)," \
     "priority $(chrt -p "${pids[0]}" | sed -n 's/.*current scheduling priority: //p' | head -n 1)"
grep -o "the pen worker [^(]*" "$work/app.err" | head -n 1 || true
grep -o "capture graph runs: .*" "$work/app.err" | head -n 1 || true
latency=$(grep "$window" "$work/app.err" | tail -n +$((seen + 1)) |
          sed 's/^brivanta.tracking: frame latency to the drawn ink, /latency, /')
if [[ -n $latency ]]; then
    echo "frame sink to the piece of ink on the server:"
    sed 's/^/  /' <<<"$latency"
    # The same frames up to the pen handler taking them (the rest is the handler's scan, the
    # mapping and the drawing on the server).
    echo "of which frame sink to the pen handler:"
    grep "frame latency to the pen handler, last" "$work/app.err" | tail -n +$((seen + 1)) |
        sed 's/^brivanta.tracking: frame latency to the pen handler, /  latency, /'
    # ... split at the frame being in the ring (the frame sink's copy done): the rest is the
    # pen worker waking up.
    echo "of which frame sink to the frame in the ring:"
    grep "frame latency to the ring, last" "$work/app.err" | tail -n +$((seen + 1)) |
        sed 's/^brivanta.tracking: frame latency to the ring, /  latency, /'
else
    echo "warning: no latency summary for the measured span" >&2
    grep -c "frame latency" "$work/app.err" >&2 || true
fi
