#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests that need a screen run on
# the current X display, or on a headless one started here when there is none.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# shellcheck source=xsession.sh
. "$root/scripts/xsession.sh"
if [ -z "${DISPLAY:-}" ] || [ "${CI:-}" = "true" ]; then
  start_headless_display
fi
ctest --test-dir "$root/build" --output-on-failure --timeout 120 -j "$(nproc)"
