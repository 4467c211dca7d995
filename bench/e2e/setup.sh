# SPDX-License-Identifier: GPL-3.0-or-later
# The set-up that the end-to-end measurements share; sourced by them, not run. Each function
# stops the script (exit 1) with a message when a step fails.
#
#   e2e_work NAME              $work: a fresh /tmp/brivanta-NAME-XXXXXX; $pids: the processes
#                              to end when the script exits (the folder goes with them)
#   e2e_display                a private 1024 x 768 Xvfb, made $DISPLAY, and a session bus of
#                              its own, made $DBUS_SESSION_BUS_ADDRESS (scripts/xsession.sh);
#                              at the exit whatever the script started and still runs is
#                              reported and ended, and the script fails
#   e2e_window_manager         openbox on that display
#   e2e_sandbox DIST [KEY=VALUE ...]
#                              $work/dist: a copy of the program directory DIST whose camera is
#                              the FIFO $fifo (read a whole frame at a time) and whose
#                              calibration is pensim's perfect one, the KEYs set as given; and
#                              the private home, config and runtime folders
#   e2e_start_brivanta [NAME=VALUE ...]
#                              Brivanta of the sandbox ($app) with only the sandbox's
#                              environment and the variables given, its output in
#                              $work/app.out and app.err; returns once it logged that it runs
#
# The FIFO is read a whole frame at a time (filesrc blocksize), as a camera driver hands over
# whole frames: with filesrc's default of 4 KiB Brivanta's process would spend more on putting
# each frame together out of 225 reads than on the work measured.

# shellcheck source=../../scripts/xsession.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xsession.sh"

e2e_work() {
    work="$(mktemp -d "/tmp/brivanta-$1-XXXXXX")"
    pids=()
    xsession_mark
    trap e2e_cleanup EXIT
}

e2e_cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
    stop_headless_display
}

# Xvfb writes the number of the display it chose.
e2e_display() {
    local dfd display
    exec {dfd}<> <(:)
    Xvfb -displayfd "$dfd" -screen 0 1024x768x24 -nolisten tcp 2>"$work/xvfb.err" &
    pids+=($!)
    read -r -t 10 display <&"$dfd" || { echo "Xvfb did not start" >&2; exit 1; }
    exec {dfd}<&-
    export DISPLAY=":$display"
    start_session_bus || exit 1
}

e2e_window_manager() {
    openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
}

e2e_sandbox() {
    local dist="$1"
    shift
    cp -r "$dist" "$work/dist"
    mkdir -p "$work"/{home,config,xdg,run}
    chmod 700 "$work/run"
    fifo="$work/camera.fifo"
    mkfifo "$fifo"
    python3 - "$work/dist/Setting.ini" "$fifo" "$work/dist/pensim" "$@" <<'PY'
import subprocess, sys
ini, fifo, pensim, *extra = sys.argv[1:]
want = dict(l.split('=', 1) for l in subprocess.run([pensim, '--lattice'], capture_output=True,
            text=True, check=True).stdout.splitlines() if '=' in l)
want['Camera Pipeline'] = (f'filesrc location={fifo} blocksize={640 * 480 * 3} ! '
                           'rawvideoparse width=640 height=480 format=bgr framerate=30/1')
want.update(kv.split('=', 1) for kv in extra)
lines = []
for line in open(ini).read().splitlines():
    key = line.split('=', 1)[0]
    if key in want:
        line = key + '=' + want.pop(key)
    lines.append(line)
lines += [k + '=' + v for k, v in want.items()]
open(ini, 'w').write('\n'.join(lines) + '\n')
PY
}

e2e_start_brivanta() {
    env -i DISPLAY="$DISPLAY" PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
        XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/xdg" LANG=en_US.UTF-8 \
        DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" BRIVANTA_SESSION="$BRIVANTA_SESSION" \
        QT_QPA_PLATFORM=xcb "$@" "$work/dist/Brivanta" >"$work/app.out" 2>"$work/app.err" &
    app=$!
    pids+=($app)
    for _ in $(seq 1 200); do
        grep -q "brivanta.shell: running" "$work/app.err" && return 0
        sleep 0.1
    done
    cat "$work/app.err" >&2
    exit 1
}
