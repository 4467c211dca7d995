#!/usr/bin/env bash
# Installs what is missing, builds, and starts Brivanta from build/dist/.
# Without an X display it runs on a headless one, takes a screenshot (build/demo.png)
# and ends the program through its own "/q" switch.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
dist="$root/build/dist"
if [ -n "${DISPLAY:-}" ]; then
  exec "$dist/Brivanta"
fi
# shellcheck source=xsession.sh
. "$root/scripts/xsession.sh"
start_headless_display
export LANG=en_US.UTF-8
"$dist/Brivanta" &
app=$!
sleep 4
import -window root "$root/build/demo.png" && echo "screenshot: build/demo.png"
# Answer what is on the screen (the camera message, then the exit confirmation).
"$dist/Brivanta" /q || true
for _ in 1 2 3 4 5; do
  kill -0 "$app" 2>/dev/null || break
  xdotool key --clearmodifiers Return 2>/dev/null || true
  sleep 1
done
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "demo finished"
