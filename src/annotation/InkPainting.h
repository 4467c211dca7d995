// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/InkRenderer.h"
#include "annotation/StrokeStore.h"
#include "platform/ScreenSurface.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <cstdint>
#include <span>

namespace brivanta {

struct LineDrawTable;

/// The colour of a 0x00BBGGRR value, fully opaque.
[[nodiscard]] QColor InkColor(std::uint32_t colorRef);

/// The opaque pen: the colour at `width` pixels with round caps and joins.
[[nodiscard]] QPen OpaqueInkPen(std::uint32_t colorRef, std::int32_t width);

/// The cardinal spline of `tension` through every point, as cubic Béziers: between p[i] and
/// p[i+1] the control points p[i] + t(p[i+1] - p[i-1]) / 3 and p[i+1] - t(p[i+2] - p[i]) / 3,
/// the end points standing in for their missing neighbours. Tension 0 gives straight segments.
[[nodiscard]] QPainterPath CardinalSplinePath(std::span<const StrokePoint> points, double tension);

/// A live run as drawn: 4 points one cubic Bézier (start, two control points, end), 3 the
/// quadratic with the middle point as control, 2 the segment; longer runs chain cubic pieces
/// and end with the shorter form that remains.
[[nodiscard]] QPainterPath RunPath(std::span<const StrokePoint> run);

/// The screen pixels that stroking `points` at `width` can touch: their bounding box grown by
/// the width (and a pixel for the anti-aliased edge).
[[nodiscard]] ScreenArea InkArea(std::span<const StrokePoint> points, std::int32_t width);

/// Draws the highlighter's polyline through `points` (or, with `asLine`, the line from the
/// first point to the second) onto the image that `painter` paints on, through `table`'s
/// DrawPolyline or DrawLine on a device context whose pen is `color` at `width` and whose
/// mix mode is the mask: every pixel it touches becomes pen AND screen, exactly. `clip` (in
/// the painter's coordinates, screen pixels) bounds what may change. A null table uses the
/// built-in line drawing.
void DrawHighlighter(QPainter& painter, const ScreenArea& clip, const LineDrawTable* table,
                     std::uint32_t color, std::int32_t width, std::span<const StrokePoint> points,
                     bool asLine = false);

/// The live ink through a ScreenSurface: each piece reads, paints and writes back only its
/// own area.
class ScreenInkRenderer final : public InkRenderer {
public:
    /// Both must outlive the renderer; `table` may be null (the built-in line drawing).
    ScreenInkRenderer(ScreenSurface& screen, const LineDrawTable* table)
        : screen_(screen), table_(table) {}

    void DrawStart(const InkPen& pen, StrokePoint p1, StrokePoint p2) override;
    void DrawSegment(const InkPen& pen, StrokePoint p1, StrokePoint p2) override;
    void DrawRun(const InkPen& pen, std::span<const StrokePoint> run) override;

private:
    void Opaque(const InkPen& pen, std::span<const StrokePoint> points, const QPainterPath& path);
    void Highlighter(const InkPen& pen, std::span<const StrokePoint> points, bool asLine);

    ScreenSurface& screen_;
    const LineDrawTable* table_;
};

} // namespace brivanta
