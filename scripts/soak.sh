#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The soak: Brivanta on a 60 fps simulated pen that moves, draws, erases and switches modes at
# random, with a camera that goes away and comes back, for SECONDS (default 600). Samples the
# program's memory, threads and open files every 5 s and fails when they grow (see
# tests/display/SoakDisplayTest.cpp). Uses the current X display, or starts a headless one.
#
# usage: scripts/soak.sh [SECONDS]          (build first: scripts/build.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
build="${BRIVANTA_BUILD_DIR:-$root/build}"
cmake --build "$build" --target soak_display_test >/dev/null
# shellcheck source=xsession.sh
. "$root/scripts/xsession.sh"
if [ -z "${DISPLAY:-}" ]; then
  start_headless_display >/dev/null
fi
# The program's log stays for a look afterwards.
export BRIVANTA_SOAK_LOG="${BRIVANTA_SOAK_LOG:-$build/soak-brivanta.log}"
BRIVANTA_SOAK_SECONDS="$seconds" "$build/tests/soak_display_test" --gtest_brief=0 2>&1 |
  grep -E '^\[ soak|Failure|FAILED|PASSED|OK \]|Expected|Which is|  Actual|tracking|grew|keep'
status="${PIPESTATUS[0]}"
[ "$status" = 0 ] || echo "soak: the program's log is in $BRIVANTA_SOAK_LOG"
exit "$status"
