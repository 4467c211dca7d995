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
///
/// The pen's pieces of ink go to the server in one round trip, without reading the screen
/// back: anti-aliased ink as a layer composited over the screen (the Render extension), the
/// highlighter as a picture ANDed into it; where the server cannot, they are drawn as Draw
/// does.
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

private:
    struct Gc;
    explicit ScreenSurfaceX11(x11::DisplayPtr display);
    ScreenArea BoundsLocked();
    void RepaintLocked(const ScreenArea& area);
    /// `paint` painted on a picture of `a` of its own: a transparent layer (premultiplied ARGB)
    /// when `layer`, else plain white RGB.
    static QImage PaintApart(const ScreenArea& a, const ScreenPainter& paint, bool layer);

    std::mutex mutex_; // guards every use of display_, gc_ and the size
    x11::DisplayPtr display_;
    std::unique_ptr<Gc> gc_;
    int width_ = 0;  // the screen's size, followed through the root's ConfigureNotify
    int height_ = 0;
};

} // namespace brivanta
