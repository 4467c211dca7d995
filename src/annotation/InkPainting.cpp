// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/InkPainting.h"

#include "LineDrawTable.h"
#include "linedraw/LineDrawCore.h"
#include "platform/RasterDeviceContext.h"

#include <QPainter>
#include <algorithm>
#include <limits>
#include <vector>

namespace brivanta {

// Turns strokes, given as points with a colour and width, into pixels through a QPainter. Opaque
// ink is an anti-aliased path with round caps; highlighter ink is ANDed with the pixels beneath
// it. The renderer's draw calls choose between the two by the pen's Transparent flag, work out an
// area from the points and width, and pass the screen a callback that paints there. Colours carry
// red in the low byte, then green, then blue, so 0x0000FF is pure red.
QColor InkColor(std::uint32_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

QPen OpaqueInkPen(std::uint32_t colorRef, std::int32_t width) {
    QPen pen(InkColor(colorRef), static_cast<qreal>(width));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

namespace {

QPointF F(StrokePoint p) {
    return QPointF(p.x, p.y);
}

} // namespace

// Joins each pair of neighbouring points with one cubic whose control points follow the neighbours
// on either side; the end points stand in for their missing neighbours. With (0,0), (30,0),
// (60,30) and tension 0.5, the first cubic has controls (5,0) and (20,-5). Tension 0 puts the
// controls on the end points, which gives straight lines.
QPainterPath CardinalSplinePath(std::span<const StrokePoint> p, double tension) {
    QPainterPath path;
    if (p.empty())
        return path;
    path.moveTo(F(p[0]));
    const std::size_t n = p.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const QPointF before = F(p[i == 0 ? 0 : i - 1]);
        const QPointF a = F(p[i]);
        const QPointF b = F(p[i + 1]);
        const QPointF after = F(p[i + 2 < n ? i + 2 : n - 1]);
        path.cubicTo(a + tension * (b - before) / 3.0, b - tension * (after - a) / 3.0, b);
    }
    return path;
}

QPainterPath RunPath(std::span<const StrokePoint> run) {
    QPainterPath path;
    if (run.empty())
        return path;
    path.moveTo(F(run[0]));
    std::size_t i = 1;
    // Three points are taken only while three remain, so i never passes the size and the unsigned
    // subtraction cannot wrap. Six points give one cubic, then a quadratic from the last two.
    while (run.size() - i >= 3) {
        path.cubicTo(F(run[i]), F(run[i + 1]), F(run[i + 2]));
        i += 3;
    }
    if (run.size() - i == 2)
        path.quadTo(F(run[i]), F(run[i + 1]));
    else if (run.size() - i == 1)
        path.lineTo(F(run[i]));
    return path;
}

ScreenArea InkArea(std::span<const StrokePoint> points, std::int32_t width) {
    if (points.empty())
        return {};
    std::int32_t left = std::numeric_limits<std::int32_t>::max();
    std::int32_t top = left;
    std::int32_t right = std::numeric_limits<std::int32_t>::min();
    std::int32_t bottom = right;
    for (const StrokePoint& p : points) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    // The margin is the whole width, though a round cap reaches only half of it, plus a pixel for
    // soft edges. Right and bottom are exclusive: a lone point at (10,10) with width 5 gives 4 to
    // 17 both ways.
    const std::int32_t grow = std::max(width, 1) + 1;
    return {left - grow, top - grow, right + grow + 1, bottom + grow + 1};
}

void DrawHighlighter(QPainter& painter, const ScreenArea& clip, const LineDrawTable* table,
                     std::uint32_t color, std::int32_t width, std::span<const StrokePoint> points,
                     bool asLine) {
    if (points.size() < 2 || clip.Empty())
        return;
    if (!table)
        table = BuiltInLineDrawTable();
    auto* image = painter.device() && painter.device()->devType() == QInternal::Image
                      ? static_cast<QImage*>(painter.device())
                      : nullptr;
    const QTransform& t = painter.deviceTransform();
    // The direct path writes pixels itself and bypasses the painter's transform, so it can
    // reproduce no more than a shift, and only on 32-bit pixels.
    const bool plain =
        image && t.type() <= QTransform::TxTranslate &&
        (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32 ||
         image->format() == QImage::Format_ARGB32_Premultiplied);
    if (!plain) {
        // Not a plain 32-bit picture: the painter's own AND, without anti-aliasing.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        // Width 0 is Qt's cosmetic pen, one pixel wide under any transform.
        QPen pen(InkColor(color), width <= 1 ? 0 : width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        QPolygon line;
        for (const StrokePoint& p : points.first(asLine ? 2 : points.size()))
            line << QPoint(p.x, p.y);
        painter.drawPolyline(line);
        painter.restore();
        return;
    }
    // The device context covers `clip` only, so nothing outside it can change.
    const int dx = static_cast<int>(t.dx());
    const int dy = static_cast<int>(t.dy());
    // The image's rectangle in the painter's coordinates: with dx = -100, an image 800 wide covers
    // x from 100 to 900.
    const ScreenArea device{-dx, -dy, image->width() - dx, image->height() - dy};
    const ScreenArea a = clip.Intersected(device);
    if (a.Empty())
        return;
    PixelBuffer buffer;
    buffer.StrideBytes = image->bytesPerLine();
    // Bits starts at the top left pixel of the clipped area, while the stride stays that of the
    // whole image.
    buffer.Bits =
        reinterpret_cast<std::uint32_t*>(image->bits() + (a.top + dy) * buffer.StrideBytes) +
        (a.left + dx);
    buffer.Width = a.Width();
    buffer.Height = a.Height();
    RasterDeviceContext dc(buffer);
    dc.SelectPen(Pen{color, width});
    dc.SetRop2(RasterOp::MaskPen);
    std::vector<LinePoint> line;
    line.reserve(points.size());
    for (const StrokePoint& p : points)
        line.push_back({p.x - a.left, p.y - a.top});
    // Reads the first two points only; the size check at the top guarantees they exist.
    if (asLine)
        (void)table->DrawLine(&dc, &line[0], &line[1]);
    else
        (void)table->DrawPolyline(&dc, line.data(), static_cast<std::int32_t>(line.size()));
}

void ScreenInkRenderer::Opaque(const InkPen& pen, std::span<const StrokePoint> points,
                               const QPainterPath& path) {
    // The area is measured from the points, not the path. That suffices for straight lines and
    // Bézier runs, which stay within the hull of their points; a spline with tension can bulge out
    // of it.
    const ScreenArea area = InkArea(points, pen.Width);
    (void)screen_.DrawOver(area, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(OpaqueInkPen(pen.Color, pen.Width));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    });
}

void ScreenInkRenderer::Highlighter(const InkPen& pen, std::span<const StrokePoint> points,
                                    bool asLine) {
    const ScreenArea area = InkArea(points, pen.Width).Intersected(screen_.Bounds());
    (void)screen_.DrawAnd(area, [&](QPainter& p) {
        DrawHighlighter(p, area, table_, pen.Color, pen.Width, points, asLine);
    });
}

void ScreenInkRenderer::DrawStart(const InkPen& pen, StrokePoint p1, StrokePoint p2) {
    // The shift by one keeps a click with p1 = p2 from having zero length.
    const StrokePoint moved{p2.x + 1, p2.y + 1};
    if (pen.Transparent) {
        const StrokePoint line[] = {p1, moved};
        Highlighter(pen, line, true);
        return;
    }
    // The tension-0 curve from the moved point to p1: a straight line, a dot when p1 = p2.
    const StrokePoint line[] = {moved, p1};
    Opaque(pen, line, CardinalSplinePath(line, 0.0));
}

void ScreenInkRenderer::DrawSegment(const InkPen& pen, StrokePoint p1, StrokePoint p2) {
    const StrokePoint line[] = {p1, p2};
    if (pen.Transparent)
        Highlighter(pen, line, false);
    else
        Opaque(pen, line, CardinalSplinePath(line, 0.0));
}

void ScreenInkRenderer::DrawRun(const InkPen& pen, std::span<const StrokePoint> run) {
    if (run.size() < 2)
        return;
    // The highlighter joins all the points with straight lines, whereas opaque ink uses the inner
    // ones as curve controls.
    if (pen.Transparent)
        Highlighter(pen, run, false);
    else
        Opaque(pen, run, RunPath(run));
}

} // namespace brivanta
