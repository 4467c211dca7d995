#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The user's part of scripts/check-package.sh, run as the fresh user with the installed
# package, in two parts, each on a headless X session of its own:
#   first: the user has no runtime directory at all (no XDG_RUNTIME_DIR, no /run/user/<uid>).
#      It starts the program as the menu entry does: it creates ~/.config/brivanta/Setting.ini
#      from the shipped one; no camera is configured, so it reports that, and "/q" ends it;
#   second: as in a login session, the program runs with XDG_RUNTIME_DIR=RUNTIME_DIR
#      (/run/user/<uid>, made by the caller), and "/q" comes from a terminal without the
#      variable. It puts a pensim camera and its calibration into the settings file, checks
#      that brivanta-calib reads the same file, starts the program again and checks that the
#      pointer follows the pen; "/q" ends it and the file is written at exit, everything in
#      it kept.
#   check-package-session.sh WORK EXEC_LINE first|second [RUNTIME_DIR]
set -euo pipefail
work="$1"
exec_line="$2"
part="$3"
rundir="${4:-}"
# shellcheck source=xsession.sh
. "$work/xsession.sh"

fail() {
  echo "FAILED: $*"
  for f in "$HOME"/run-*.log; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 25 "$f"; }
  done
  exit 1
}
settings="$HOME/.config/brivanta/Setting.ini"

pids=()
stop_all() {
  for pid in "${pids[@]:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  stop_headless_display
}
start_headless_display >/dev/null
trap stop_all EXIT

# wait_for SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds; false at the limit.
wait_for() {
  local limit=$(($1 * 5))
  shift
  for _ in $(seq "$limit"); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
in_log() { grep -qF -- "$2" "$1"; }
# press TITLE KEY: activates the visible window titled exactly TITLE and presses KEY there.
press() {
  local id
  # The newest such window: the toolbar may carry the program's name as well.
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1)
  [ -n "$id" ] && xdotool windowactivate --sync "$id" 2>/dev/null \
    && xdotool key --clearmodifiers "$2" 2>/dev/null
}
# Starts the program like the menu entry, with the environment entries given after the
# name; sets APP and LOG.
start_program() {
  LOG="$HOME/run-$1.log"
  shift
  # shellcheck disable=SC2086 # the Exec line is a command and its arguments
  env "$@" $exec_line >"$LOG" 2>&1 &
  APP=$!
  pids+=("$APP")
}
# Ends the program with "brivanta /q" and a yes to the exit question.
quit_program() {
  brivanta /q >"$HOME/run-quit.log" 2>&1 || fail "brivanta /q failed: $(tail -n 1 "$HOME/run-quit.log")"
  wait_for 20 in_log "$LOG" "brivanta.ui: Brivanta |" || fail "no exit question after brivanta /q"
  ended() { ! kill -0 "$APP" 2>/dev/null; }
  answer_yes() { ended || { press Brivanta Return; sleep 1; ended; }; }
  wait_for 20 answer_yes || fail "the program still runs after /q and a yes to the exit question"
  local rc=0
  wait "$APP" || rc=$?
  [ "$rc" -eq 0 ] || fail "the program ended with status $rc"
}

if [ "$part" = first ]; then
[ ! -e "$settings" ] || fail "the new user has a settings file already"
[ -z "${XDG_RUNTIME_DIR:-}" ] && [ ! -e "/run/user/$(id -u)" ] || fail "the user has a runtime directory"
start_program first
wait_for 30 in_log "$LOG" "settings file $settings" || fail "the log names no settings file in $HOME/.config"
[ -f "$settings" ] || fail "$settings was not created"
cmp -s "$settings" /usr/lib/brivanta/Setting.ini || fail "$settings is not the shipped file"
echo "first start: $(grep -o 'settings file .*' "$LOG" | head -n 1)"
wait_for 30 in_log "$LOG" "brivanta.ui: Error! |" || fail "no message about the missing camera"
wait_for 10 press 'Error!' Return || fail "cannot close the camera message"
wait_for 30 in_log "$LOG" "brivanta.shell: running" || fail "the program did not come up"
quit_program
echo "first start: ended by brivanta /q"
exit 0
fi

[ "$part" = second ] && [ -d "$rundir" ] || fail "usage: check-package-session.sh WORK EXEC_LINE first|second RUNTIME_DIR"
[ -z "${XDG_RUNTIME_DIR:-}" ] || fail "the terminal has XDG_RUNTIME_DIR"

# --- 2. the pen camera in the user's settings ---
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2] }')
pensim=/usr/lib/brivanta/pensim
fifo="$HOME/pen.fifo"
grep -viE '^(Calibration[ _-]|Projector Position|Camera Pipeline)' "$settings" >"$HOME/user.ini.new" \
  || fail "cannot read $settings"
{
  cat "$HOME/user.ini.new"
  "$pensim" --screen "${width}x${height}" --lattice
  echo "Camera Pipeline=filesrc location=$fifo blocksize=921600 ! rawvideoparse width=640 height=480 format=bgr framerate=30/1"
} >"$settings"
rm -f "$HOME/user.ini.new"

# Where the stored calibration puts the pen's points, as brivanta-calib (on PATH, reading
# the same file as the program) works it out.
ax=$((width / 4)); ay=$((height / 3)); bx=$((width * 3 / 4)); by=$((height * 2 / 3))
expected() { "$pensim" --screen "${width}x${height}" --camera-point "$1" "$2" | brivanta-calib; }
read -r ex_a ey_a < <(expected "$ax" "$ay") || fail "brivanta-calib cannot map a point"
read -r ex_b ey_b < <(expected "$bx" "$by") || fail "brivanta-calib cannot map a point"
[ "$ex_a" -ge 0 ] 2>/dev/null && [ "$ex_b" -ge 0 ] 2>/dev/null \
  || fail "brivanta-calib finds no calibration in the user's file ($ex_a $ey_a)"

cat >"$HOME/pen.txt" <<SCRIPT
off
hold 90
on $ax $ay
hold 120
move $ax $ay $bx $by 30
hold 100000
SCRIPT
"$pensim" --screen "${width}x${height}" --script "$HOME/pen.txt" --output "$fifo" --mkfifo \
  --fps 30 >"$HOME/run-pensim.log" 2>&1 &
pids+=($!)
before=$(stat -c '%i %Y' "$settings")
start_program second XDG_RUNTIME_DIR="$rundir"
wait_for 30 in_log "$LOG" "brivanta.shell: running" || fail "the program did not come up on the pen camera"
[ -n "$(find "$rundir" -type f)" ] || fail "the program keeps no lock in its runtime directory $rundir"
near() { # near X Y: the pointer is within 6 pixels of (X, Y)
  local px py
  eval "$(xdotool getmouselocation --shell 2>/dev/null | grep -E '^[XY]=')"
  px=${X:--999}; py=${Y:--999}
  [ $((px - $1)) -le 6 ] && [ $(($1 - px)) -le 6 ] && [ $((py - $2)) -le 6 ] && [ $(($2 - py)) -le 6 ]
}
wait_for 20 near "$ex_a" "$ey_a" \
  || fail "the pointer is at $(xdotool getmouselocation), not at the pen's $ex_a,$ey_a"
echo "second start: the pointer went to the pen at $ex_a,$ey_a"
wait_for 20 near "$ex_b" "$ey_b" \
  || fail "the pointer is at $(xdotool getmouselocation), not at the pen's $ex_b,$ey_b"
echo "second start: the pointer followed the pen to $ex_b,$ey_b"
quit_program
after=$(stat -c '%i %Y' "$settings")
[ "$before" != "$after" ] || fail "$settings was not written at exit"
grep -q '^Camera Pipeline=filesrc' "$settings" || fail "the camera pipeline was lost at exit"
grep -qi '^Pen Color=' "$settings" || fail "the pen colour was not saved at exit"
echo "second start: run with XDG_RUNTIME_DIR, ended by brivanta /q without it, $settings written at exit"
