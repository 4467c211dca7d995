#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The remote control's round trip: a private Xvfb with openbox and a session bus, Brivanta
# with pensim's camera (pen off), then the mode switched between pen and mouse over the bus:
# N calls on one connection (brivanta-remote-roundtrip: each call answered once the toolbar's
# action is over, the Mode property read back), and N `gdbus call` runs, whose time includes
# starting gdbus itself.
#
#   bench/e2e/remote-roundtrip.sh [BUILD_DIR] [N] [KEY=VALUE ...]
#
# BUILD_DIR is a build directory (default: build beside this script's checkout); the KEYs go
# into the sandbox's Setting.ini. With "Pen Button Mode=1" the pen opens the frozen-screen
# canvas as it starts, and its switch then takes the canvas's own pauses (about 600 ms, the
# same for a click on the toolbar); "Pen Button Mode=0" measures the switch alone.
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build}"
n="${2:-40}"
shift $(( $# < 2 ? $# : 2 ))
dist="$build/dist"
client="$build/bench/brivanta-remote-roundtrip"
[[ -x "$dist/Brivanta" && -x "$dist/pensim" && -x "$client" ]] || { echo "no Brivanta, pensim or $client in $build" >&2; exit 1; }

source "$here/bench/e2e/setup.sh"
e2e_work remote
e2e_display
e2e_window_manager
e2e_sandbox "$dist" "$@"

printf 'off\nhold 100000\n' >"$work/pen.txt"
"$dist/pensim" --output "$fifo" --fps 30 --script "$work/pen.txt" 2>"$work/pensim.err" &
pids+=($!)

e2e_start_brivanta
for _ in $(seq 1 100); do
    grep -q "remote control on the session bus" "$work/app.err" && break
    sleep 0.1
done
grep -q "remote control on the session bus" "$work/app.err" || { echo "the remote control is not on the bus" >&2; exit 1; }
sleep 3 # past the start-up check

"$client" "$n"

call="gdbus call --session --dest org.brivanta.Brivanta --object-path /org/brivanta/Brivanta --method org.brivanta.Brivanta.Remote1.SetMode"
times=()
for i in $(seq 1 "$n"); do
    mode=pen; (( i % 2 )) || mode=mouse
    start=$(date +%s%N)
    $call "$mode" >/dev/null
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
done
printf '%s\n' "${times[@]}" | sort -n | awk -v n="$n" '
    { t[NR] = $1 }
    END { printf "gdbus call SetMode (with gdbus start-up) over %d calls: median %.2f ms, p90 %.2f ms, max %.2f ms\n",
          n, t[int((NR + 1) / 2)] / 1000, t[int(NR * 0.9)] / 1000, t[NR] / 1000 }'
