// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PenTipWindow.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandShmBuffer.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct wl_surface;
struct zwlr_layer_surface_v1;
struct wp_viewport;

namespace brivanta {

/// The pen-tip window on a wlroots compositor: a layer-shell surface of its own in the
/// overlay layer of one output, anchored to the output's top left and moved by its margins,
/// taking no keyboard and no input at all, so that it lies above the windows and never takes
/// the focus. It is a surface apart from the ink's: the eraser wipes the ink under it without
/// wiping the square.
///
/// Within one layer, sway stacks an older surface above a newer one: the surface is made
/// when this object is opened, before the ink's surface, and lives as long as it does. A
/// "window" that does not exist or is hidden is that surface showing a transparent buffer
/// (mapping it anew would need a configure round trip each time).
///
/// Points are the output's own pixels, as the screen surface's are. One libwayland-client
/// connection of its own, used under a mutex.
class PenTipWindowLayerShell final : public PenTipWindow {
public:
    /// On the output named `outputName` (the first one when empty or unknown). Empty, with
    /// the reason in *whyNot (when given), when there is no compositor, it offers no layer
    /// shell or no output, or the surface was refused.
    static std::unique_ptr<PenTipWindowLayerShell> Open(std::string_view outputName = {},
                                                        std::string* whyNot = nullptr);
    ~PenTipWindowLayerShell() override;
    PenTipWindowLayerShell(const PenTipWindowLayerShell&) = delete;
    PenTipWindowLayerShell& operator=(const PenTipWindowLayerShell&) = delete;

    bool Create(std::int32_t side) override;
    bool Exists() override;
    void MoveTo(std::int32_t x, std::int32_t y) override;
    void Show() override;
    void Repaint() override;
    void Destroy() override;

private:
    struct Listeners; // the layer surface's configure and closed listeners

    PenTipWindowLayerShell(std::unique_ptr<wayland::WaylandConnection> connection, std::string outputName)
        : connection_(std::move(connection)), outputName_(std::move(outputName)) {}
    // Makes the layer surface, mapped with a transparent square of `side` pixels. Requires mutex_.
    bool MakeSurfaceLocked(std::int32_t side, std::string* whyNot);
    // New buffers of `side` pixels, hidden. Requires mutex_.
    bool ResizeLocked(std::int32_t side, std::string* whyNot);
    void DestroySurfaceLocked();
    // Acknowledges a configure that came; false once the surface is gone. Requires mutex_.
    bool FollowLocked();
    // Gives the surface the square (shown) or the transparent buffer (hidden). Requires mutex_.
    void PresentLocked(bool shown);
    // Output pixels as the compositor's logical units of the output. Requires mutex_.
    [[nodiscard]] std::int32_t Logical(std::int32_t pixels) const;

    std::mutex mutex_; // guards everything below
    std::unique_ptr<wayland::WaylandConnection> connection_;
    const std::string outputName_;
    wayland::WaylandOutput* output_ = nullptr;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    std::unique_ptr<wayland::WaylandShmBuffer> square_; // RGB(128, 255, 128)
    std::unique_ptr<wayland::WaylandShmBuffer> clear_;  // transparent
    std::uint32_t pendingSerial_ = 0;
    bool configurePending_ = false;
    bool closed_ = false;
    bool exists_ = false; // a window was created and not destroyed
    bool shown_ = false;
};

} // namespace brivanta
