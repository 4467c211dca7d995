// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <mutex>
#include <vector>

namespace brivanta {

/// Test double: a screen held in memory. Draw paints on it as the real surface does (screen
/// coordinates, clipped to the area, no antialiasing); repaints put back the `Desktop`
/// picture. Records every drawn area and every repaint. A window that repaints itself over the
/// drawing is played by WindowRepainted, and reported by TakeRepaintedAreas. Needs Qt Gui.
class MemoryScreenSurface final : public ScreenSurface {
public:
    MemoryScreenSurface(int width, int height, QColor desktop = QColor(40, 80, 120))
        : desktop_(width, height, QImage::Format_RGB32) {
        desktop_.fill(desktop);
        screen_ = desktop_;
    }

    ScreenArea Bounds() override { return {0, 0, screen_.width(), screen_.height()}; }

    bool Draw(const ScreenArea& area, const ScreenPainter& paint) override {
        std::lock_guard lock(mutex_);
        const ScreenArea a = area.Intersected(Bounds());
        if (a.Empty() || !paint)
            return false;
        drawn_.push_back(a);
        QPainter p(&screen_);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setClipRect(a.left, a.top, a.Width(), a.Height());
        paint(p);
        return true;
    }

    QImage CopyRegion(const ScreenArea& area) override {
        std::lock_guard lock(mutex_);
        const ScreenArea a = area.Intersected(Bounds());
        return a.Empty() ? QImage() : screen_.copy(a.left, a.top, a.Width(), a.Height());
    }

    QImage Screenshot() override {
        std::lock_guard lock(mutex_);
        return screen_.copy();
    }

    void RepaintAll() override {
        {
            std::lock_guard lock(mutex_);
            ++wipes_;
        }
        Repaint(Bounds());
    }

    void Repaint(const ScreenArea& area) override {
        std::lock_guard lock(mutex_);
        ++repaints_;
        const ScreenArea a = area.Intersected(Bounds());
        if (a.Empty())
            return;
        QPainter p(&screen_);
        p.drawImage(a.left, a.top, desktop_, a.left, a.top, a.Width(), a.Height());
    }

    std::uint64_t Wipes() override {
        std::lock_guard lock(mutex_);
        return wipes_;
    }

    bool TakeRepaintedAreas(std::vector<ScreenArea>& areas) override {
        std::lock_guard lock(mutex_);
        for (const ScreenArea& a : repainted_)
            AddToAreas(areas, a);
        repainted_.clear();
        return true;
    }

    /// Another program painted `area` (clipped to the screen) with `colour`, over whatever
    /// was drawn there.
    void WindowRepainted(const ScreenArea& area, QColor colour) {
        std::lock_guard lock(mutex_);
        const ScreenArea a = area.Intersected(Bounds());
        if (a.Empty())
            return;
        QPainter p(&screen_);
        p.fillRect(a.left, a.top, a.Width(), a.Height(), colour);
        repainted_.push_back(a);
    }

    std::vector<ScreenArea> DrawnAreas() const {
        std::lock_guard lock(mutex_);
        return drawn_;
    }
    int Repaints() const {
        std::lock_guard lock(mutex_);
        return repaints_;
    }

private:
    mutable std::mutex mutex_;
    QImage desktop_;
    QImage screen_;
    std::vector<ScreenArea> drawn_;
    std::vector<ScreenArea> repainted_;
    int repaints_ = 0;
    std::uint64_t wipes_ = 0;
};

} // namespace brivanta
