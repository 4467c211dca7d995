#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang (address and undefined-behaviour sanitizers) and runs
# each for a fixed time, starting from the seed corpus in fuzz/corpus/. Fails when any target
# reports a finding; the input that caused it is kept in build-fuzz/findings/TARGET/.
#
# Warnings are not errors here: -Werror belongs to the GCC build, and clang warns about
# other things.
#
# usage: scripts/fuzz.sh [SECONDS_EACH] [TARGET...]     (default 30 s; all targets)
#   e.g. scripts/fuzz.sh 3600 profile_file              an hour on the profile file
# New inputs that reach new code go to build-fuzz/corpus/TARGET/ (kept between runs); copy
# the good ones into fuzz/corpus/TARGET/ to keep them for everybody.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
shift || true
build="$root/build-fuzz"
jobs="${BRIVANTA_FUZZ_JOBS:-$(nproc)}"

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVANTA_FUZZ=ON -DBRIVANTA_TESTS=OFF \
      -DBRIVANTA_BENCH=OFF -DBRIVANTA_WERROR=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --parallel "$jobs" --target brivanta-fuzz >"$build/build.log" 2>&1 ||
  { tail -50 "$build/build.log"; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# The profile-file targets write a file per input, each write synced: on a memory file
# system that costs nothing.
scratch="${TMPDIR:-/tmp}"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm

failed=0
printf '%-18s %10s %8s %8s  %s\n' target executions corpus findings result
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  [ -x "$exe" ] || { echo "no fuzz target $t" >&2; exit 2; }
  corpus="$build/corpus/$t" findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  log="$build/fuzz_$t.log"
  rc=0
  # The first directory collects new inputs; the seeds are only read.
  TMPDIR="$scratch" ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" \
    "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
           -artifact_prefix="$findings/" "$corpus" "$root/fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  units=$(find "$corpus" -type f | wc -l)
  found=$(find "$findings" -type f | wc -l)
  if [ "$rc" -eq 0 ] && [ "$found" -eq 0 ]; then
    result=ok
  else
    result="FAILED (exit $rc; log $log)"
    failed=1
  fi
  printf '%-18s %10s %8s %8s  %s\n' "$t" "${execs:-?}" "$units" "$found" "$result"
  if [ "$result" != ok ]; then
    grep -E 'ERROR|SUMMARY|expectation failed|runtime error' "$log" | head -5 || true
  fi
done
exit "$failed"
