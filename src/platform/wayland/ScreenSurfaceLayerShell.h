// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"
#include "platform/portal/PortalScreenshot.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandShmBuffer.h"

#include <QImage>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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
/// The surface is on the screen only while it holds ink: once the last of it is wiped it goes
/// away (a transparent overlay over the whole output still costs the compositor a blend of
/// every frame), and the next drawing makes it again. When the compositor closes it (its
/// output went away, say), a new one is made as soon as an output is there, on the named
/// output when it comes back, and the ink it held is shown again.
///
/// One libwayland-client connection of its own, used under a mutex; a thread of its own
/// handles the compositor's events between the calls (a closed surface, an output that
/// comes back, the buffers it gives back).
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

    /// The output's name (the last one it was on while there is none).
    [[nodiscard]] std::string OutputName();
    /// True while a layer surface of this is on the screen (it holds ink).
    [[nodiscard]] bool Mapped();

private:
    struct Listeners; // the layer surface's configure and closed listeners

    explicit ScreenSurfaceLayerShell(std::unique_ptr<wayland::WaylandConnection> connection);
    bool Create(std::string_view outputName, std::string* whyNot);
    // Takes in the compositor's events: a new size, a closed surface, outputs that came or
    // went; shows the ink again on a new surface when the old one was lost. False when the
    // surface cannot be drawn on. Requires mutex_.
    bool FollowLocked();
    // Makes the layer surface on output_ and waits for its first configure. Requires mutex_.
    bool MapLocked(std::string* whyNot = nullptr);
    // Takes the layer surface off the screen; the picture and the buffers stay.
    // Requires mutex_.
    void UnmapLocked();
    // Applies the configured logical size (viewport or buffer scale). Requires mutex_.
    void ApplyConfigureLocked();
    // Fits the picture and the buffers to the output's pixels, keeping the ink that still
    // fits. Requires mutex_.
    bool FitPictureLocked();
    // Sends the picture's `changed` pixels in a free buffer, making the surface first when
    // there is none. Requires mutex_.
    bool PresentLocked(const ScreenArea& changed);
    QImage SeenLocked(const ScreenArea& a);
    // The same through the Screenshot portal. Requires mutex_.
    QImage SeenThroughPortalLocked(const ScreenArea& a);
    // The thread that handles the compositor's events between the calls.
    void Watch();

    std::mutex mutex_; // guards everything below but the watch thread's pipe
    std::unique_ptr<wayland::WaylandConnection> connection_;
    std::string wantedOutput_; // the name the settings gave
    wayland::WaylandOutput* output_ = nullptr; // null while the compositor has none
    std::uint32_t outputGlobal_ = 0; // output_'s registry name
    bool outputsChanged_ = false;
    bool broken_ = false; // the connection is gone
    std::string outputName_;
    wl_surface* surface_ = nullptr; // null while nothing is on the screen
    zwlr_layer_surface_v1* layer_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    std::uint32_t pendingSerial_ = 0;
    bool configurePending_ = false;
    bool fullDamage_ = false; // a new surface: its first buffer is damaged all over
    std::int32_t logicalWidth_ = 0;
    std::int32_t logicalHeight_ = 0;
    bool closed_ = false;
    std::chrono::steady_clock::time_point mapRefusedAt_{}; // the last refused surface
    QImage picture_; // premultiplied ARGB, the output's pixel size
    ScreenArea drawn_; // bounds of the picture's non-transparent pixels; empty for none
    ScreenArea dropped_; // changes no buffer could take yet: damaged with the next one
    std::array<std::unique_ptr<wayland::WaylandShmBuffer>, 2> buffers_;
    // Where the compositor has no screen copy: the desktop's Screenshot portal, or null.
    std::unique_ptr<PortalScreenshot> portal_;
    bool portalRefused_ = false; // the user said no: not asked again

    int stopRead_ = -1; // the watch thread ends when this pipe can be read
    int stopWrite_ = -1;
    std::thread watcher_;
};

} // namespace brivanta
