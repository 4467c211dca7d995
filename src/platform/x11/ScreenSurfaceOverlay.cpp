// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/ScreenSurfaceOverlay.h"

#include "platform/Log.h"
#include "platform/x11/X11Image.h"

#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

namespace brivanta {
namespace {

bool Contains(const ScreenArea& outer, const ScreenArea& inner) {
    return inner.Empty() || (outer.left <= inner.left && outer.top <= inner.top &&
                             outer.right >= inner.right && outer.bottom >= inner.bottom);
}

} // namespace

// The Xlib and Qt objects live in the .cpp so that the header needs neither.
struct ScreenSurfaceOverlay::Resources {
    Visual* visual = nullptr;
    Colormap colormap = 0;
    GC gc = nullptr;
    // The overlay's own pixels, the size of the screen: premultiplied ARGB, each pixel
    // either transparent (0) or opaque, as the ARGB visual takes them.
    QImage picture;
};

ScreenSurfaceOverlay::ScreenSurfaceOverlay(x11::DisplayPtr display)
    : display_(std::move(display)), res_(std::make_unique<Resources>()) {}

std::unique_ptr<ScreenSurfaceOverlay> ScreenSurfaceOverlay::Open(std::string* whyNot) {
    std::string reason;
    std::unique_ptr<ScreenSurfaceOverlay> overlay;
    if (auto display = x11::OpenDisplay()) {
        overlay.reset(new ScreenSurfaceOverlay(std::move(display)));
        if (!overlay->Create(&reason))
            overlay.reset();
    } else {
        reason = "there is no X display";
    }
    if (!overlay) {
        Log(logcat::Platform, "no overlay: " + reason);
        if (whyNot)
            *whyNot = reason;
        return nullptr;
    }
    overlay->StartWatching();
    return overlay;
}

bool ScreenSurfaceOverlay::Create(std::string* whyNot) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    root_ = root;

    int shapeEvent = 0;
    int shapeError = 0;
    int major = 0;
    int minor = 0;
    if (!XShapeQueryExtension(d, &shapeEvent, &shapeError) || !XShapeQueryVersion(d, &major, &minor) ||
        (major < 1 || (major == 1 && minor < 1))) {
        *whyNot = "the X server cannot give a window an empty input region (SHAPE 1.1)";
        return false;
    }
    XVisualInfo info{};
    if (!XMatchVisualInfo(d, screen, 32, TrueColor, &info)) {
        *whyNot = "the X server offers no 32-bit visual with an alpha channel";
        return false;
    }
    res_->visual = info.visual;

    x11::ErrorTrap trap(d);
    const int width = DisplayWidth(d, screen);
    const int height = DisplayHeight(d, screen);
    res_->colormap = XCreateColormap(d, root, info.visual, AllocNone);
    XSetWindowAttributes attrs{};
    // Override-redirect: the window manager neither frames, moves nor focuses it.
    attrs.override_redirect = True;
    attrs.background_pixel = 0; // transparent black in the ARGB visual
    attrs.border_pixel = 0;
    attrs.colormap = res_->colormap;
    const Window w = XCreateWindow(d, root, 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 32, InputOutput, info.visual,
                                   CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap,
                                   &attrs);
    window_ = w;
    // An empty input region: the pointer and every click go to the windows beneath, as if
    // the overlay were not there. The bounding shape stays whole, so it still shows.
    XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(d, w, &hints);
    XStoreName(d, w, "Brivanta Overlay");
    // Ask the compositing manager to go on compositing the screen while the overlay is up
    // (2: "do not unredirect"), so that the desktop stays visible through it.
    const long keepCompositing = 2;
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_BYPASS_COMPOSITOR", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&keepCompositing), 1);
    XGCValues values{};
    values.graphics_exposures = False;
    res_->gc = XCreateGC(d, w, GCGraphicsExposures, &values);
    res_->picture = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    res_->picture.fill(0);
    if (!trap.Sync() || res_->picture.isNull()) {
        *whyNot = "the overlay window cannot be made";
        return false;
    }
    return true;
}

void ScreenSurfaceOverlay::StartWatching() {
    x11::DisplayPtr events = x11::OpenDisplay();
    if (!events) {
        Log(logcat::Platform, "overlay: cannot follow the stacking of the windows");
        return;
    }
    Display* e = events.get();
    // Stacking changes of the root's children (our window among them), and the root's own
    // size; the overlay's exposures, to put its pixels back.
    XSelectInput(e, root_, SubstructureNotifyMask | StructureNotifyMask);
    XSelectInput(e, window_, ExposureMask);
    XFlush(e);
    watch_ = std::make_unique<x11::EventThread>(
        std::move(events), [this](Display* d, XEvent& event) { OnEvent(d, event); });
}

ScreenSurfaceOverlay::~ScreenSurfaceOverlay() {
    // Not under the mutex: the event thread may be waiting for it.
    watch_.reset();
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    if (res_->gc)
        XFreeGC(d, res_->gc);
    if (window_)
        XDestroyWindow(d, window_);
    if (res_->colormap)
        XFreeColormap(d, res_->colormap);
    XSync(d, False);
}

void ScreenSurfaceOverlay::OnEvent(Display* d, XEvent& event) {
    const Window w = window_;
    bool raise = false;
    switch (event.type) {
    case Expose: {
        const XExposeEvent& x = event.xexpose;
        PutBack({x.x, x.y, x.x + x.width, x.y + x.height});
        return;
    }
    case MapNotify:
        // A window mapped on the root goes on top of its siblings: over us.
        raise = event.xmap.event == root_ && event.xmap.window != w;
        break;
    case ConfigureNotify: {
        const XConfigureEvent& c = event.xconfigure;
        if (c.window == root_) {
            ResizeTo(c.width, c.height);
            return;
        }
        if (c.event != root_)
            return;
        if (c.window != w) {
            raise = c.above == w; // restacked right above us
            break;
        }
        // We were restacked ourselves (perhaps by our own raise): raise if not on top.
        Window parent = 0;
        Window rootReturn = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, root_, &rootReturn, &parent, &children, &count)) {
            raise = count > 0 && children[count - 1] != w;
            XFree(children);
        }
        break;
    }
    case CirculateNotify:
        raise = event.xcirculate.event == root_ && event.xcirculate.window != w;
        break;
    default:
        return;
    }
    if (raise && Mapped()) {
        XRaiseWindow(d, w);
        XFlush(d);
    }
}

ScreenArea ScreenSurfaceOverlay::Bounds() {
    std::lock_guard lock(mutex_);
    return {0, 0, res_->picture.width(), res_->picture.height()};
}

QImage ScreenSurfaceOverlay::SeenLocked(const ScreenArea& a, bool* fromScreen) {
    // Where the overlay was cleared a moment ago, the screen's picture may still show what
    // was there until the compositing manager paints the desktop again.
    if (!settling_.Intersected(a).Empty()) {
        if (std::chrono::steady_clock::now() < settledAt_)
            std::this_thread::sleep_until(settledAt_);
        settling_ = {};
    }
    Display* d = display_.get();
    x11::ErrorTrap trap(d);
    // The root window's picture is what the compositing manager last showed there.
    x11::ImagePtr image(XGetImage(d, root_, a.left, a.top, static_cast<unsigned>(a.Width()),
                                  static_cast<unsigned>(a.Height()), AllPlanes, ZPixmap));
    if (!image || !trap.Sync()) {
        // A rootless XWayland (GNOME, any Wayland desktop) keeps no picture on its root
        // window: reading it fails. What lies beneath is then unknown, and the drawing goes on
        // the overlay's own pixels alone, transparent where nothing was drawn, so that the
        // compositor lays it over the native windows as it lays every ARGB window.
        if (!rootUnreadableSaid_.exchange(true))
            Log(logcat::Platform, "overlay: the root window cannot be read (a rootless XWayland): "
                                  "drawing on the overlay's own pixels alone");
        if (fromScreen)
            *fromScreen = false;
        return res_->picture.copy(a.left, a.top, a.Width(), a.Height());
    }
    if (fromScreen)
        *fromScreen = true;
    QImage seen = x11::ToQImage(*image);
    // Our own pixels as they are now, whether or not the compositing manager has shown them.
    const ScreenArea mine = drawn_.Intersected(a);
    for (int y = mine.top; y < mine.bottom; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(res_->picture.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(seen.scanLine(y - a.top));
        for (int x = mine.left; x < mine.right; ++x)
            if (qAlpha(src[x]) != 0)
                dst[x - a.left] = src[x];
    }
    return seen;
}

bool ScreenSurfaceOverlay::PutLocked(const ScreenArea& a) {
    if (a.Empty())
        return true;
    Display* d = display_.get();
    QImage& picture = res_->picture;
    // An image header over our picture, which stays ours: no copy.
    XImage* image = XCreateImage(d, res_->visual, 32, ZPixmap, 0,
                                 reinterpret_cast<char*>(picture.bits()),
                                 static_cast<unsigned>(picture.width()),
                                 static_cast<unsigned>(picture.height()), 32,
                                 static_cast<int>(picture.bytesPerLine()));
    if (!image)
        return false;
    // Our pixels are 0xAARRGGBB words in this machine's order; Xlib converts if need be.
    image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    XPutImage(d, window_, res_->gc, image, a.left, a.top, a.left, a.top,
              static_cast<unsigned>(a.Width()), static_cast<unsigned>(a.Height()));
    image->data = nullptr;
    XDestroyImage(image);
    return true;
}

void ScreenSurfaceOverlay::MapLocked() {
    if (mapped_.load(std::memory_order_relaxed))
        return;
    XMapRaised(display_.get(), window_);
    mapped_.store(true, std::memory_order_release);
}

void ScreenSurfaceOverlay::UnmapLocked() {
    if (!mapped_.load(std::memory_order_relaxed))
        return;
    XUnmapWindow(display_.get(), window_);
    mapped_.store(false, std::memory_order_release);
}

bool ScreenSurfaceOverlay::Draw(const ScreenArea& area, const ScreenPainter& paint) {
    std::lock_guard lock(mutex_);
    const ScreenArea a = area.Intersected({0, 0, res_->picture.width(), res_->picture.height()});
    if (a.Empty() || !paint)
        return false;
    bool fromScreen = true;
    const QImage seen = SeenLocked(a, &fromScreen);
    if (seen.isNull())
        return false;
    QImage painted = seen.copy();
    x11::PaintScreenArea(painted, a, paint);
    // What the drawing changed becomes the overlay's: opaque, exactly the colour the user
    // would have got on the root window (a highlighter's AND with what is beneath included).
    ScreenArea changed;
    for (int y = 0; y < a.Height(); ++y) {
        const auto* before = reinterpret_cast<const QRgb*>(seen.constScanLine(y));
        const auto* after = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
        auto* mine = reinterpret_cast<QRgb*>(res_->picture.scanLine(a.top + y)) + a.left;
        int first = -1;
        int last = -1;
        for (int x = 0; x < a.Width(); ++x)
            if (after[x] != before[x]) {
                // Painted over the overlay's own pixels, an antialiased edge keeps its alpha.
                mine[x] = fromScreen ? after[x] | 0xFF000000u : after[x];
                first = first < 0 ? x : first;
                last = x;
            }
        if (first >= 0)
            changed = changed.United({a.left + first, a.top + y, a.left + last + 1, a.top + y + 1});
    }
    if (changed.Empty())
        return true;
    drawn_ = drawn_.United(changed);
    Display* d = display_.get();
    x11::ErrorTrap trap(d);
    // Mapped first: an unmapped window keeps no pixels.
    MapLocked();
    PutLocked(changed);
    if (!trap.Sync()) {
        Log(logcat::Platform, "overlay: the server refused the picture");
        return false;
    }
    return true;
}

QImage ScreenSurfaceOverlay::CopyRegion(const ScreenArea& area) {
    std::lock_guard lock(mutex_);
    const ScreenArea a = area.Intersected({0, 0, res_->picture.width(), res_->picture.height()});
    if (a.Empty())
        return {};
    return SeenLocked(a);
}

QImage ScreenSurfaceOverlay::Screenshot() { return CopyRegion({0, 0, 1 << 20, 1 << 20}); }

void ScreenSurfaceOverlay::RepaintAll() { Repaint({0, 0, 1 << 20, 1 << 20}); }

void ScreenSurfaceOverlay::ClearSeparateDrawing(const ScreenArea& area) { Repaint(area); }

void ScreenSurfaceOverlay::Repaint(const ScreenArea& area) {
    std::lock_guard lock(mutex_);
    ClearLocked(area);
}

void ScreenSurfaceOverlay::ReadSeparateDrawing(const SeparateDrawingReader& read) {
    std::lock_guard lock(mutex_);
    if (drawn_.Empty() || !read)
        return;
    read(res_->picture.copy(drawn_.left, drawn_.top, drawn_.Width(), drawn_.Height()), drawn_);
}

void ScreenSurfaceOverlay::ClearLocked(const ScreenArea& area) {
    const ScreenArea a = area.Intersected(drawn_);
    if (a.Empty())
        return;
    QImage& picture = res_->picture;
    for (int y = a.top; y < a.bottom; ++y)
        std::memset(reinterpret_cast<QRgb*>(picture.scanLine(y)) + a.left, 0,
                    static_cast<std::size_t>(a.Width()) * sizeof(QRgb));
    Display* d = display_.get();
    const auto now = std::chrono::steady_clock::now();
    settling_ = now < settledAt_ ? settling_.United(a) : a;
    settledAt_ = now + kSettle;
    if (Contains(a, drawn_)) {
        drawn_ = {};
    } else {
        // What is left: the bounds of the opaque pixels that remain.
        ScreenArea left;
        for (int y = drawn_.top; y < drawn_.bottom; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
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
    x11::ErrorTrap trap(d);
    if (drawn_.Empty())
        UnmapLocked(); // nothing drawn: nothing over the windows at all
    else
        XClearArea(d, window_, a.left, a.top, static_cast<unsigned>(a.Width()),
                   static_cast<unsigned>(a.Height()), False);
    if (!trap.Sync())
        Log(logcat::Platform, "overlay: the server refused to clear it");
}

void ScreenSurfaceOverlay::PutBack(const ScreenArea& area) {
    std::lock_guard lock(mutex_);
    if (!mapped_.load(std::memory_order_relaxed))
        return;
    x11::ErrorTrap trap(display_.get());
    PutLocked(area.Intersected(drawn_));
    (void)trap.Sync();
}

void ScreenSurfaceOverlay::ResizeTo(int width, int height) {
    std::lock_guard lock(mutex_);
    if (width == res_->picture.width() && height == res_->picture.height())
        return;
    // A new screen size: what was drawn belonged to the old one.
    Display* d = display_.get();
    x11::ErrorTrap trap(d);
    UnmapLocked();
    drawn_ = {};
    settling_ = {};
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(0);
    res_->picture = std::move(picture);
    XMoveResizeWindow(d, window_, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    (void)trap.Sync();
    Log(logcat::Platform, "overlay: the screen is now " + std::to_string(width) + " x " +
                              std::to_string(height));
}

} // namespace brivanta
