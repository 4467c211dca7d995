// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/StrokeStore.h"

#include <cstdint>
#include <span>

namespace brivanta {

/// The pen a piece of ink is drawn with: colour 0x00BBGGRR, width in pixels, and whether it
/// is the highlighter (the ink is the bitwise AND of pen and screen colours).
struct InkPen {
    std::uint32_t Color = 0;
    std::int32_t Width = 1;
    bool Transparent = false;
    friend bool operator==(const InkPen&, const InkPen&) = default;
};

/// Draws the live ink of a pen stroke on the screen, one small piece at a time. Each call
/// touches only the piece's area (its bounding box grown by the pen width). Called on the pen
/// worker; an implementation draws through the screen surface and takes no other lock.
///
/// The opaque pen is anti-aliased with round caps and joins; the highlighter goes through
/// the line-drawing table with the mask operation and no anti-aliasing.
class InkRenderer {
public:
    virtual ~InkRenderer() = default;

    /// The start of a stroke: the straight line from (p2.x + 1, p2.y + 1) to p1 (the
    /// highlighter: from p1 to (p2.x + 1, p2.y + 1)). With p1 = p2 this is a round dot one pen
    /// width across.
    virtual void DrawStart(const InkPen& pen, StrokePoint p1, StrokePoint p2) = 0;

    /// The straight segment from p1 to p2.
    virtual void DrawSegment(const InkPen& pen, StrokePoint p1, StrokePoint p2) = 0;

    /// A run of at least 2 points: the opaque pen draws 4 points as one cubic Bézier (start,
    /// two control points, end), a tail of 3 as the quadratic through them and 2 as the
    /// segment; the highlighter draws the polyline through all of them.
    virtual void DrawRun(const InkPen& pen, std::span<const StrokePoint> run) = 0;
};

} // namespace brivanta
