#pragma once

#include "platform/ScreenSurface.h"
#include "platform/x11/X11Display.h"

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
class ScreenSurfaceX11 final : public ScreenSurface {
public:
    /// Empty when there is no X server.
    static std::unique_ptr<ScreenSurfaceX11> Open();
    ~ScreenSurfaceX11() override;
    ScreenSurfaceX11(const ScreenSurfaceX11&) = delete;
    ScreenSurfaceX11& operator=(const ScreenSurfaceX11&) = delete;

    ScreenArea Bounds() override;
    bool Draw(const ScreenArea& area, const ScreenPainter& paint) override;
    QImage CopyRegion(const ScreenArea& area) override;
    QImage Screenshot() override;
    void RepaintAll() override;
    void Repaint(const ScreenArea& area) override;

private:
    struct Gc;
    explicit ScreenSurfaceX11(x11::DisplayPtr display);
    ScreenArea BoundsLocked() const;
    void RepaintLocked(const ScreenArea& area);

    std::mutex mutex_; // guards every use of display_ and gc_
    x11::DisplayPtr display_;
    std::unique_ptr<Gc> gc_;
};

} // namespace brivanta
