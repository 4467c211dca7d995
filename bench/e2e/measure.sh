#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU cost of Brivanta tracking a moving pen: a private Xvfb, a 30 fps pensim camera through a
# FIFO, the pen moving across the screen the whole time. Reports the CPU time (user + system)
# of the Brivanta process per second of video, as a percentage of one core, and the latency
# from a frame's arrival at the frame sink to the mouse injector call that it causes (the
# BRIVANTA_TRACE_LATENCY summaries, one per 300 frames, over the same frames as the CPU time).
#
#   bench/e2e/measure.sh [DIST_DIR] [SECONDS]
#
# DIST_DIR is the program directory of a build (default: build-e2e/dist beside this script's
# checkout); SECONDS is the measured span (default 10). Needs Xvfb; nothing else runs on the
# display.
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
dist="${1:-$here/build-e2e/dist}"
span="${2:-10}"
fps=30
[[ -x "$dist/Brivanta" && -x "$dist/pensim" ]] || { echo "no Brivanta/pensim in $dist" >&2; exit 1; }

source "$here/bench/e2e/setup.sh"
e2e_work measure
e2e_display
# A sandboxed program directory whose camera is the FIFO and whose calibration is perfect.
e2e_sandbox "$dist"

# Pen off while the start-up check looks, then back and forth across the screen.
{
    echo off
    echo "hold $((fps * 3))"
    for _ in $(seq 1 $((span + 20))); do
        echo "move 100 100 900 650 $fps"
        echo "move 900 650 100 100 $fps"
    done
} >"$work/pen.txt"
"$dist/pensim" --output "$fifo" --fps "$fps" --script "$work/pen.txt" 2>"$work/pensim.err" &
pensim=$!
pids+=($pensim)

e2e_start_brivanta BRIVANTA_TRACE_LATENCY=1
if grep -q "brivanta.ui:" "$work/app.err"; then
    echo "a message box appeared:" >&2
    grep "brivanta.ui:" "$work/app.err" >&2
    exit 1
fi
sleep 3 # past the check; the pen is moving now

# The measured span starts as a latency summary ends, so that the next summaries cover the
# measured frames. One summary per 300 traced frames (one frame, one sample while the pen moves).
window="brivanta.tracking: frame latency to the injector, last"
summaries() { grep -c "$window" "$work/app.err" || true; }
seen=$(summaries)
for _ in $(seq 1 $((300 * 20 / fps + 100))); do
    [[ $(summaries) -gt $seen ]] && break
    sleep 0.05
done
[[ $(summaries) -gt $seen ]] || echo "warning: no latency summary before the measurement" >&2
seen=$(summaries)

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
t0=$(date +%s.%N)
a0=$(ticks "$app")
p0=$(ticks "$pensim")
# The pointer is sampled once a second: a pen that drives nothing would measure an idle program.
positions=()
for _ in $(seq 1 "$span"); do
    sleep 1
    positions+=("$(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)")
done
t1=$(date +%s.%N)
a1=$(ticks "$app")
p1=$(ticks "$pensim")
kill -0 "$app" 2>/dev/null || { echo "Brivanta ended during the measurement" >&2; exit 1; }
# The summaries of the measured frames: the last one ends about when the span does.
want=$(( (span * fps + 299) / 300 ))
for _ in $(seq 1 $((300 * 20 / fps + 100))); do
    [[ $(summaries) -ge $((seen + want)) ]] && break
    sleep 0.05
done
distinct=$(printf '%s\n' "${positions[@]}" | sort -u | wc -l)
echo "pointer: $distinct distinct positions in ${#positions[@]} samples (${positions[0]} ... ${positions[-1]})"
[[ $distinct -gt 1 ]] || echo "warning: the pointer did not follow the pen" >&2

awk -v t0="$t0" -v t1="$t1" -v a="$((a1 - a0))" -v p="$((p1 - p0))" -v hz="$hz" -v fps="$fps" '
BEGIN {
    video = t1 - t0
    printf "video: %.1f s at %d fps (moving pen)\n", video, fps
    printf "Brivanta CPU: %.2f s = %.1f %% of one core per second of video\n", a / hz, 100 * a / hz / video
    printf "pensim CPU (the camera, for reference): %.1f %% of one core\n", 100 * p / hz / video
}'
latency=$(grep "$window" "$work/app.err" | tail -n +$((seen + 1)) | head -n "$want" |
          sed 's/^brivanta.tracking: frame latency to the injector, /latency, /')
if [[ -n $latency ]]; then
    echo "frame sink to injector call:"
    sed 's/^/  /' <<<"$latency"
else
    echo "warning: no latency summary for the measured frames" >&2
fi
