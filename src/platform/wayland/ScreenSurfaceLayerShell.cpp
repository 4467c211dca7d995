// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/ScreenSurfaceLayerShell.h"

#include "platform/CameraSource.h"
#include "platform/InputInjector.h"
#include "platform/Log.h"
#include "platform/wayland/LayerShellProtocol.h"
#include "platform/wayland/WaylandScreenCopy.h"

#include "viewporter-client-protocol.h"

#include <QPainter>

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brivanta {

using wayland::WaylandConnection;
using wayland::WaylandOutput;
using wayland::WaylandShmBuffer;

namespace {

constexpr std::chrono::milliseconds kConfigureLimit{2000};
// How long a change waits for the compositor to give a buffer back before it is dropped.
constexpr std::chrono::milliseconds kReleaseLimit{500};
// How long after a refused surface the next one is asked for.
constexpr std::chrono::seconds kMapRetry{5};
// How long a traced piece waits for the frame that shows it.
constexpr std::chrono::milliseconds kFrameLimit{100};

void FrameDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
constexpr wl_callback_listener kFrameDone{FrameDone};

bool Contains(const ScreenArea& outer, const ScreenArea& inner) {
    return inner.Empty() || (outer.left <= inner.left && outer.top <= inner.top &&
                             outer.right >= inner.right && outer.bottom >= inner.bottom);
}

// Paints on `picture`, whose top left pixel is the screen pixel `origin`.
void PaintArea(QImage& picture, ScreenPoint origin, const ScreenArea& a, const ScreenPainter& paint) {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(-origin.x, -origin.y);
    painter.setClipRect(a.left, a.top, a.Width(), a.Height());
    paint(painter);
}

} // namespace

struct ScreenSurfaceLayerShell::Listeners {
    static void Configure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width,
                          std::uint32_t height) {
        auto* s = static_cast<ScreenSurfaceLayerShell*>(data);
        s->pendingSerial_ = serial;
        s->configurePending_ = true;
        s->logicalWidth_ = static_cast<std::int32_t>(width);
        s->logicalHeight_ = static_cast<std::int32_t>(height);
    }
    static void Closed(void* data, zwlr_layer_surface_v1*) {
        static_cast<ScreenSurfaceLayerShell*>(data)->closed_ = true;
    }
    static constexpr zwlr_layer_surface_v1_listener kLayer{Configure, Closed};
};

ScreenSurfaceLayerShell::ScreenSurfaceLayerShell(std::unique_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)) {}

std::unique_ptr<ScreenSurfaceLayerShell> ScreenSurfaceLayerShell::Open(std::string_view outputName,
                                                                       std::string* whyNot) {
    std::string reason;
    std::unique_ptr<ScreenSurfaceLayerShell> surface;
    if (auto connection = WaylandConnection::Open(&reason)) {
        surface.reset(new ScreenSurfaceLayerShell(std::move(connection)));
        bool made = false;
        {
            std::lock_guard lock(surface->mutex_);
            made = surface->Create(outputName, &reason);
        }
        if (!made)
            surface.reset();
    }
    if (!surface && whyNot)
        *whyNot = reason;
    return surface;
}

bool ScreenSurfaceLayerShell::Create(std::string_view outputName, std::string* whyNot) {
    WaylandConnection& c = *connection_;
    if (!c.LayerShell()) {
        *whyNot = "the compositor offers no layer shell (zwlr_layer_shell_v1)";
        return false;
    }
    wantedOutput_ = std::string(outputName);
    output_ = c.FindOutput(outputName);
    if (!output_) {
        *whyNot = "the compositor tells no output";
        return false;
    }
    outputGlobal_ = output_->GlobalName();
    outputName_ = output_->Name();
    c.OnOutputsChanged([this] { outputsChanged_ = true; });
    if (!FitPictureLocked()) {
        *whyNot = "the layer surface cannot be given its buffers";
        return false;
    }
    // Once, to know that the compositor places it; it comes back with the first ink.
    if (!MapLocked(whyNot))
        return false;
    UnmapLocked();
    if (!c.ScreenCopy()) {
        std::string why;
        portal_ = PortalScreenshot::Open(&why);
        Log(logcat::Platform,
            portal_ ? std::string("layer surface: the compositor offers no screen copy "
                                  "(zwlr_screencopy_manager_v1): what the screen shows comes "
                                  "from the desktop's Screenshot portal")
                    : "layer surface: the compositor offers no screen copy "
                      "(zwlr_screencopy_manager_v1) and " + why +
                          ": screenshots, the frozen screen and drawing that reads the screen "
                          "(the highlighter over windows) have no picture of the screen");
    }
    Log(logcat::Platform, "layer surface on the output " + outputName_ + ": " +
                              std::to_string(picture_.width()) + " x " +
                              std::to_string(picture_.height()) + " pixels");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        stopRead_ = fds[0];
        stopWrite_ = fds[1];
        watcher_ = std::thread([this] { Watch(); });
    }
    return true;
}

ScreenSurfaceLayerShell::~ScreenSurfaceLayerShell() {
    if (watcher_.joinable()) {
        const char stop = 1;
        (void)!::write(stopWrite_, &stop, 1);
        watcher_.join();
    }
    if (stopRead_ >= 0)
        ::close(stopRead_);
    if (stopWrite_ >= 0)
        ::close(stopWrite_);
    std::lock_guard lock(mutex_);
    connection_->OnOutputsChanged({});
    UnmapLocked();
    // Gone from the screen before the buffers' memory goes.
    (void)connection_->Roundtrip();
    for (auto& b : buffers_)
        b.reset();
}

void ScreenSurfaceLayerShell::Watch() {
    const int fd = wl_display_get_fd(connection_->Display());
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopRead_, POLLIN, 0}};
        // Also now and then without an event: an output that came back with ink to show.
        const int ready = ::poll(fds, 2, 1000);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        std::lock_guard lock(mutex_);
        (void)FollowLocked();
        if (broken_)
            return;
    }
}

bool ScreenSurfaceLayerShell::MapLocked(std::string* whyNot) {
    WaylandConnection& c = *connection_;
    surface_ = wl_compositor_create_surface(c.Compositor());
    // An empty input region: every press and motion goes to what lies beneath. (No region
    // at all would mean the whole surface.)
    wl_region* none = wl_compositor_create_region(c.Compositor());
    wl_surface_set_input_region(surface_, none);
    wl_region_destroy(none);
    layer_ = zwlr_layer_shell_v1_get_layer_surface(c.LayerShell(), surface_, output_->Proxy(),
                                                   ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "brivanta-ink");
    zwlr_layer_surface_v1_add_listener(layer_, &Listeners::kLayer, this);
    zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // -1: reserve no room and be moved for nobody's, so that panels lie beneath it too.
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    if (c.Viewporter())
        viewport_ = wp_viewporter_get_viewport(c.Viewporter(), surface_);
    // The first commit has no buffer: the compositor answers with the size.
    closed_ = false;
    configurePending_ = false;
    wl_surface_commit(surface_);
    if (!c.DispatchUntil([this] { return configurePending_ || closed_; }, kConfigureLimit) || closed_) {
        if (whyNot)
            *whyNot = "the compositor did not place the layer surface";
        Log(logcat::Platform, "layer surface: the compositor did not place it on the output " +
                                  outputName_);
        UnmapLocked();
        return false;
    }
    ApplyConfigureLocked();
    // Its first buffer shows everything the picture holds.
    fullDamage_ = true;
    return true;
}

void ScreenSurfaceLayerShell::UnmapLocked() {
    if (viewport_)
        wp_viewport_destroy(viewport_);
    if (layer_)
        zwlr_layer_surface_v1_destroy(layer_);
    if (surface_)
        wl_surface_destroy(surface_);
    viewport_ = nullptr;
    layer_ = nullptr;
    surface_ = nullptr;
    configurePending_ = false;
    closed_ = false;
    dropped_ = {};
    (void)connection_->DispatchWithoutWaiting();
}

void ScreenSurfaceLayerShell::ApplyConfigureLocked() {
    configurePending_ = false;
    zwlr_layer_surface_v1_ack_configure(layer_, pendingSerial_);
    if (viewport_) {
        wp_viewport_set_destination(viewport_, logicalWidth_, logicalHeight_);
        return;
    }
    // Without a viewport only a whole scale can make buffer pixels output pixels.
    const std::int32_t scale = output_->Scale();
    wl_surface_set_buffer_scale(surface_, scale);
    if (logicalWidth_ * scale != picture_.width() || logicalHeight_ * scale != picture_.height())
        Log(logcat::Platform, "layer surface: the output's scale is not whole and the "
                              "compositor offers no viewporter: the ink is scaled");
}

bool ScreenSurfaceLayerShell::FollowLocked() {
    if (broken_)
        return false;
    if (!connection_->DispatchWithoutWaiting()) {
        broken_ = true;
        Log(logcat::Platform, "layer surface: the compositor broke the connection");
        return false;
    }
    if (outputsChanged_) {
        outputsChanged_ = false;
        bool still = false;
        for (const auto& o : connection_->Outputs())
            still = still || o->GlobalName() == outputGlobal_;
        if (!still) {
            Log(logcat::Platform, "layer surface: the output " + outputName_ + " went away");
            UnmapLocked();
            output_ = nullptr;
        }
    }
    // The named output back (or there for the first time) while the surface is on another:
    // it goes there. (A new output tells its name and mode only after it came.)
    if (output_ && !wantedOutput_.empty()) {
        WaylandOutput* wanted = connection_->FindOutput(wantedOutput_);
        if (wanted && wanted != output_ && wanted->Name() != outputName_) {
            UnmapLocked();
            output_ = nullptr;
        }
    }
    if (closed_) {
        Log(logcat::Platform, "layer surface: the compositor closed it");
        UnmapLocked();
    }
    if (!output_) {
        output_ = connection_->FindOutput(wantedOutput_);
        if (!output_)
            return false;
        outputGlobal_ = output_->GlobalName();
        outputName_ = output_->Name();
        Log(logcat::Platform, "layer surface: on the output " + outputName_);
        if (!FitPictureLocked())
            return false;
    }
    if (surface_ && configurePending_) {
        ApplyConfigureLocked();
        if (output_->PixelWidth() != picture_.width() || output_->PixelHeight() != picture_.height()) {
            if (!FitPictureLocked())
                return false;
            fullDamage_ = true;
        }
        (void)PresentLocked({0, 0, 0, 0});
    } else if (!surface_ && !drawn_.Empty()) {
        // Ink the compositor took off the screen goes back on a new surface.
        (void)PresentLocked({0, 0, 0, 0});
    }
    return !picture_.isNull();
}

bool ScreenSurfaceLayerShell::FitPictureLocked() {
    const std::int32_t width = output_->PixelWidth();
    const std::int32_t height = output_->PixelHeight();
    if (width <= 0 || height <= 0)
        return false;
    if (picture_.width() == width && picture_.height() == height && buffers_[0] && buffers_[1])
        return true;
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return false;
    picture.fill(0);
    // The ink that still fits stays where it was.
    const ScreenArea whole{0, 0, width, height};
    drawn_ = drawn_.Intersected(whole);
    if (!drawn_.Empty()) {
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(drawn_.left, drawn_.top, picture_, drawn_.left, drawn_.top, drawn_.Width(),
                          drawn_.Height());
    }
    picture_ = std::move(picture);
    // Buffers the compositor still holds go with the surface they were attached to.
    if (surface_)
        UnmapLocked();
    for (auto& b : buffers_) {
        b = WaylandShmBuffer::Create(connection_->Shm(), width, height, WL_SHM_FORMAT_ARGB8888);
        if (!b)
            return false;
        // Zeroed, as the picture is but for the ink.
        b->Stale = drawn_;
    }
    return true;
}

bool ScreenSurfaceLayerShell::PresentLocked(const ScreenArea& changed) {
    if (!surface_) {
        // A compositor that refused the surface is asked again only now and then: each try
        // waits for its answer.
        const auto now = std::chrono::steady_clock::now();
        if (!output_ || now - mapRefusedAt_ < kMapRetry)
            return false; // the change stays in the picture: it goes out with a new surface
        if (!MapLocked()) {
            mapRefusedAt_ = now;
            return false;
        }
    }
    WaylandShmBuffer* free = nullptr;
    auto findFree = [&] {
        for (auto& b : buffers_)
            if (!b->Busy())
                free = b.get();
        return free != nullptr;
    };
    if (!findFree() && !connection_->DispatchUntil(findFree, kReleaseLimit)) {
        Log(logcat::Platform, "layer surface: the compositor holds both buffers; a change is dropped");
        // The change stays in the picture: it goes out with the next one.
        for (auto& b : buffers_)
            b->Stale = b->Stale.United(changed);
        dropped_ = dropped_.United(changed);
        return false;
    }
    const ScreenArea copy = free->Stale.United(changed);
    QImage& target = free->Image();
    for (int y = copy.top; y < copy.bottom; ++y)
        std::memcpy(reinterpret_cast<QRgb*>(target.scanLine(y)) + copy.left,
                    reinterpret_cast<const QRgb*>(picture_.constScanLine(y)) + copy.left,
                    static_cast<std::size_t>(copy.Width()) * sizeof(QRgb));
    free->Stale = {};
    for (auto& b : buffers_)
        if (b.get() != free)
            b->Stale = b->Stale.United(changed);
    wl_surface_attach(surface_, free->Proxy(), 0, 0);
    // Only what differs from the buffer on screen: this change and the ones dropped before
    // (the rest of the stale part was on screen already, in the other buffer). A new surface
    // shows nothing yet: all of it.
    ScreenArea damage = changed.United(dropped_);
    if (fullDamage_)
        damage = {0, 0, picture_.width(), picture_.height()};
    dropped_ = {};
    fullDamage_ = false;
    if (!damage.Empty()) {
        if (wl_surface_get_version(surface_) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
            wl_surface_damage_buffer(surface_, damage.left, damage.top, damage.Width(), damage.Height());
        else
            wl_surface_damage(surface_, 0, 0, logicalWidth_, logicalHeight_);
    }
    // While frame latency is traced, a piece counts until the compositor has drawn the frame
    // that shows it: the drawing waits for that frame's callback (at most a few frames).
    bool drawn = false;
    wl_callback* frame = LatencyTraceOn() ? wl_surface_frame(surface_) : nullptr;
    if (frame)
        wl_callback_add_listener(frame, &kFrameDone, &drawn);
    wl_surface_commit(surface_);
    free->Attached();
    if (!frame)
        return connection_->DispatchWithoutWaiting();
    const bool ok = connection_->DispatchUntil([&drawn] { return drawn; }, kFrameLimit);
    wl_callback_destroy(frame);
    return ok || connection_->DispatchWithoutWaiting();
}

ScreenArea ScreenSurfaceLayerShell::Bounds() {
    std::lock_guard lock(mutex_);
    (void)FollowLocked();
    return {0, 0, picture_.width(), picture_.height()};
}

std::string ScreenSurfaceLayerShell::OutputName() {
    std::lock_guard lock(mutex_);
    return outputName_;
}

bool ScreenSurfaceLayerShell::Mapped() {
    std::lock_guard lock(mutex_);
    (void)FollowLocked();
    return surface_ != nullptr;
}

QImage ScreenSurfaceLayerShell::SeenThroughPortalLocked(const ScreenArea& a) {
    if (!portal_ || portalRefused_)
        return {};
    // The portal's picture comes from the compositor by another road: it must have taken
    // this connection's last commit before the request goes out.
    if (!connection_->Roundtrip())
        return {};
    PortalScreenshotResult shot = portal_->Take();
    if (shot.Status == PortalScreenshotStatus::Refused) {
        portalRefused_ = true;
        Log(logcat::Platform, "layer surface: " + shot.Error +
                                  "; no more pictures of the screen are asked for");
        return {};
    }
    if (shot.Status != PortalScreenshotStatus::Taken) {
        Log(logcat::Platform, "layer surface: " + shot.Error);
        return {};
    }
    QImage whole = std::move(shot.Image);
    // The portal pictures the whole desktop; with one output that is this output, in its
    // pixels. Another size (several outputs, another scale) cannot be cut reliably.
    if (whole.width() != picture_.width() || whole.height() != picture_.height()) {
        Log(logcat::Platform, "layer surface: the portal's picture is " + std::to_string(whole.width()) +
                                  " x " + std::to_string(whole.height()) + ", not the output's " +
                                  std::to_string(picture_.width()) + " x " +
                                  std::to_string(picture_.height()) + " pixels");
        return {};
    }
    return whole.copy(a.left, a.top, a.Width(), a.Height());
}

QImage ScreenSurfaceLayerShell::SeenLocked(const ScreenArea& a) {
    if (!connection_->ScreenCopy())
        return SeenThroughPortalLocked(a);
    // Where logical and pixel coordinates are one (scale 1), the compositor copies the area
    // alone; otherwise the whole output, and the area is cut out of it.
    if (logicalWidth_ == picture_.width() && logicalHeight_ == picture_.height()) {
        const QImage part = wayland::CaptureOutputArea(*connection_, *output_, a);
        if (part.width() == a.Width() && part.height() == a.Height())
            return part;
    }
    const QImage whole = wayland::CaptureOutput(*connection_, *output_);
    if (whole.isNull() || whole.width() != picture_.width() || whole.height() != picture_.height())
        return {};
    return whole.copy(a.left, a.top, a.Width(), a.Height());
}

bool ScreenSurfaceLayerShell::Draw(const ScreenArea& area, const ScreenPainter& paint) {
    std::lock_guard lock(mutex_);
    if (!FollowLocked())
        return false;
    const ScreenArea a = area.Intersected({0, 0, picture_.width(), picture_.height()});
    if (a.Empty() || !paint)
        return false;
    const QImage seen = SeenLocked(a);
    if (seen.isNull())
        return false;
    QImage painted = seen.copy();
    PaintArea(painted, {a.left, a.top}, a, paint);
    // What the drawing changed becomes the surface's: opaque, exactly the colour the user
    // would have got on the screen (a highlighter's AND with what is beneath included).
    ScreenArea changed;
    for (int y = 0; y < a.Height(); ++y) {
        const auto* before = reinterpret_cast<const QRgb*>(seen.constScanLine(y));
        const auto* after = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
        auto* mine = reinterpret_cast<QRgb*>(picture_.scanLine(a.top + y)) + a.left;
        int first = -1;
        int last = -1;
        for (int x = 0; x < a.Width(); ++x)
            if (after[x] != before[x]) {
                mine[x] = after[x] | 0xFF000000u;
                first = first < 0 ? x : first;
                last = x;
            }
        if (first >= 0)
            changed = changed.United({a.left + first, a.top + y, a.left + last + 1, a.top + y + 1});
    }
    if (changed.Empty())
        return true;
    drawn_ = drawn_.United(changed);
    return PresentLocked(changed);
}

bool ScreenSurfaceLayerShell::DrawOver(const ScreenArea& area, const ScreenPainter& paint) {
    std::lock_guard lock(mutex_);
    if (!FollowLocked())
        return false;
    const ScreenArea a = area.Intersected({0, 0, picture_.width(), picture_.height()});
    if (a.Empty() || !paint)
        return false;
    // Colour laid over what is there is what the compositor does with a translucent pixel of
    // this surface: the ink is painted straight onto the surface's picture, nothing is read.
    PaintArea(picture_, {0, 0}, a, paint);
    drawn_ = drawn_.United(a);
    return PresentLocked(a);
}

QImage ScreenSurfaceLayerShell::CopyRegion(const ScreenArea& area) {
    std::lock_guard lock(mutex_);
    if (!FollowLocked())
        return {};
    const ScreenArea a = area.Intersected({0, 0, picture_.width(), picture_.height()});
    if (a.Empty())
        return {};
    return SeenLocked(a);
}

QImage ScreenSurfaceLayerShell::Screenshot() { return CopyRegion({0, 0, 1 << 20, 1 << 20}); }

void ScreenSurfaceLayerShell::RepaintAll() { Repaint({0, 0, 1 << 20, 1 << 20}); }

void ScreenSurfaceLayerShell::Repaint(const ScreenArea& area) {
    std::lock_guard lock(mutex_);
    if (!FollowLocked())
        return;
    const ScreenArea a = area.Intersected(drawn_);
    if (a.Empty())
        return;
    for (int y = a.top; y < a.bottom; ++y)
        std::memset(reinterpret_cast<QRgb*>(picture_.scanLine(y)) + a.left, 0,
                    static_cast<std::size_t>(a.Width()) * sizeof(QRgb));
    if (Contains(a, drawn_)) {
        drawn_ = {};
    } else {
        // What is left: the bounds of the pixels that remain.
        ScreenArea left;
        for (int y = drawn_.top; y < drawn_.bottom; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture_.constScanLine(y));
            int first = -1;
            int last = -1;
            for (int x = drawn_.left; x < drawn_.right; ++x)
                if (row[x] != 0) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            if (first >= 0)
                left = left.United({first, y, last + 1, y + 1});
        }
        drawn_ = left;
    }
    // Nothing left to show: the surface leaves the screen until the next ink.
    if (drawn_.Empty()) {
        for (auto& b : buffers_)
            b->Stale = b->Stale.United(a);
        UnmapLocked();
    } else
        (void)PresentLocked(a);
}

void ScreenSurfaceLayerShell::ReadSeparateDrawing(const SeparateDrawingReader& read) {
    std::lock_guard lock(mutex_);
    if (drawn_.Empty() || !read)
        return;
    read(picture_.copy(drawn_.left, drawn_.top, drawn_.Width(), drawn_.Height()), drawn_);
}

} // namespace brivanta
