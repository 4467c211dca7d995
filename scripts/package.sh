#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package brivanta_<version>_amd64.deb into build-deb/ (or DIR) and prints
# its path. A build of its own, configured for /usr with Debian's hardening flags and without
# the tests, so that nothing a developer changed in build/dist ends up in the package.
# Installs the build's Debian packages first when they are missing, as scripts/demo.sh does.
#   scripts/package.sh [DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-deb}"
"$root/scripts/install-deps.sh" --packaging
mkdir -p "$dir"
# dpkg-buildflags gives what Debian builds its packages with (fortify, stack protector,
# relro, bindnow); they only take effect at the first configuration of a build directory.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
# Build type None, as Debian builds CMake projects: the optimisation is dpkg-buildflags' -O2.
# Warnings are not errors here: the main build (CI's -Werror) is where they are caught.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
      -DBRIVANTA_TESTS=OFF -DBRIVANTA_BENCH=OFF \
      >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" --parallel "${BRIVANTA_JOBS:-$(nproc)}" >"$dir/build.log" 2>&1 \
  || { tail -n 60 "$dir/build.log"; exit 1; }
rm -f "$dir"/brivanta_*.deb
(cd "$dir" && cpack -G DEB >"$dir/cpack.log" 2>&1) || { cat "$dir/cpack.log"; exit 1; }
deb=$(ls "$dir"/brivanta_*_*.deb)

# CPack adds postinst and postrm scripts that run ldconfig for any shared object below
# /usr/lib, although the ones in /usr/lib/brivanta are the program's own and never in the
# linker's cache. The package needs no maintainer scripts: take those two out again.
unpacked="$dir/deb-root"
rm -rf "$unpacked"
dpkg-deb -R "$deb" "$unpacked"
for script in postinst postrm; do
  file="$unpacked/DEBIAN/$script"
  [ -f "$file" ] || continue
  if grep -vE '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi|)$' "$file" >/dev/null; then
    echo "$script does more than run ldconfig; left as it is" >&2
  else
    rm "$file"
  fi
done
dpkg-deb --root-owner-group -Zxz -b "$unpacked" "$deb" >/dev/null
rm -rf "$unpacked"
echo "$deb"
