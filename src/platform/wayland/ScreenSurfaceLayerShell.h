// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"
#include "platform/portal/PortalScreenshot.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandShmBuffer.h"

#include <QImage>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct wl_surface;
struct zwlr_layer_surface_v1;
struct wp_viewport;

namespace brivanta {

/// Drawing "on the screen" of a Wayland compositor with wlroots' layer shell (sway, Hyprland,
/// labwc, Wayfire, river; KWin too): a surface of the overlay layer on one output, above
/// every window and panel, anchored to all four edges, reserving no room, taking no keyboard
/// focus and with an empty input region, so that every press and motion reaches what lies
/// beneath. Transparent wherever nothing was drawn.
///
/// Screen pixels are the output's own pixels: the buffers have the output's pixel size
/// and a viewport lays them over the surface's logical size (with any scale, fractional
/// too); without the viewporter the output's integer scale does.
///
/// Its pixels are kept in a picture of its own; each change goes out in one of two
/// shared-memory buffers, the one the compositor does not hold, with only the changed part
/// damaged. What the user sees (Draw, CopyRegion, Screenshot) is the output's picture through
/// wlroots' screen copy, taken on the same connection after the last commit, so the surface's
/// own pixels are in it. A compositor without screen copy (KWin) gives it through the desktop's
/// Screenshot portal instead, after a round trip that makes sure the compositor has the last
/// commit; that costs a portal request per reading (Draw, CopyRegion, Screenshot; DrawOver
/// reads nothing), and with no portal, or once the user refused it, those readings are empty.
///
/// One libwayland-client connection of its own, used under a mutex.
class ScreenSurfaceLayerShell final : public ScreenSurface {
public:
    /// On the output named `outputName` (the first one when empty or unknown). Empty, with
    /// the reason in *whyNot (when given), when there is no compositor, it offers no layer
    /// shell or no output, or the surface was refused.
    static std::unique_ptr<ScreenSurfaceLayerShell> Open(std::string_view outputName = {},
                                                         std::string* whyNot = nullptr);
    ~ScreenSurfaceLayerShell() override;
    ScreenSurfaceLayerShell(const ScreenSurfaceLayerShell&) = delete;
    ScreenSurfaceLayerShell& operator=(const ScreenSurfaceLayerShell&) = delete;

    ScreenArea Bounds() override;
    bool Draw(const ScreenArea& area, const ScreenPainter& paint) override;
    bool DrawOver(const ScreenArea& area, const ScreenPainter& paint) override;
    QImage CopyRegion(const ScreenArea& area) override;
    QImage Screenshot() override;
    void RepaintAll() override;
    void Repaint(const ScreenArea& area) override;
    void ClearSeparateDrawing(const ScreenArea& area) override { Repaint(area); }
    bool KeepsDrawingApart() override { return true; }
    void ReadSeparateDrawing(const SeparateDrawingReader& read) override;

    /// The output's name.
    [[nodiscard]] std::string OutputName();

private:
    struct Listeners; // the layer surface's configure and closed listeners

    explicit ScreenSurfaceLayerShell(std::unique_ptr<wayland::WaylandConnection> connection);
    bool Create(std::string_view outputName, std::string* whyNot);
    // Takes in a new configure (a new size) and a closed surface. False when the surface can
    // no longer be drawn on. Requires mutex_.
    bool FollowLocked();
    // Fits the picture and the buffers to the output's pixels. Requires mutex_.
    bool ResizeLocked();
    // Sends the picture's `changed` pixels in a free buffer. Requires mutex_.
    bool PresentLocked(const ScreenArea& changed);
    QImage SeenLocked(const ScreenArea& a);
    // The same through the Screenshot portal. Requires mutex_.
    QImage SeenThroughPortalLocked(const ScreenArea& a);

    std::mutex mutex_; // guards everything below
    std::unique_ptr<wayland::WaylandConnection> connection_;
    wayland::WaylandOutput* output_ = nullptr;
    std::string outputName_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    std::uint32_t pendingSerial_ = 0;
    bool configurePending_ = false;
    std::int32_t logicalWidth_ = 0;
    std::int32_t logicalHeight_ = 0;
    bool closed_ = false;
    QImage picture_; // premultiplied ARGB, the output's pixel size
    ScreenArea drawn_; // bounds of the picture's non-transparent pixels; empty for none
    ScreenArea dropped_; // changes no buffer could take yet: damaged with the next one
    std::array<std::unique_ptr<wayland::WaylandShmBuffer>, 2> buffers_;
    // Where the compositor has no screen copy: the desktop's Screenshot portal, or null.
    std::unique_ptr<PortalScreenshot> portal_;
    bool portalRefused_ = false; // the user said no: not asked again
};

} // namespace brivanta
