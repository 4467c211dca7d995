// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/CalibrationTargets.h"
#include "platform/ScreenSurface.h"

#include <span>

class QPainter;

namespace brivanta {

class ScreenSurface;
class TargetLayer;

/// Paints target shapes with the pixel rules of the screen device context they were made
/// for, in the painter's coordinates, without antialiasing:
/// - a rectangle (L, T, R, B) covers columns L to R - 1 and rows T to B - 1: its outline is
///   one pixel wide in the pen colour, the inside is the brush colour;
/// - a line covers the pixels from From up to To, without To itself (nothing for From = To).
void PaintTargetShapes(QPainter& painter, std::span<const TargetShape> shapes);

/// The pixels one shape touches; empty when it paints nothing.
[[nodiscard]] ScreenArea ShapeArea(const TargetShape& shape);

/// Paints the shapes straight onto the screen, over every window: each rectangle with the
/// lines that follow it in one drawing of their area, so that no more of the screen is read
/// and written than the targets cover. False when a drawing failed (the next frame paints
/// again).
bool PaintTargets(ScreenSurface& screen, std::span<const TargetShape> shapes);

/// Shows the shapes in windows of their own over every window, one for each rectangle with
/// the lines that follow it: a panel that repaints itself does not paint over them. The
/// shapes are in the pixels of the monitor at `monitor` on the X screen (empty: the screen).
/// False when a picture could not be shown (the next frame shows it again).
bool PaintTargets(TargetLayer& layer, const ScreenArea& monitor, std::span<const TargetShape> shapes);

} // namespace brivanta
