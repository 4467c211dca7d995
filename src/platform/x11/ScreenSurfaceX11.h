#pragma once

#include "platform/ScreenSurface.h"
#include "platform/x11/X11Display.h"

#include <mutex>

namespace brivanta {

/// Drawing straight on the root window of an X server without a compositing manager.
class ScreenSurfaceX11 final : public ScreenSurface {
public:
    /// Empty when there is no X server.
    static std::unique_ptr<ScreenSurfaceX11> Open();

    void RepaintAll() override;

private:
    explicit ScreenSurfaceX11(x11::DisplayPtr display) : display_(std::move(display)) {}
    std::mutex mutex_; // the calibration worker and the user-interface thread both draw
    x11::DisplayPtr display_;
};

} // namespace brivanta
