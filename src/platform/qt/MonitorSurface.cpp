// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/MonitorSurface.h"

#include <QImage>
#include <QPainter>

namespace brivanta {

// Presents one monitor's part of the wrapped screen surface as a surface of its own. Areas passed
// in are moved to screen coordinates and clipped by OnScreen, and one that misses the monitor
// never reaches the wrapped surface. Painters get a shifted origin, and repainted areas on their
// way out are shifted back. The monitor's place is looked up in each call that needs it and never
// kept, while RepaintAll, KeepsDrawingApart and Wipes pass straight through.
MonitorSurface::MonitorSurface(std::unique_ptr<ScreenSurface> screen,
                               std::shared_ptr<const CurrentMonitor> monitor)
    : screen_(std::move(screen)), monitor_(std::move(monitor)) {}

ScreenArea MonitorSurface::MonitorArea() {
    const ScreenArea whole = screen_->Bounds();
    const ScreenArea m = monitor_->AreaOr(whole).Intersected(whole);
    // A monitor that lies wholly outside the screen counts as none set, so the result is empty
    // only if the screen itself is.
    return m.Empty() ? whole : m;
}

ScreenArea MonitorSurface::OnScreen(const ScreenArea& area, ScreenArea* monitor) {
    const ScreenArea m = MonitorArea();
    if (monitor)
        *monitor = m;
    return MonitorToScreen(m, area).Intersected(m);
}

ScreenArea MonitorSurface::Bounds() {
    const ScreenArea m = MonitorArea();
    return {0, 0, m.Width(), m.Height()};
}

bool MonitorSurface::Draw(const ScreenArea& area, const ScreenPainter& paint) {
    return DrawWith(&ScreenSurface::Draw, area, paint);
}

bool MonitorSurface::DrawOver(const ScreenArea& area, const ScreenPainter& paint) {
    return DrawWith(&ScreenSurface::DrawOver, area, paint);
}

bool MonitorSurface::DrawAnd(const ScreenArea& area, const ScreenPainter& paint) {
    return DrawWith(&ScreenSurface::DrawAnd, area, paint);
}

bool MonitorSurface::DrawWith(DrawCall draw, const ScreenArea& area, const ScreenPainter& paint) {
    ScreenArea m;
    // The clip and the painter's shift below use this one reading of the monitor, so they agree
    // even if it moves between calls.
    const ScreenArea target = OnScreen(area, &m);
    if (target.Empty())
        return false;
    return (screen_.get()->*draw)(target, [&](QPainter& painter) {
        // The wrapped surface gets its painter back as it was, whatever the callback sets on it.
        painter.save();
        painter.translate(m.left, m.top);
        paint(painter);
        painter.restore();
    });
}

QImage MonitorSurface::CopyRegion(const ScreenArea& area) {
    const ScreenArea target = OnScreen(area);
    return target.Empty() ? QImage() : screen_->CopyRegion(target);
}

// Copies the monitor's region instead of asking for the wrapped surface's Screenshot, which is not
// limited to the monitor.
QImage MonitorSurface::Screenshot() { return screen_->CopyRegion(MonitorArea()); }

void MonitorSurface::RepaintAll() { screen_->RepaintAll(); }

void MonitorSurface::Repaint(const ScreenArea& area) {
    const ScreenArea target = OnScreen(area);
    if (!target.Empty())
        screen_->Repaint(target);
}

void MonitorSurface::ClearSeparateDrawing(const ScreenArea& area) {
    const ScreenArea target = OnScreen(area);
    if (!target.Empty())
        screen_->ClearSeparateDrawing(target);
}

bool MonitorSurface::KeepsDrawingApart() { return screen_->KeepsDrawingApart(); }

bool MonitorSurface::TakeRepaintedAreas(std::vector<ScreenArea>& areas) {
    std::vector<ScreenArea> onScreen;
    if (!screen_->TakeRepaintedAreas(onScreen))
        return false;
    // The monitor's part of each, in the monitor's pixels.
    const ScreenArea m = MonitorArea();
    // With the monitor at 1920 to 3840, a screen area from 1900 to 2000 is cut to 1920 to 2000 and
    // reported as 0 to 80.
    for (const ScreenArea& a : onScreen) {
        const ScreenArea mine = a.Intersected(m);
        if (!mine.Empty())
            AddToAreas(areas, {mine.left - m.left, mine.top - m.top, mine.right - m.left,
                               mine.bottom - m.top});
    }
    return true;
}

std::uint64_t MonitorSurface::Wipes() { return screen_->Wipes(); }

} // namespace brivanta
