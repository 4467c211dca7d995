#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The cost of one live ink piece on the root window and on the overlay, under a compositing
# manager on a private Xvfb with openbox: brivanta-bench's InkPieceOnScreen cases, each piece
# timed on its own, reported as the median and the 99th percentile of every piece drawn.
#
#   bench/e2e/ink-surfaces.sh [BENCH] [COMPOSITOR...]
#
# BENCH is the benchmark program (default: build/bench/brivanta-bench beside this script's
# checkout; build with -DCMAKE_BUILD_TYPE=Release to measure). The compositor's command
# defaults to "picom --backend xrender --config /dev/null".
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
bench="${1:-$here/build/bench/brivanta-bench}"
shift || true
compositor=("$@")
[[ ${#compositor[@]} -gt 0 ]] || compositor=(picom --backend xrender --config /dev/null)
[[ -x "$bench" ]] || { echo "no benchmark program at $bench" >&2; exit 1; }

source "$here/bench/e2e/setup.sh"
e2e_work ink-surfaces
e2e_display
e2e_window_manager
"${compositor[@]}" >/dev/null 2>"$work/compositor.err" &
pids+=($!)
sleep 1.5 # its selection taken and its first frame painted
kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/compositor.err" >&2; exit 1; }
echo "compositor: ${compositor[*]}"

"$bench" --benchmark_filter='InkPieceOnScreen' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=false --benchmark_format=console 2>"$work/bench.err" |
    awk '/InkPieceOnScreen/ && !/_mean|_median|_stddev|_cv/ {
        name = ($1 ~ /overlay/) ? "overlay" : "root"
        for (i = 1; i <= NF; i++) {
            if ($i ~ /^median_us=/) { split($i, m, "="); med[name] = med[name] " " m[2] }
            if ($i ~ /^p99_us=/) { split($i, p, "="); p99[name] = p99[name] " " p[2] }
        }
      }
      END {
        for (n in med) printf "%-8s one piece: median%s us, p99%s us (per run; k = thousand)\n", n, med[n], p99[n]
      }'
