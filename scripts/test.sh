#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests that need a screen run on
# the current X display, or on a headless one started here when there is none.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

# The threaded hand-overs (frame ring, mode switches) once more under the thread sanitizer:
# always in CI, elsewhere with BRIVANTA_TSAN_STRESS=1.
if [ "${CI:-}" = "true" ] || [ "${BRIVANTA_TSAN_STRESS:-}" = "1" ]; then
  echo "stress tests under the thread sanitizer"
  mkdir -p "$root/build-tsan"
  cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBRIVANTA_TSAN=ON -DBRIVANTA_BENCH=OFF >"$root/build-tsan/configure.log" 2>&1 \
    || { cat "$root/build-tsan/configure.log"; exit 1; }
  cmake --build "$root/build-tsan" --parallel "$(nproc)" \
        --target frame_ring_stress_test mode_switch_stress_test
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$root/build-tsan" -L stress --output-on-failure --timeout 300
fi
# shellcheck source=xsession.sh
. "$root/scripts/xsession.sh"
if [ -z "${DISPLAY:-}" ] || [ "${CI:-}" = "true" ]; then
  start_headless_display
fi
ctest --test-dir "$root/build" --output-on-failure --timeout 120 -j "$(nproc)"
