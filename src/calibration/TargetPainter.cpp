// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/TargetPainter.h"

#include "platform/Monitors.h"
#include "platform/TargetLayer.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace brivanta {
namespace {

QColor ToQColor(ColourRef c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

// The normalised rectangle of a shape: GDI's Rectangle draws the same for swapped corners.
PixelRect Normalised(const PixelRect& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

// Every pixel is filled as an integer rectangle: QPainter's fillRect of whole pixels
// without antialiasing touches exactly those pixels, whatever its pen rules for outlines.
void PaintRectangle(QPainter& p, const TargetShape& s) {
    const PixelRect r = Normalised(s.Rect);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return;
    const QColor pen = ToQColor(s.Pen);
    if (w > 2 && h > 2)
        p.fillRect(r.left + 1, r.top + 1, w - 2, h - 2, ToQColor(s.Brush));
    p.fillRect(r.left, r.top, w, 1, pen);
    p.fillRect(r.left, r.bottom - 1, w, 1, pen);
    p.fillRect(r.left, r.top, 1, h, pen);
    p.fillRect(r.right - 1, r.top, 1, h, pen);
}

// Bresenham from From towards To, To left out. The targets' lines are horizontal and
// vertical, where this is exactly what LineTo paints.
void PaintLine(QPainter& p, const TargetShape& s) {
    const QColor pen = ToQColor(s.Pen);
    int x = s.From.x;
    int y = s.From.y;
    const int dx = std::abs(s.To.x - x);
    const int dy = -std::abs(s.To.y - y);
    const int sx = x < s.To.x ? 1 : -1;
    const int sy = y < s.To.y ? 1 : -1;
    if (dy == 0 || dx == 0) {
        if (dx == 0 && dy == 0)
            return;
        const int left = dx == 0 ? x : (sx > 0 ? x : s.To.x + 1);
        const int top = dy == 0 ? y : (sy > 0 ? y : s.To.y + 1);
        p.fillRect(left, top, dx == 0 ? 1 : dx, dy == 0 ? 1 : -dy, pen);
        return;
    }
    int err = dx + dy;
    while (x != s.To.x || y != s.To.y) {
        p.fillRect(x, y, 1, 1, pen);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

} // namespace

void PaintTargetShapes(QPainter& painter, std::span<const TargetShape> shapes) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const TargetShape& s : shapes) {
        if (s.Kind == TargetShapeKind::Rectangle)
            PaintRectangle(painter, s);
        else
            PaintLine(painter, s);
    }
    painter.restore();
}

ScreenArea ShapeArea(const TargetShape& s) {
    if (s.Kind == TargetShapeKind::Rectangle) {
        const PixelRect r = Normalised(s.Rect);
        return ScreenArea{r.left, r.top, r.right, r.bottom}.Empty()
                   ? ScreenArea{}
                   : ScreenArea{r.left, r.top, r.right, r.bottom};
    }
    if (s.From == s.To)
        return {};
    // Both ends, one pixel wide; the left-out end pixel makes this one pixel too large at
    // most, which costs nothing.
    return {std::min(s.From.x, s.To.x), std::min(s.From.y, s.To.y),
            std::max(s.From.x, s.To.x) + 1, std::max(s.From.y, s.To.y) + 1};
}

namespace {

/// Calls draw(area, group) for each rectangle with the lines that follow it and the area they
/// touch; true when every call was.
template <typename Draw>
bool ForEachTarget(std::span<const TargetShape> shapes, const Draw& draw) {
    bool ok = true;
    std::size_t first = 0;
    while (first < shapes.size()) {
        std::size_t end = first + 1;
        while (end < shapes.size() && shapes[end].Kind != TargetShapeKind::Rectangle)
            ++end;
        const auto group = shapes.subspan(first, end - first);
        ScreenArea area;
        for (const TargetShape& s : group)
            area = area.United(ShapeArea(s));
        if (!area.Empty())
            ok = draw(area, group) && ok;
        first = end;
    }
    return ok;
}

} // namespace

bool PaintTargets(ScreenSurface& screen, std::span<const TargetShape> shapes) {
    return ForEachTarget(shapes, [&screen](const ScreenArea& area, std::span<const TargetShape> group) {
        return screen.Draw(area, [group](QPainter& p) { PaintTargetShapes(p, group); });
    });
}

bool PaintTargets(TargetLayer& layer, const ScreenArea& monitor, std::span<const TargetShape> shapes) {
    return ForEachTarget(shapes, [&](const ScreenArea& area, std::span<const TargetShape> group) {
        // A rectangle's outline and inside cover its whole area: nothing of the screen shows
        // through.
        QImage picture(area.Width(), area.Height(), QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter p(&picture);
        p.translate(-area.left, -area.top);
        PaintTargetShapes(p, group);
        p.end();
        return layer.Show(MonitorToScreen(monitor, area), picture);
    });
}

} // namespace brivanta
