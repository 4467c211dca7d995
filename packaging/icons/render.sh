#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the PNG sizes of the application icon from brivanta.svg (ImageMagick). The PNGs are
# kept in the repository so that building the package needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  convert -background none -density 384 brivanta.svg -resize "${size}x${size}" \
          "PNG32:brivanta-$size.png"
done
