// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"
#include "platform/x11/X11Display.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace brivanta {

/// Drawing straight on the root window of an X server without a compositing manager, through
/// a GC whose subwindow mode includes the inferiors: what it draws lies over every window,
/// frames included, until they repaint. (Under a compositing manager the root is hidden
/// behind the composited picture; that desktop needs an overlay surface instead.)
///
/// One Xlib connection of its own, used under a mutex: the calibration worker paints the
/// targets while the user-interface thread repaints or takes screenshots.
///
/// The pen's pieces of ink go to the server in one round trip, without reading the screen
/// back: anti-aliased ink as a layer composited over the screen (the Render extension), the
/// highlighter as a picture ANDed into it; where the server cannot, they are drawn as Draw
/// does. The server's blend rounds its products exactly where the toolkit's approximates, so
/// a partly covered pixel at the ink's edge may differ by one in a channel from what Draw
/// gives; untouched and fully inked pixels, and the highlighter's, are the same.
///
/// Where the server has the DAMAGE extension, it tells which parts of the screen other
/// programs repainted (TakeRepaintedAreas): a damage object on the root reports every change
/// of the screen, its inferiors' included, and the changes this connection made itself are
/// known by the requests' serial numbers and left out.
class ScreenSurfaceX11 final : public ScreenSurface {
public:
    /// Empty when there is no X server.
    static std::unique_ptr<ScreenSurfaceX11> Open();
    ~ScreenSurfaceX11() override;
    ScreenSurfaceX11(const ScreenSurfaceX11&) = delete;
    ScreenSurfaceX11& operator=(const ScreenSurfaceX11&) = delete;

    ScreenArea Bounds() override;
    bool Draw(const ScreenArea& area, const ScreenPainter& paint) override;
    bool DrawOver(const ScreenArea& area, const ScreenPainter& paint) override;
    bool DrawAnd(const ScreenArea& area, const ScreenPainter& paint) override;
    QImage CopyRegion(const ScreenArea& area) override;
    QImage Screenshot() override;
    void RepaintAll() override;
    void Repaint(const ScreenArea& area) override;
    bool TakeRepaintedAreas(std::vector<ScreenArea>& areas) override;
    std::uint64_t Wipes() override { return wipes_.load(std::memory_order_relaxed); }

private:
    struct Gc;
    explicit ScreenSurfaceX11(x11::DisplayPtr display);
    /// Reads every event that has come: the screen's size, the screen's damage.
    ScreenArea BoundsLocked();
    /// Marks the requests made from `firstSerial` until now as this surface's own drawing,
    /// on `area`.
    void OwnDrawingLocked(unsigned long firstSerial, const ScreenArea& area);
    void RepaintLocked(const ScreenArea& area);
    /// DrawOver (`over`) or DrawAnd.
    bool DrawApart(const ScreenArea& area, const ScreenPainter& paint, bool over);

    std::mutex mutex_; // guards every use of display_, gc_ and the size
    x11::DisplayPtr display_;
    std::unique_ptr<Gc> gc_;
    int width_ = 0;  // the screen's size, followed through the root's ConfigureNotify
    int height_ = 0;
    std::atomic<std::uint64_t> wipes_{0};
};

} // namespace brivanta
