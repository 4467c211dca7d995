#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test. Tests that need a screen run on
# the current X display, or on a headless one started here when there is none.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

# Under the sanitizers as well: always in CI, elsewhere with BRIVANTA_SANITIZERS=1. The unit
# tests under address + undefined-behaviour checks (leaks are not checked: the toolkit keeps
# some for the process's life), the threaded hand-overs (frame ring, mode switches) and the X
# error traps of several threads under the thread sanitizer.
sanitized_build() { # DIR OPTION [TARGET...]
  local dir="$root/$1" option="$2"
  shift 2
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-D$option=ON" \
        -DBRIVANTA_BENCH=OFF >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
  cmake --build "$dir" --parallel "$(nproc)" ${1:+--target "$@"}
}
if [ "${CI:-}" = "true" ] || [ "${BRIVANTA_SANITIZERS:-}" = "1" ]; then
  echo "unit tests under the address and undefined-behaviour sanitizers"
  sanitized_build build-asan BRIVANTA_ASAN
  ASAN_OPTIONS="detect_leaks=0" \
    ctest --test-dir "$root/build-asan" -LE display --output-on-failure --timeout 300 -j "$(nproc)"
  echo "stress tests under the thread sanitizer"
  sanitized_build build-tsan BRIVANTA_TSAN frame_ring_stress_test mode_switch_stress_test \
    stroke_store_stress_test redraw_stress_test x11_error_trap_stress_test
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$root/build-tsan" -L stress --output-on-failure --timeout 300
  echo "fuzz targets, ${BRIVANTA_FUZZ_SECONDS:-30} s each"
  "$root/scripts/fuzz.sh" "${BRIVANTA_FUZZ_SECONDS:-30}"
fi
# shellcheck source=xsession.sh
. "$root/scripts/xsession.sh"
if [ -z "${DISPLAY:-}" ] || [ "${CI:-}" = "true" ]; then
  start_headless_display
fi
# CI also soaks the program for two minutes (scripts/soak.sh SECONDS runs it longer).
if [ "${CI:-}" = "true" ]; then
  echo "soak, ${BRIVANTA_SOAK_SECONDS:-120} s"
  "$root/scripts/soak.sh" "${BRIVANTA_SOAK_SECONDS:-120}"
fi

# The Debian package, installed and run as a new user: it installs a package and adds a user
# account, so only in CI or when asked for with BRIVANTA_PACKAGE_TEST=1.
if [ "${CI:-}" = "true" ] || [ "${BRIVANTA_PACKAGE_TEST:-}" = "1" ]; then
  "$root/scripts/check-package.sh"
fi

# Last, so that its summary ends the output.
ctest --test-dir "$root/build" --output-on-failure --timeout 120 -j "$(nproc)"
