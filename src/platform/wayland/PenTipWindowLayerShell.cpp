// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/PenTipWindowLayerShell.h"

#include "platform/Log.h"
#include "platform/wayland/LayerShellProtocol.h"

#include "viewporter-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>

namespace brivanta {

using wayland::WaylandConnection;
using wayland::WaylandShmBuffer;

namespace {

// Shows the pen tip as a small square on an overlay layer surface that lets input through. Open
// makes the connection and a first surface of side 1; Create then sizes it, or makes it anew if
// the compositor closed it, and MoveTo, Show and Repaint commit changes to it. Showing and hiding
// swap two buffers, square_ and clear_, on a surface that stays mapped. The public methods take
// mutex_, and those named Locked expect it held. FollowLocked runs before each use to take in
// events and acknowledge configures.
constexpr std::chrono::milliseconds kConfigureLimit{2000};
// RGB(128, 255, 128), opaque.
constexpr std::uint32_t kPenTipPixel = 0xFF80FF80u;

} // namespace

// The callbacks run inside a dispatch or roundtrip, with mutex_ already held, so they must not
// lock it. They only note what happened; FollowLocked acts on it.
struct PenTipWindowLayerShell::Listeners {
    // The size the compositor suggests is ignored, as the square's side is set by the caller.
    static void Configure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t,
                          std::uint32_t) {
        auto* w = static_cast<PenTipWindowLayerShell*>(data);
        w->pendingSerial_ = serial;
        w->configurePending_ = true;
    }
    static void Closed(void* data, zwlr_layer_surface_v1*) {
        static_cast<PenTipWindowLayerShell*>(data)->closed_ = true;
    }
    // Static because libwayland keeps the pointer to the table for as long as the proxy lives.
    static constexpr zwlr_layer_surface_v1_listener kLayer{Configure, Closed};
};

std::unique_ptr<PenTipWindowLayerShell> PenTipWindowLayerShell::Open(std::string_view outputName,
                                                                     std::string* whyNot) {
    std::string reason;
    std::unique_ptr<PenTipWindowLayerShell> window;
    if (auto connection = WaylandConnection::Open(&reason)) {
        window.reset(new PenTipWindowLayerShell(std::move(connection), std::string(outputName)));
        std::lock_guard lock(window->mutex_);
        // A connection_ reset to null marks the failure while the lock is still held.
        if (!window->MakeSurfaceLocked(1, &reason))
            window->connection_.reset();
    }
    // The window is deleted only here, after the lock's scope has ended; deleting it inside would
    // destroy a mutex that is still locked.
    if (window && !window->connection_)
        window.reset();
    if (!window && whyNot)
        *whyNot = reason;
    return window;
}

PenTipWindowLayerShell::~PenTipWindowLayerShell() {
    std::lock_guard lock(mutex_);
    if (connection_)
        DestroySurfaceLocked();
}

// Converts output pixels to logical units by the ratio of the widths, used for both axes. With
// 3840 pixels over 1920 units, 200 becomes 100 and 101 becomes 51, as halves round away from zero.
std::int32_t PenTipWindowLayerShell::Logical(std::int32_t pixels) const {
    const std::int32_t logical = output_->LogicalArea().Width();
    const std::int32_t width = output_->PixelWidth();
    if (logical <= 0 || width <= 0 || logical == width)
        return pixels;
    return static_cast<std::int32_t>(std::lround(static_cast<double>(pixels) * logical / width));
}

bool PenTipWindowLayerShell::MakeSurfaceLocked(std::int32_t side, std::string* whyNot) {
    WaylandConnection& c = *connection_;
    if (!c.LayerShell()) {
        *whyNot = "the compositor offers no layer shell (zwlr_layer_shell_v1)";
        return false;
    }
    // Looked up again for every new surface, since the earlier output may be gone.
    output_ = c.FindOutput(outputName_);
    if (!output_) {
        *whyNot = "the compositor tells no output";
        return false;
    }
    // Flags left by the previous surface would otherwise end the wait below at once.
    closed_ = false;
    configurePending_ = false;
    surface_ = wl_compositor_create_surface(c.Compositor());
    // An empty input region: presses and motion go to what lies beneath.
    wl_region* none = wl_compositor_create_region(c.Compositor());
    wl_surface_set_input_region(surface_, none);
    wl_region_destroy(none);
    layer_ = zwlr_layer_shell_v1_get_layer_surface(c.LayerShell(), surface_, output_->Proxy(),
                                                   ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "brivanta-pen-tip");
    zwlr_layer_surface_v1_add_listener(layer_, &Listeners::kLayer, this);
    zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    // -1: the margins count from the output's edge, whatever panels reserve.
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    zwlr_layer_surface_v1_set_size(layer_, 1, 1);
    if (c.Viewporter())
        viewport_ = wp_viewporter_get_viewport(c.Viewporter(), surface_);
    // The first commit has no buffer: the compositor answers with a configure.
    wl_surface_commit(surface_);
    // FollowLocked acknowledges the first configure. That must come before ResizeLocked attaches a
    // buffer, which the layer shell treats as an error on an unconfigured surface.
    if (!c.DispatchUntil([this] { return configurePending_ || closed_; }, kConfigureLimit) ||
        !FollowLocked()) {
        *whyNot = "the compositor did not place the pen tip's layer surface";
        DestroySurfaceLocked();
        return false;
    }
    return ResizeLocked(side, whyNot);
}

bool PenTipWindowLayerShell::ResizeLocked(std::int32_t side, std::string* whyNot) {
    WaylandConnection& c = *connection_;
    const std::int32_t s = std::max(1, side);
    // Both buffers are allocated before anything is replaced, so a failure here leaves the old
    // pair and the old size in use.
    auto square = WaylandShmBuffer::Create(c.Shm(), s, s, WL_SHM_FORMAT_XRGB8888);
    auto clear = WaylandShmBuffer::Create(c.Shm(), s, s, WL_SHM_FORMAT_ARGB8888);
    if (!square || !clear) {
        *whyNot = "no shared memory for the pen tip's square";
        return false;
    }
    square->Image().fill(kPenTipPixel);
    // At least 1, because a size of 0 asks the compositor to choose, which it may do only for a
    // surface anchored to opposite edges.
    const std::int32_t logical = std::max(1, Logical(s));
    zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(logical),
                                   static_cast<std::uint32_t>(logical));
    // With a viewport the buffer is fitted to any logical size, fractional scales included.
    // Without one only whole scales work, and the buffer's side must be a multiple of the scale:
    // at scale 2 a side of 16 is sent with scale 2, a side of 15 with scale 1.
    if (viewport_)
        wp_viewport_set_destination(viewport_, logical, logical);
    else
        wl_surface_set_buffer_scale(surface_, output_->Scale() > 1 && s % output_->Scale() == 0
                                                  ? output_->Scale() : 1);
    // Replaced before PresentLocked, which reads these members. The surface comes out hidden after
    // a resize.
    square_ = std::move(square);
    clear_ = std::move(clear);
    PresentLocked(false);
    return c.Roundtrip();
}

// Copes with a surface that is partly made or not there at all. The viewport and the layer role go
// before the wl_surface they belong to.
void PenTipWindowLayerShell::DestroySurfaceLocked() {
    if (viewport_)
        wp_viewport_destroy(viewport_);
    if (layer_)
        zwlr_layer_surface_v1_destroy(layer_);
    if (surface_)
        wl_surface_destroy(surface_);
    // Noted before the pointers are cleared; with no surface there is nothing to wait for.
    const bool had = surface_ != nullptr;
    viewport_ = nullptr;
    layer_ = nullptr;
    surface_ = nullptr;
    // Off the screen before the buffers' memory goes.
    if (had)
        (void)connection_->Roundtrip();
    square_.reset();
    clear_.reset();
    exists_ = false;
    shown_ = false;
}

// False means that the surface can no longer be used and Create has to make a new one.
bool PenTipWindowLayerShell::FollowLocked() {
    if (!layer_ || closed_)
        return false;
    // closed_ is tested again because this dispatch may be what delivers the close.
    if (!connection_->DispatchWithoutWaiting() || closed_)
        return false;
    // Only the newest serial is kept: if configures 5, 6 and 7 arrive together, acknowledging 7
    // covers them all.
    if (configurePending_) {
        configurePending_ = false;
        zwlr_layer_surface_v1_ack_configure(layer_, pendingSerial_);
    }
    return true;
}

// Hiding attaches clear_ and not a null buffer, which would unmap the layer surface and require a
// new configure before it could show again.
void PenTipWindowLayerShell::PresentLocked(bool shown) {
    WaylandShmBuffer& b = shown ? *square_ : *clear_;
    // The pictures never change: a buffer goes out again whether or not the compositor still
    // holds it (it only reads it).
    wl_surface_attach(surface_, b.Proxy(), 0, 0);
    if (wl_surface_get_version(surface_) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
        wl_surface_damage_buffer(surface_, 0, 0, b.Image().width(), b.Image().height());
    else
        wl_surface_damage(surface_, 0, 0, b.Image().width(), b.Image().height());
    wl_surface_commit(surface_);
    b.Attached();
}

bool PenTipWindowLayerShell::Create(std::int32_t side) {
    std::lock_guard lock(mutex_);
    if (!connection_)
        return false;
    const std::int32_t s = std::max(1, side);
    std::string why;
    bool made = true;
    if (!FollowLocked()) {
        // The compositor closed the surface (its output went): made anew, on the output there
        // is now. (It is then the newest surface of its layer, under the ink's.)
        DestroySurfaceLocked();
        made = MakeSurfaceLocked(s, &why);
    } else if (square_->Image().width() != s) {
        made = ResizeLocked(s, &why);
    } else {
        PresentLocked(false);
        (void)connection_->DispatchWithoutWaiting();
    }
    if (!made) {
        Log(logcat::Platform, "pen-tip window: " + why);
        return false;
    }
    // The tip exists but stays hidden until Show, so the caller can place it with MoveTo first.
    exists_ = true;
    shown_ = false;
    return true;
}

// Takes in events before answering, so a surface the compositor has just closed already counts as
// gone.
bool PenTipWindowLayerShell::Exists() {
    std::lock_guard lock(mutex_);
    return connection_ && FollowLocked() && exists_;
}

void PenTipWindowLayerShell::MoveTo(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mutex_);
    if (!connection_ || !exists_ || !FollowLocked())
        return;
    // Margins are double-buffered: they take effect with the commit, together with the square.
    zwlr_layer_surface_v1_set_margin(layer_, Logical(y), 0, 0, Logical(x));
    // Committed even while hidden, so that Show brings the square up at the last place given.
    PresentLocked(shown_);
    (void)connection_->DispatchWithoutWaiting();
}

void PenTipWindowLayerShell::Show() {
    std::lock_guard lock(mutex_);
    if (!connection_ || !exists_ || !FollowLocked())
        return;
    shown_ = true;
    PresentLocked(true);
    (void)connection_->DispatchWithoutWaiting();
}

void PenTipWindowLayerShell::Repaint() {
    std::lock_guard lock(mutex_);
    if (!connection_ || !exists_ || !shown_ || !FollowLocked())
        return;
    PresentLocked(true);
    (void)connection_->DispatchWithoutWaiting();
}

// Only hides the square; the surface and its buffers stay for the next Create, and the destructor
// frees them.
void PenTipWindowLayerShell::Destroy() {
    std::lock_guard lock(mutex_);
    if (!connection_ || !exists_)
        return;
    exists_ = false;
    shown_ = false;
    // A closed surface is off the screen already, so there is nothing to hide.
    if (!FollowLocked())
        return;
    PresentLocked(false);
    // Off the screen before the caller goes on: the eraser tells the canvas it is gone.
    (void)connection_->Roundtrip();
}

} // namespace brivanta
