#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds into build/ (the program directory is build/dist/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
flags=(-G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}")
[ "${CI:-}" = "true" ] && flags+=(-DBRIVANTA_WERROR=ON)
mkdir -p "$root/build"
cmake -S "$root" -B "$root/build" "${flags[@]}" "$@" >"$root/build/configure.log" 2>&1 \
  || { cat "$root/build/configure.log"; exit 1; }
cmake --build "$root/build" --parallel "$(nproc)"
