// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <functional>
#include <mutex>

namespace brivanta {

/// Test double of the overlay of composited desktops, in memory: the windows' picture and,
/// apart from it, a transparent layer above. Draw paints on what the user sees and keeps the
/// pixels it changed, opaque, in the layer; screenshots show the windows with the layer on
/// top; repaints and ClearSeparateDrawing clear the layer. The windows change only through
/// PaintWindows. Needs Qt Gui.
class MemoryOverlaySurface final : public ScreenSurface {
public:
    MemoryOverlaySurface(int width, int height, QColor windows = QColor(40, 80, 120))
        : windows_(width, height, QImage::Format_RGB32),
          layer_(width, height, QImage::Format_ARGB32_Premultiplied) {
        windows_.fill(windows);
        layer_.fill(Qt::transparent);
    }

    ScreenArea Bounds() override { return {0, 0, windows_.width(), windows_.height()}; }

    bool Draw(const ScreenArea& area, const ScreenPainter& paint) override {
        std::lock_guard lock(mutex_);
        const ScreenArea a = area.Intersected(Bounds());
        if (a.Empty() || !paint)
            return false;
        const QImage seen = SeenLocked();
        QImage painted = seen.copy();
        {
            QPainter p(&painted);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setClipRect(a.left, a.top, a.Width(), a.Height());
            paint(p);
        }
        for (int y = a.top; y < a.bottom; ++y)
            for (int x = a.left; x < a.right; ++x)
                if (painted.pixel(x, y) != seen.pixel(x, y))
                    layer_.setPixel(x, y, painted.pixel(x, y) | 0xFF000000u);
        return true;
    }

    QImage CopyRegion(const ScreenArea& area) override {
        std::lock_guard lock(mutex_);
        const ScreenArea a = area.Intersected(Bounds());
        return a.Empty() ? QImage() : SeenLocked().copy(a.left, a.top, a.Width(), a.Height());
    }
    QImage Screenshot() override {
        std::lock_guard lock(mutex_);
        return SeenLocked();
    }
    void RepaintAll() override { Repaint(Bounds()); }
    void Repaint(const ScreenArea& area) override { ClearSeparateDrawing(area); }
    void ClearSeparateDrawing(const ScreenArea& area) override {
        std::lock_guard lock(mutex_);
        ++clears_;
        const ScreenArea a = area.Intersected(Bounds());
        if (a.Empty())
            return;
        QPainter p(&layer_);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(a.left, a.top, a.Width(), a.Height(), Qt::transparent);
    }
    bool KeepsDrawingApart() override { return true; }
    void ReadSeparateDrawing(const SeparateDrawingReader& read) override {
        std::lock_guard lock(mutex_);
        bool any = false;
        for (int y = 0; y < layer_.height() && !any; ++y)
            for (int x = 0; x < layer_.width() && !any; ++x)
                any = qAlpha(layer_.pixel(x, y)) != 0;
        if (any && read)
            read(layer_.copy(), Bounds());
    }

    /// A window beneath changes its picture.
    void PaintWindows(const std::function<void(QPainter&)>& paint) {
        std::lock_guard lock(mutex_);
        QPainter p(&windows_);
        paint(p);
    }
    /// The overlay's own pixels.
    QImage Layer() const {
        std::lock_guard lock(mutex_);
        return layer_.copy();
    }
    int Clears() const {
        std::lock_guard lock(mutex_);
        return clears_;
    }

private:
    QImage SeenLocked() const {
        QImage seen = windows_.copy();
        QPainter p(&seen);
        p.drawImage(0, 0, layer_);
        return seen;
    }

    mutable std::mutex mutex_;
    QImage windows_;
    QImage layer_;
    int clears_ = 0;
};

} // namespace brivanta
