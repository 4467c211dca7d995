#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU cost and latency of Brivanta tracking a moving pen seen by a 60 fps camera in the formats
# real webcams deliver: a private Xvfb, pensim's frames encoded as a camera would send them,
# the pen moving across the screen the whole time. For each format it reports Brivanta's CPU
# time (user + system) per second of video as a percentage of one core, the frames that
# reached the locator per second, and the latency from a frame's arrival at the frame sink
# (after the decoding and the conversion) to the mouse injector call that it causes (the
# BRIVANTA_TRACE_LATENCY summaries, one per 300 frames, over the same frames as the CPU time).
#
#   [PENSIM_NOISE=SIGMA] [E2E_PERF=FILE] bench/e2e/measure-camera.sh [DIST_DIR] [SECONDS] [FORMAT ...]
#
# FORMAT is one of
#   bgr    pensim's frames as they are
#   yuyv   encoded to YUY2
#   mjpeg  encoded to JPEG (4:2:2 from YUY2, as webcams send it)
# (default: all three, one after the other, each in a session of its own). DIST_DIR is the
# program directory of a Release build (default: build-e2e/dist beside this script's
# checkout); SECONDS is the measured span (default 20). PENSIM_NOISE is the sensor noise of
# the simulated camera in levels (default 3: a noiseless flat picture would make JPEG frames
# of a few kilobytes that decode far faster than a real camera's). E2E_PERF records Brivanta's
# process with `perf record -g` into FILE over the measured span (one format at a time);
# E2E_GST_DEBUG is given to Brivanta as GST_DEBUG.
#
# The encoder runs in a gst-launch-1.0 process of its own between pensim and Brivanta, so that
# Brivanta's process does what it does with a real camera and nothing more: it takes whole
# frames in the camera's format with their caps and decodes or converts them in its own
# pipeline, the same elements as behind a V4L2 camera in that mode. The frames cross in
# shared memory (shmsink, shmsrc): each arrives as a buffer over memory that is mapped once
# and used again, as v4l2src hands out the driver's mmap buffers. A FIFO read by filesrc
# would give every frame a freshly allocated buffer whose pages fault in one by one (more
# than half of Brivanta's CPU for YUYV), which a V4L2 camera never costs. The encoder's and
# pensim's CPU are shown apart, for reference.
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
dist="${1:-$here/build-e2e/dist}"
span="${2:-20}"
shift $(($# > 2 ? 2 : $#))
formats=("$@")
[[ ${#formats[@]} -gt 0 ]] || formats=(bgr yuyv mjpeg)
fps=60
noise="${PENSIM_NOISE:-3}"
[[ -x "$dist/Brivanta" && -x "$dist/pensim" ]] || { echo "no Brivanta/pensim in $dist" >&2; exit 1; }

if [[ ${#formats[@]} -gt 1 ]]; then
    failed=0
    for format in "${formats[@]}"; do
        "$0" "$dist" "$span" "$format" || failed=1
    done
    exit "$failed"
fi
format="${formats[0]}"
mode="width=640,height=480,framerate=$fps/1,pixel-aspect-ratio=1/1"
case "$format" in
bgr | yuyv | mjpeg) ;;
*) echo "unknown format $format (bgr, yuyv or mjpeg)" >&2; exit 1 ;;
esac
echo "== $format, $fps fps, $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"

source "$here/bench/e2e/setup.sh"
e2e_work "measure-$format"
e2e_display
# Brivanta's camera is the shared memory that the encoder writes.
shm="$work/camera.shm"
case "$format" in
bgr) caps="video/x-raw,format=BGR,$mode" ;;
yuyv) caps="video/x-raw,format=YUY2,$mode" ;;
mjpeg) caps="image/jpeg,$mode" ;;
esac
source="shmsrc socket-path=$shm is-live=true do-timestamp=true ! capsfilter caps=\"$caps\""
e2e_sandbox "$dist" "Camera Pipeline=$source"

# Pen off while the start-up check looks, then back and forth across the screen.
{
    echo off
    echo "hold $((fps * 3))"
    for _ in $(seq 1 $((span + 30))); do
        echo "move 100 100 900 650 $fps"
        echo "move 900 650 100 100 $fps"
    done
} >"$work/pen.txt"
pensim_out="$work/pensim.fifo"
mkfifo "$pensim_out"
case "$format" in
bgr) encode=(identity) ;;
yuyv) encode=(videoconvert ! "video/x-raw,format=YUY2") ;;
mjpeg) encode=(videoconvert ! "video/x-raw,format=YUY2" ! jpegenc) ;;
esac
gst-launch-1.0 -q filesrc location="$pensim_out" blocksize=$((640 * 480 * 3)) ! \
    "video/x-raw,format=BGR,$mode" ! "${encode[@]}" ! \
    shmsink socket-path="$shm" shm-size=$((64 * 1024 * 1024)) wait-for-connection=true sync=false \
    2>"$work/encoder.err" &
encoder=$!
pids+=($encoder)
"$dist/pensim" --output "$pensim_out" --fps "$fps" --noise "$noise" --script "$work/pen.txt" \
    2>"$work/pensim.err" &
pensim=$!
pids+=($pensim)

for _ in $(seq 1 100); do [[ -S $shm ]] && break; sleep 0.05; done
[[ -S $shm ]] || { echo "the encoder made no $shm" >&2; cat "$work/encoder.err" >&2; exit 1; }
e2e_start_brivanta BRIVANTA_TRACE_LATENCY=1 ${E2E_GST_DEBUG:+GST_DEBUG=$E2E_GST_DEBUG}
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

ticks() { [[ -n $1 ]] && awk '{print $14 + $15}' "/proc/$1/stat" || echo 0; }
hz=$(getconf CLK_TCK)
t0=$(date +%s.%N)
a0=$(ticks "$app")
p0=$(ticks "$pensim")
e0=$(ticks "$encoder")
# The summaries' arrival times give the rate of the frames that reached the locator.
(
    have=$seen
    while :; do
        now=$(summaries)
        [[ $now -gt $have ]] && echo "$now $(date +%s.%N)"
        have=$now
        sleep 0.02
    done
) >"$work/stamps" &
poller=$!
pids+=($poller)
if [[ -n ${E2E_PERF:-} ]]; then
    perf record -g -o "$E2E_PERF" -p "$app" -- sleep "$span" 2>"$work/perf.err" &
    pids+=($!)
fi
# The pointer is sampled once a second: a pen that drives nothing would measure an idle program.
positions=()
for _ in $(seq 1 "$span"); do
    sleep 1
    positions+=("$(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)")
done
t1=$(date +%s.%N)
a1=$(ticks "$app")
p1=$(ticks "$pensim")
e1=$(ticks "$encoder")
kill -0 "$app" 2>/dev/null || { echo "Brivanta ended during the measurement" >&2; exit 1; }
# The summaries of the measured frames: the last one ends about when the span does.
want=$(( (span * fps + 299) / 300 ))
for _ in $(seq 1 $((300 * 20 / fps + 100))); do
    [[ $(summaries) -ge $((seen + want)) ]] && break
    sleep 0.05
done
kill "$poller" 2>/dev/null || true
distinct=$(printf '%s\n' "${positions[@]}" | sort -u | wc -l)
echo "pointer: $distinct distinct positions in ${#positions[@]} samples (${positions[0]} ... ${positions[-1]})"
[[ $distinct -gt 1 ]] || echo "warning: the pointer did not follow the pen" >&2

awk -v t0="$t0" -v t1="$t1" -v a="$((a1 - a0))" -v p="$((p1 - p0))" -v e="$((e1 - e0))" \
    -v hz="$hz" -v fps="$fps" -v enc="$encoder" '
BEGIN {
    video = t1 - t0
    printf "video: %.1f s at %d fps (moving pen)\n", video, fps
    printf "Brivanta CPU: %.2f s = %.1f %% of one core per second of video\n", a / hz, 100 * a / hz / video
    if (enc != "")
        printf "encoder CPU (the camera side, for reference): %.1f %% of one core\n", 100 * e / hz / video
    printf "pensim CPU (the camera, for reference): %.1f %% of one core\n", 100 * p / hz / video
}'
if [[ $(wc -l <"$work/stamps") -ge 2 ]]; then
    awk '
        NR == 1 { n0 = $1; s0 = $2 } { n = $1; s = $2 }
        END { printf "frames at the locator: %.1f per second (%d summaries of 300)\n", 300 * (n - n0) / (s - s0), n - n0 }' "$work/stamps"
    # On a loaded machine the camera side may fall short of its rate: the cost of 60 frames.
    awk -v t0="$t0" -v t1="$t1" -v a="$((a1 - a0))" -v hz="$hz" '
        NR == 1 { n0 = $1; s0 = $2 } { n = $1; s = $2 }
        END { rate = 300 * (n - n0) / (s - s0)
              if (rate > 0) printf "Brivanta CPU per 60 frames that reached the locator: %.1f %% of one core\n", 100 * a / hz / (t1 - t0) * 60 / rate }' "$work/stamps"
fi
latency=$(grep "$window" "$work/app.err" | tail -n +$((seen + 1)) | head -n "$want" |
          sed 's/^brivanta.tracking: frame latency to the injector, /latency, /')
if [[ -n $latency ]]; then
    echo "frame sink to injector call:"
    sed 's/^/  /' <<<"$latency"
else
    echo "warning: no latency summary for the measured frames" >&2
fi
