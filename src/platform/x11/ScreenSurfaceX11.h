#pragma once

#include "platform/ScreenSurface.h"
#include "platform/x11/X11Display.h"

namespace brivanta {

/// Drawing straight on the root window of an X server without a compositing manager.
class ScreenSurfaceX11 final : public ScreenSurface {
public:
    /// Empty when there is no X server.
    static std::unique_ptr<ScreenSurfaceX11> Open();

    void RepaintAll() override;

private:
    explicit ScreenSurfaceX11(x11::DisplayPtr display) : display_(std::move(display)) {}
    x11::DisplayPtr display_;
};

} // namespace brivanta
