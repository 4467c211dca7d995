#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package as a user gets it: builds it (scripts/package.sh), lints it,
# installs it with apt, runs /usr/bin/brivanta as a freshly created ordinary user on a private
# headless X session with pensim as the camera, and purges it again. What is checked: the
# user's ~/.config/brivanta/Setting.ini is created at the first start, read (the pointer
# follows the pen through the calibration stored there) and written at exit; "brivanta /q"
# from a terminal without XDG_RUNTIME_DIR ends the program, both when the user has no
# runtime directory and when the program runs in one as a login session's would; nothing
# under /usr changes while it runs; no file of the package remains after the purge.
#
# It installs and removes a package and a user account on this machine, so it runs as root
# and only where asked: scripts/test.sh calls it in CI, or with BRIVANTA_PACKAGE_TEST=1.
#   scripts/check-package.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

say() { echo "package check: $*"; }
fail() {
  echo "package check FAILED: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root (apt-get, useradd); run it in CI or as root"

work=$(mktemp -d /tmp/brivanta-package-XXXXXX)
user="brivanta-check-$$"
installed=false
rundir=""
cleanup() {
  [ -z "$rundir" ] || rm -rf "$rundir"
  # The user's session ends its own programs; the time limit below ends a session that hangs.
  # userdel refuses while the user's last programs are still ending: give them a moment.
  for _ in $(seq 20); do
    id "$user" >/dev/null 2>&1 || break
    userdel -r "$user" >/dev/null 2>&1 || sleep 0.5
  done
  if $installed; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq brivanta >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- build and lint ---
say "building the package"
deb=$("$root/scripts/package.sh" "$root/build-deb" | tail -n 1)
[ -f "$deb" ] || fail "scripts/package.sh made no package"
say "lintian $(basename "$deb")"
if ! lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
  grep -E '^[EW]:' "$work/lintian.log" >&2 || cat "$work/lintian.log" >&2
  fail "lintian reports errors"
fi
grep -E '^W:' "$work/lintian.log" | sed 's/^/  /' || true

# --- install ---
if dpkg-query -W -f='${Status}' brivanta 2>/dev/null | grep -q 'install ok installed'; then
  fail "brivanta is installed already; purge it first (this check purges what it installs)"
fi
say "apt-get install $(basename "$deb")"
install_deb() { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1; }
if ! install_deb; then
  # The package lists may be missing on a fresh machine: fetch them once and try again.
  apt-get update -qq >>"$work/apt.log" 2>&1 || true
  install_deb || { tail -n 30 "$work/apt.log" >&2; fail "apt-get could not install the package"; }
fi
installed=true
[ "$(readlink -f /usr/bin/brivanta)" = /usr/lib/brivanta/Brivanta ] \
  || fail "/usr/bin/brivanta does not lead to /usr/lib/brivanta/Brivanta"
desktop-file-validate /usr/share/applications/brivanta.desktop >"$work/desktop.log" 2>&1 \
  || { cat "$work/desktop.log" >&2; fail "the desktop entry does not validate"; }
# Ours alone: other packages' metadata on a desktop machine may not validate.
appstreamcli validate --no-net /usr/share/metainfo/org.brivanta.Brivanta.metainfo.xml >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log" >&2; fail "the AppStream metadata does not validate"; }
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/brivanta.desktop)

# --- run as a new ordinary user ---
useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
# The user's part runs from a copy the user can read, wherever the repository lies.
cp "$root/scripts/xsession.sh" "$root/scripts/check-package-session.sh" "$work/"
chmod 755 "$work"
chmod 644 "$work"/*.sh
touch "$work/usr-mark"
sleep 1 # file times have a resolution; the mark must be older than any change after it
# session PART [RUNTIME_DIR]: one part of the user's session, as a terminal without
# XDG_RUNTIME_DIR (runuser, su) would run it.
session() {
  if ! timeout --kill-after=10 240 runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" \
        PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 SHELL=/bin/bash \
        bash "$work/check-package-session.sh" "$work" "$exec_line" "$@" >"$work/session.log" 2>&1; then
    cat "$work/session.log" >&2
    fail "the installed program did not behave (its log is above)"
  fi
  sed 's/^/  /' "$work/session.log"
}
say "running \"$exec_line\" as $user on a headless X session, without a runtime directory"
session first
# The runtime directory that a login session gets from the login manager.
rundir="/run/user/$(id -u "$user")"
[ ! -e "$rundir" ] || fail "$rundir is there already"
install -d -m 700 -o "$user" -g "$(id -g "$user")" "$rundir"
say "running it again in $rundir as a login session would"
session second "$rundir"
rm -rf "$rundir"
rundir=""

changed=$(find /usr -xdev \( -newer "$work/usr-mark" -o -cnewer "$work/usr-mark" \) -print | head -n 20)
[ -z "$changed" ] || { echo "$changed" >&2; fail "files under /usr changed while the program ran"; }
dpkg --verify brivanta >"$work/verify.log" 2>&1 \
  || { cat "$work/verify.log" >&2; fail "files of the package changed"; }

# --- purge ---
say "apt-get purge brivanta"
dpkg-query -L brivanta >"$work/files.txt"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq brivanta >"$work/apt.log" 2>&1 \
  || { tail -n 30 "$work/apt.log" >&2; fail "apt-get could not purge the package"; }
installed=false
# Shared directories (/usr/bin, the icon theme's) stay; the package's own must be gone.
left=()
while IFS= read -r f; do
  [ -d "$f" ] && [ ! -L "$f" ] && continue
  if [ -e "$f" ] || [ -L "$f" ]; then left+=("$f"); fi
done <"$work/files.txt"
for d in /usr/lib/brivanta /usr/share/brivanta /usr/share/doc/brivanta; do
  [ ! -e "$d" ] || left+=("$d")
done
[ ${#left[@]} -eq 0 ] || { printf '%s\n' "${left[@]}" >&2; fail "files of the package remain after the purge"; }
dpkg-query -W brivanta >/dev/null 2>&1 && fail "dpkg still knows the package after the purge"
say "passed"
