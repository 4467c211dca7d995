#include "platform/x11/ScreenSurfaceX11.h"

#include "platform/x11/X11Image.h"

#include "platform/Log.h"

#include <QImage>
#include <QPainter>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace brivanta {
using x11::FromQImage;
using x11::ImagePtr;
using x11::ToQImage;

// The GC lives in the .cpp so that the header needs no Xlib type.
struct ScreenSurfaceX11::Gc {
    GC gc = nullptr;
};

std::unique_ptr<ScreenSurfaceX11> ScreenSurfaceX11::Open() {
    auto display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    return std::unique_ptr<ScreenSurfaceX11>(new ScreenSurfaceX11(std::move(display)));
}

ScreenSurfaceX11::ScreenSurfaceX11(x11::DisplayPtr display)
    : display_(std::move(display)), gc_(std::make_unique<Gc>()) {
    Display* d = display_.get();
    XGCValues values{};
    // Without IncludeInferiors the root's children clip every drawing away: the screen
    // device context draws over all windows, and so must this.
    values.subwindow_mode = IncludeInferiors;
    values.graphics_exposures = False;
    gc_->gc = XCreateGC(d, DefaultRootWindow(d), GCSubwindowMode | GCGraphicsExposures, &values);
}

ScreenSurfaceX11::~ScreenSurfaceX11() {
    std::lock_guard lock(mutex_);
    if (gc_->gc)
        XFreeGC(display_.get(), gc_->gc);
}

ScreenArea ScreenSurfaceX11::BoundsLocked() const {
    // Asked every time: the screen may have been resized since the connection was opened.
    const x11::ScreenSize size = x11::CurrentScreenSize(display_.get());
    return {0, 0, size.width, size.height};
}

ScreenArea ScreenSurfaceX11::Bounds() {
    std::lock_guard lock(mutex_);
    return BoundsLocked();
}

bool ScreenSurfaceX11::Draw(const ScreenArea& area, const ScreenPainter& paint) {
    std::lock_guard lock(mutex_);
    const ScreenArea a = area.Intersected(BoundsLocked());
    if (a.Empty() || !paint)
        return false;
    Display* d = display_.get();
    const Window root = DefaultRootWindow(d);
    x11::ErrorTrap trap(d);
    // The root's image with its inferiors is what the user sees there (on a server without
    // a compositing manager and with windows of the root's depth).
    ImagePtr image(XGetImage(d, root, a.left, a.top, static_cast<unsigned>(a.Width()),
                             static_cast<unsigned>(a.Height()), AllPlanes, ZPixmap));
    if (!image || !trap.Sync()) {
        Log(logcat::Platform, "screen drawing: cannot read the screen area");
        return false;
    }
    QImage picture = ToQImage(*image);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.translate(-a.left, -a.top);
        painter.setClipRect(a.left, a.top, a.Width(), a.Height());
        paint(painter);
    }
    FromQImage(picture, *image);
    XPutImage(d, root, gc_->gc, image.get(), 0, 0, a.left, a.top, static_cast<unsigned>(a.Width()),
              static_cast<unsigned>(a.Height()));
    if (!trap.Sync()) {
        Log(logcat::Platform, "screen drawing: the server refused the picture");
        return false;
    }
    return true;
}

QImage ScreenSurfaceX11::CopyRegion(const ScreenArea& area) {
    std::lock_guard lock(mutex_);
    const ScreenArea a = area.Intersected(BoundsLocked());
    if (a.Empty())
        return {};
    Display* d = display_.get();
    x11::ErrorTrap trap(d);
    ImagePtr image(XGetImage(d, DefaultRootWindow(d), a.left, a.top,
                             static_cast<unsigned>(a.Width()), static_cast<unsigned>(a.Height()),
                             AllPlanes, ZPixmap));
    if (!image || !trap.Sync()) {
        Log(logcat::Platform, "screen copy: cannot read the screen area");
        return {};
    }
    return ToQImage(*image);
}

QImage ScreenSurfaceX11::Screenshot() {
    return CopyRegion({0, 0, 1 << 20, 1 << 20});
}

void ScreenSurfaceX11::RepaintAll() {
    std::lock_guard lock(mutex_);
    RepaintLocked(BoundsLocked());
}

void ScreenSurfaceX11::Repaint(const ScreenArea& area) {
    std::lock_guard lock(mutex_);
    const ScreenArea a = area.Intersected(BoundsLocked());
    if (!a.Empty())
        RepaintLocked(a);
}

void ScreenSurfaceX11::RepaintLocked(const ScreenArea& a) {
    Display* d = display_.get();
    // Clearing only the client windows would leave the window manager's frames and the
    // root unrepainted. An override-redirect window that comes and goes makes the server
    // send Expose to every window under it, frames and root included.
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixmap = None; // nothing visible while it is up
    attrs.backing_store = NotUseful;
    const Window cover = XCreateWindow(
        d, DefaultRootWindow(d), a.left, a.top, static_cast<unsigned>(a.Width()),
        static_cast<unsigned>(a.Height()), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixmap | CWBackingStore, &attrs);
    XMapRaised(d, cover);
    XSync(d, False);
    XDestroyWindow(d, cover);
    XSync(d, False);
}

} // namespace brivanta
