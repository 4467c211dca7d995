// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/WaylandOutput.h"

#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

namespace brivanta::wayland {

// Keeps the description of one output up to date from two sources, the wl_output events and, once
// Describe has been given a manager, the xdg-output events. The listeners only store what arrives,
// during the connection's dispatches; the getters combine it when asked, preferring the xdg-output
// name and logical size and otherwise working from the mode, transform and scale.
struct WaylandOutput::Listeners {
    static WaylandOutput* Self(void* data) { return static_cast<WaylandOutput*>(data); }

    static void Geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
                         std::int32_t, std::int32_t, const char*, const char*,
                         std::int32_t transform) {
        WaylandOutput* o = Self(data);
        o->transform_ = transform;
        // Without xdg-output this is the best place there is (in compositor coordinates).
        if (!o->xdg_) {
            o->x_ = x;
            o->y_ = y;
        }
    }
    static void Mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                     std::int32_t height, std::int32_t) {
        // An output may list several modes, and only the current one counts. The size is kept as
        // sent, before any rotation.
        if (flags & WL_OUTPUT_MODE_CURRENT) {
            Self(data)->modeWidth_ = width;
            Self(data)->modeHeight_ = height;
        }
    }
    // Nothing waits for the end of a group of events: each value is visible to the getters as soon
    // as its own event is handled.
    static void Done(void*, wl_output*) {}
    static void Scale(void* data, wl_output*, std::int32_t factor) {
        // LogicalArea divides by this, so it must never be zero.
        Self(data)->scale_ = factor > 0 ? factor : 1;
    }
    static void Name(void* data, wl_output*, const char* name) { Self(data)->name_ = name ? name : ""; }
    static void Description(void*, wl_output*, const char*) {}

    // libwayland calls the entries by event number, so their order has to stay that of the
    // protocol.
    static constexpr wl_output_listener kOutput{Geometry, Mode, Done, Scale, Name, Description};

    static void LogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        Self(data)->x_ = x;
        Self(data)->y_ = y;
    }
    static void LogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
        Self(data)->logicalWidth_ = width;
        Self(data)->logicalHeight_ = height;
    }
    static void XdgDone(void*, zxdg_output_v1*) {}
    static void XdgName(void* data, zxdg_output_v1*, const char* name) {
        Self(data)->xdgName_ = name ? name : "";
    }
    static void XdgDescription(void*, zxdg_output_v1*, const char*) {}

    static constexpr zxdg_output_v1_listener kXdg{LogicalPosition, LogicalSize, XdgDone, XdgName,
                                                  XdgDescription};
};

WaylandOutput::WaylandOutput(wl_output* output, std::uint32_t globalName)
    : output_(output), globalName_(globalName) {
    // The listener keeps `this`, so the object must stay at one address for as long as the proxy
    // lives.
    wl_output_add_listener(output_, &Listeners::kOutput, this);
}

WaylandOutput::~WaylandOutput() {
    if (xdg_)
        zxdg_output_v1_destroy(xdg_);
    // From this version on, release tells the compositor that the output is no longer used; before
    // it, only the proxy can be dropped.
    if (wl_output_get_version(output_) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output_);
    else
        wl_output_destroy(output_);
}

void WaylandOutput::Describe(zxdg_output_manager_v1* manager) {
    // Does nothing the second time or without a manager, so the connection can call it both when
    // an output appears and when the manager does.
    if (xdg_ || !manager)
        return;
    xdg_ = zxdg_output_manager_v1_get_xdg_output(manager, output_);
    zxdg_output_v1_add_listener(xdg_, &Listeners::kXdg, this);
}

const std::string& WaylandOutput::Name() const noexcept {
    return xdgName_.empty() ? name_ : xdgName_;
}

// A 1920x1080 mode with transform 1 is 1080 wide and 1920 high.
std::int32_t WaylandOutput::PixelWidth() const noexcept {
    // Transforms 1, 3, 5 and 7 turn the output by a quarter.
    return (transform_ & 1) ? modeHeight_ : modeWidth_;
}

std::int32_t WaylandOutput::PixelHeight() const noexcept {
    return (transform_ & 1) ? modeWidth_ : modeHeight_;
}

// Right and bottom are position plus size. Without xdg-output, a 3840x2160 mode at scale 2 placed
// at (1920, 0) gives {1920, 0, 3840, 1080}.
ScreenArea WaylandOutput::LogicalArea() const noexcept {
    const std::int32_t w = logicalWidth_ > 0 ? logicalWidth_ : PixelWidth() / scale_;
    const std::int32_t h = logicalHeight_ > 0 ? logicalHeight_ : PixelHeight() / scale_;
    return {x_, y_, x_ + w, y_ + h};
}

} // namespace brivanta::wayland
