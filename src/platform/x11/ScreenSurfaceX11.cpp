#include "platform/x11/ScreenSurfaceX11.h"

#include "platform/Log.h"

#include <QImage>
#include <QPainter>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstring>
#include <string>

namespace brivanta {
namespace {

struct ImageDestroyer {
    void operator()(XImage* image) const noexcept {
        if (image)
            XDestroyImage(image);
    }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;

// The common layout of a 24-bit TrueColor screen: 32 bits per pixel, 0x00RRGGBB in the
// server's byte order. When that order is ours too, rows copy as they are into RGB32.
bool IsNativeRgb32(const XImage& image) {
    const int nativeOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    return image.bits_per_pixel == 32 && image.byte_order == nativeOrder &&
           image.red_mask == 0xFF0000 && image.green_mask == 0x00FF00 &&
           image.blue_mask == 0x0000FF;
}

int ShiftOf(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

// An 8-bit channel of a pixel value, scaled from the mask's width.
unsigned Channel(unsigned long pixel, unsigned long mask) {
    if (!mask)
        return 0;
    const unsigned long v = (pixel & mask) >> ShiftOf(mask);
    const unsigned long max = mask >> ShiftOf(mask);
    return static_cast<unsigned>(v * 255 / max);
}

unsigned long Pack(unsigned c, unsigned long mask) {
    if (!mask)
        return 0;
    const unsigned long max = mask >> ShiftOf(mask);
    return ((c * max + 127) / 255) << ShiftOf(mask);
}

QImage ToQImage(const XImage& image) {
    QImage out(image.width, image.height, QImage::Format_RGB32);
    if (IsNativeRgb32(image)) {
        for (int y = 0; y < image.height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            std::memcpy(row, image.data + static_cast<long>(y) * image.bytes_per_line,
                        static_cast<std::size_t>(image.width) * 4);
            // The server leaves the pad byte undefined; RGB32 wants it 0xFF.
            for (int x = 0; x < image.width; ++x)
                row[x] |= 0xFF000000u;
        }
        return out;
    }
    auto& src = const_cast<XImage&>(image); // XGetPixel takes a non-const image
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width; ++x) {
            const unsigned long p = XGetPixel(&src, x, y);
            row[x] = qRgb(static_cast<int>(Channel(p, image.red_mask)),
                          static_cast<int>(Channel(p, image.green_mask)),
                          static_cast<int>(Channel(p, image.blue_mask)));
        }
    }
    return out;
}

void FromQImage(const QImage& in, XImage& image) {
    if (IsNativeRgb32(image)) {
        for (int y = 0; y < image.height; ++y)
            std::memcpy(image.data + static_cast<long>(y) * image.bytes_per_line, in.constScanLine(y),
                        static_cast<std::size_t>(image.width) * 4);
        return;
    }
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        for (int x = 0; x < image.width; ++x) {
            const QRgb c = row[x];
            XPutPixel(&image, x, y,
                      Pack(static_cast<unsigned>(qRed(c)), image.red_mask) |
                          Pack(static_cast<unsigned>(qGreen(c)), image.green_mask) |
                          Pack(static_cast<unsigned>(qBlue(c)), image.blue_mask));
        }
    }
}

} // namespace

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
