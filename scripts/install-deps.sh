#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian 12 package the build, the demo and the tests need
# (with --packaging also what scripts/package.sh and scripts/check-package.sh need).
# Skips apt entirely when everything is there already.
set -euo pipefail

# gstreamer1.0-plugins-good carries v4l2src and jpegdec (cameras that send MJPEG).
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-translations-l10n qt6-svg-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-x gstreamer1.0-tools
  # shmsink and shmsrc: the camera stand-in of bench/e2e/measure-camera.sh.
  gstreamer1.0-plugins-bad
  libyuv-dev
  libx11-dev libxtst-dev libxext-dev libxfixes-dev libxrandr-dev libxrender-dev libxdamage-dev libxcb1-dev libicu-dev libsimpleini-dev
  zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb x11-utils x11-xserver-utils xdotool imagemagick openbox trayer dbus onboard picom xcompmgr
  # pdftoppm: the test of the boards' PDF export renders it as a reader would.
  poppler-utils
  icewm fluxbox
  xfce4-panel
  # A desktop's dbus-launch, which starts a session bus for a program that has none: the tests
  # and the scripts' sessions give each program a bus of their own, and must do so here too.
  dbus-x11
  # The only font of the display tests' programs (tests/display/fonts.conf.in).
  fonts-dejavu-core
  # Wayland: the client library and protocols; sway, grim, XWayland, weston and wtype (a
  # virtual keyboard) for the tests.
  libwayland-dev wayland-protocols plasma-wayland-protocols sway grim xwayland weston wtype
  # KWin for the tests of fake input, the layer shell and the Screenshot portal there (with
  # Plasma's own portals); gdbus runs the scripts that tell where KWin put a window.
  kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde libglib2.0-bin
  # GNOME's compositor for the portal tests, and PipeWire with its session manager, which
  # its remote desktop sessions need for their screen cast streams; GStreamer's PipeWire
  # source reads a picture of its screen from one.
  mutter pipewire wireplumber gstreamer1.0-pipewire
  clang libclang-rt-14-dev
)
# --packaging: what building and checking the Debian package needs as well.
if [ "${1:-}" = "--packaging" ]; then
  packages+=(dpkg-dev file lintian desktop-file-utils appstream)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
log=$(mktemp)
# Recommended packages come along: some of them carry plugins the program needs.
if ! { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log"
  echo "installing the packages failed" >&2
  exit 1
fi
rm -f "$log"
