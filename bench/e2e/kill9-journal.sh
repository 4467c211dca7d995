#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# kill -9 at a random moment of a scripted drawing session, RUNS times: after each kill the
# ink journal the session left is read back, replayed and compared, record for record and
# pixel for pixel on a redraw, with the ink of the acts the session had done when it died.
#
#   bench/e2e/kill9-journal.sh [BUILD_DIR] [RUNS] [ACTS]
#
# Each session draws ACTS acts (about 60 ms each: strokes of 10 to 120 points a millisecond
# apart, cleans, undos and redos: a 10-minute lecture at about 30 times a hand's pace) and is
# killed at a random moment within them. The goal: every run "exact" (the ink at the kill,
# less at most the stroke being drawn). "behind" counts the runs whose last finished acts
# were not yet on the disk (the journal's thread syncs each record: at this pace a slow
# disk falls a few acts behind); "mismatched" the runs whose journal is no prefix of the
# session at all.
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build}"
runs="${2:-200}"
acts="${3:-400}"
tool="$build/bench/brivanta-journal-kill"
[[ -x "$tool" ]] || { echo "no brivanta-journal-kill in $build" >&2; exit 1; }
work="$(mktemp -d /tmp/brivanta-kill9-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

exact=0 behind=0 bad=0 most=0
for ((run = 1; run <= runs; run++)); do
  dir="$work/$run"
  mkdir -p "$dir"
  seed=$((RANDOM * 32768 + RANDOM))
  "$tool" session "$dir" "$seed" "$acts" >"$dir/acts" 2>"$dir/err" &
  pid=$!
  # A random moment within the session: up to about 60 ms an act.
  sleep "$(awk -v r="$RANDOM" -v n="$acts" 'BEGIN { printf "%.3f", 0.05 + (r / 32768) * n * 0.05 }')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  done_acts="$(tail -n 1 "$dir/acts" 2>/dev/null || true)"
  result="$("$tool" check "$dir" "$seed" "${done_acts:-0}" 2>/dev/null || true)"
  case "$result" in
    exact*) exact=$((exact + 1)) ;;
    behind*) behind=$((behind + 1)); n="${result#behind }"; ((n > most)) && most=$n ;;
    *) bad=$((bad + 1)); echo "run $run (seed $seed, ${done_acts:-0} acts done): $result" >&2 ;;
  esac
  rm -rf "$dir"
done
echo "kill9-journal: $runs runs of $acts acts: $exact exact, $behind behind (at most $most acts), $bad mismatched"
[[ $bad -eq 0 ]]
