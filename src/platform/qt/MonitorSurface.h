// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Monitors.h"
#include "platform/ScreenSurface.h"

#include <memory>

namespace brivanta {

/// The screen surface of one monitor: its points are the monitor's own pixels, (0, 0) at the
/// monitor's top left, and reach the X screen at the monitor's place (CurrentMonitor, read at
/// every call, so a display change is followed at once). Without a monitor set it is the
/// whole screen. Thread rules as those of the surface it wraps.
class MonitorSurface final : public ScreenSurface {
public:
    /// Neither may be null.
    MonitorSurface(std::unique_ptr<ScreenSurface> screen, std::shared_ptr<const CurrentMonitor> monitor);

    ScreenArea Bounds() override;
    bool Draw(const ScreenArea& area, const ScreenPainter& paint) override;
    bool DrawOver(const ScreenArea& area, const ScreenPainter& paint) override;
    bool DrawAnd(const ScreenArea& area, const ScreenPainter& paint) override;
    QImage CopyRegion(const ScreenArea& area) override;
    QImage Screenshot() override;
    void RepaintAll() override;
    void Repaint(const ScreenArea& area) override;
    void ClearSeparateDrawing(const ScreenArea& area) override;
    bool KeepsDrawingApart() override;
    bool TakeRepaintedAreas(std::vector<ScreenArea>& areas) override;
    std::uint64_t Wipes() override;

private:
    bool DrawWith(DrawCall draw, const ScreenArea& area, const ScreenPainter& paint);
    /// The monitor's area on the X screen (within it).
    ScreenArea MonitorArea();
    /// `area` of the monitor on the X screen, clipped to the monitor.
    ScreenArea OnScreen(const ScreenArea& area, ScreenArea* monitor = nullptr);

    std::unique_ptr<ScreenSurface> screen_;
    std::shared_ptr<const CurrentMonitor> monitor_;
};

} // namespace brivanta
