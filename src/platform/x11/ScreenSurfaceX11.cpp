// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/ScreenSurfaceX11.h"

#include "platform/x11/X11Image.h"

#include "platform/Log.h"

#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <deque>
#include <string>
#include <utility>

namespace brivanta {
using x11::FromQImage;
using x11::ImagePtr;
using x11::ToQImage;

namespace {
// Larger pieces than this are drawn through Draw: the pen's pieces are far smaller, and the
// server keeps scratch pixmaps of the largest piece drawn so far.
constexpr int kMaxApartSide = 512;

// How long the windows' repaints after RepaintAll or Repaint count as theirs: clients answer
// an exposure within a few frames.
constexpr std::chrono::milliseconds kWipeRepaintTime{400};

// A client-side image of 32-bit pixels in our byte order over `picture`'s rows.
XImage ImageOver(QImage& picture, int depth) {
    XImage image{};
    image.width = picture.width();
    image.height = picture.height();
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(picture.bits());
    image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = image.byte_order;
    image.bitmap_pad = 32;
    image.depth = depth;
    image.bytes_per_line = static_cast<int>(picture.bytesPerLine());
    image.bits_per_pixel = 32;
    image.red_mask = 0xFF0000;
    image.green_mask = 0x00FF00;
    image.blue_mask = 0x0000FF;
    XInitImage(&image);
    return image;
}

// A scratch pixmap that grows to the largest size asked for.
struct Scratch {
    Pixmap pixmap = 0;
    int width = 0;
    int height = 0;

    bool Fit(Display* d, Window root, int w, int h, int depth) {
        if (pixmap && w <= width && h <= height)
            return false;
        Free(d);
        width = std::max(w, width);
        height = std::max(h, height);
        pixmap = XCreatePixmap(d, root, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), static_cast<unsigned>(depth));
        return true;
    }
    void Free(Display* d) {
        if (pixmap)
            XFreePixmap(d, pixmap);
        pixmap = 0;
    }
};
} // namespace

// The server-side objects live in the .cpp so that the header needs no Xlib type.
struct ScreenSurfaceX11::Gc {
    GC gc = nullptr;
    // The root's pixels are 0x00RRGGBB in 32 bits, as a plain RGB32 picture holds them.
    bool rgb32 = false;
    int depth = 0;
    // DrawAnd: a picture of the root's depth, copied onto the root through an AND.
    GC andGc = nullptr;
    Scratch andPixmap;
    // DrawOver (with the Render extension): an ARGB layer composited over the root.
    bool render = false;
    Picture rootPicture = 0;
    XRenderPictFormat* argb = nullptr;
    Scratch layer;
    Picture layerPicture = 0;
    GC layerGc = nullptr;
    // The screen's changes (the DAMAGE extension), when the server has it.
    Damage damage = 0;
    int damageEvent = 0;
    // The serials of the requests that drew on the root, first and one past the last: the
    // damage they cause carries them (an event carries the serial of this connection's last
    // request the server had processed).
    std::deque<std::pair<unsigned long, unsigned long>> own;
    // What other programs repainted since the last TakeRepaintedAreas.
    std::vector<ScreenArea> repainted;
    // What the last RepaintAll or Repaint asked the windows to repaint: until when, or, once
    // this surface drew there again, before which request.
    ScreenArea wiped;
    std::chrono::steady_clock::time_point wipedUntil;
    unsigned long wipedBefore = 0;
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
    const Window root = DefaultRootWindow(d);
    gc_->gc = XCreateGC(d, root, GCSubwindowMode | GCGraphicsExposures, &values);
    values.function = GXand;
    gc_->andGc = XCreateGC(d, root, GCSubwindowMode | GCGraphicsExposures | GCFunction, &values);

    // The size is asked once; after that the root's ConfigureNotify says when it changes (a
    // display resized), read without a round trip as each call begins.
    const x11::ScreenSize size = x11::CurrentScreenSize(d);
    width_ = size.width;
    height_ = size.height;
    XSelectInput(d, root, StructureNotifyMask);

    const int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    gc_->depth = DefaultDepth(d, screen);
    int formats = 0;
    bool bpp32 = false;
    if (XPixmapFormatValues* f = XListPixmapFormats(d, &formats)) {
        for (int i = 0; i < formats; ++i)
            if (f[i].depth == gc_->depth)
                bpp32 = f[i].bits_per_pixel == 32;
        XFree(f);
    }
    gc_->rgb32 = bpp32 && gc_->depth == 24 && visual->c_class == TrueColor &&
                 visual->red_mask == 0xFF0000 && visual->green_mask == 0x00FF00 &&
                 visual->blue_mask == 0x0000FF;

    int event = 0, error = 0;
    if (gc_->rgb32 && XRenderQueryExtension(d, &event, &error)) {
        XRenderPictFormat* rootFormat = XRenderFindVisualFormat(d, visual);
        gc_->argb = XRenderFindStandardFormat(d, PictStandardARGB32);
        if (rootFormat && gc_->argb) {
            XRenderPictureAttributes attrs{};
            attrs.subwindow_mode = IncludeInferiors;
            gc_->rootPicture = XRenderCreatePicture(d, root, rootFormat, CPSubwindowMode, &attrs);
            gc_->render = gc_->rootPicture != 0;
        }
    }

    int damageError = 0;
    if (XDamageQueryExtension(d, &gc_->damageEvent, &damageError)) {
        gc_->damage = XDamageCreate(d, root, XDamageReportRawRectangles);
        // The damage object starts with the whole screen damaged: that is not a repaint.
        XSync(d, False);
        gc_->repainted.clear();
        BoundsLocked();
        gc_->repainted.clear();
    }
    XSync(d, False);
}

ScreenSurfaceX11::~ScreenSurfaceX11() {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    if (gc_->damage)
        XDamageDestroy(d, gc_->damage);
    if (gc_->layerPicture)
        XRenderFreePicture(d, gc_->layerPicture);
    if (gc_->rootPicture)
        XRenderFreePicture(d, gc_->rootPicture);
    gc_->layer.Free(d);
    gc_->andPixmap.Free(d);
    for (GC gc : {gc_->gc, gc_->andGc, gc_->layerGc})
        if (gc)
            XFreeGC(d, gc);
}

ScreenArea ScreenSurfaceX11::BoundsLocked() {
    // The screen may have been resized since the last call: the newest ConfigureNotify says.
    // Every other event is let go too (a keyboard's MappingNotify comes unasked), so that
    // nothing piles up in a queue that nobody else reads.
    Display* d = display_.get();
    XEvent event;
    while (XPending(d) > 0) {
        XNextEvent(d, &event);
        if (event.type == ConfigureNotify && event.xconfigure.window == DefaultRootWindow(d)) {
            width_ = event.xconfigure.width;
            height_ = event.xconfigure.height;
        } else if (gc_->damage && event.type == gc_->damageEvent + XDamageNotify) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            const unsigned long serial = event.xany.serial;
            // The events come in the order of their serials: drawings before this one are
            // done with.
            auto& own = gc_->own;
            while (!own.empty() && own.front().second <= serial)
                own.pop_front();
            if (!own.empty() && own.front().first <= serial)
                continue; // our own drawing
            const ScreenArea area{damage.area.x, damage.area.y, damage.area.x + damage.area.width,
                                  damage.area.y + damage.area.height};
            const bool wipeTime = gc_->wipedBefore != 0
                                      ? serial < gc_->wipedBefore
                                      : std::chrono::steady_clock::now() < gc_->wipedUntil;
            if (wipeTime && area.Intersected(gc_->wiped) == area)
                continue; // a window wiping the drawing, as asked
            AddToAreas(gc_->repainted, area);
        }
    }
    return {0, 0, width_, height_};
}

void ScreenSurfaceX11::OwnDrawingLocked(unsigned long firstSerial, const ScreenArea& area) {
    if (!gc_->damage)
        return;
    // What was wiped is drawn on again: the windows that repaint there from now on wipe what
    // this drawing put there, and that is theirs to report.
    if (gc_->wipedBefore == 0 && !area.Intersected(gc_->wiped).Empty())
        gc_->wipedBefore = firstSerial;
    const unsigned long end = NextRequest(display_.get());
    if (!gc_->own.empty() && gc_->own.back().second == firstSerial)
        gc_->own.back().second = end;
    else
        gc_->own.emplace_back(firstSerial, end);
}

bool ScreenSurfaceX11::TakeRepaintedAreas(std::vector<ScreenArea>& areas) {
    std::lock_guard lock(mutex_);
    if (!gc_->damage)
        return false;
    // Every change the server made so far has its event on the way before the reply.
    XSync(display_.get(), False);
    BoundsLocked();
    for (const ScreenArea& a : gc_->repainted)
        AddToAreas(areas, a);
    gc_->repainted.clear();
    return true;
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
    x11::PaintScreenArea(picture, a, paint);
    FromQImage(picture, *image);
    const unsigned long first = NextRequest(d);
    XPutImage(d, root, gc_->gc, image.get(), 0, 0, a.left, a.top, static_cast<unsigned>(a.Width()),
              static_cast<unsigned>(a.Height()));
    OwnDrawingLocked(first, a);
    if (!trap.Sync()) {
        Log(logcat::Platform, "screen drawing: the server refused the picture");
        return false;
    }
    return true;
}

bool ScreenSurfaceX11::DrawOver(const ScreenArea& area, const ScreenPainter& paint) {
    return DrawApart(area, paint, true);
}

bool ScreenSurfaceX11::DrawAnd(const ScreenArea& area, const ScreenPainter& paint) {
    return DrawApart(area, paint, false);
}

bool ScreenSurfaceX11::DrawApart(const ScreenArea& area, const ScreenPainter& paint, bool over) {
    std::unique_lock lock(mutex_);
    const ScreenArea a = area.Intersected(BoundsLocked());
    if (a.Empty() || !paint)
        return false;
    if (!(over ? gc_->render : gc_->rgb32) || a.Width() > kMaxApartSide ||
        a.Height() > kMaxApartSide) {
        lock.unlock();
        return Draw(area, paint);
    }
    // Over: painted over transparency, the layer holds colour times coverage and the coverage
    // as its alpha, and laid over the screen it gives what painting on the screen's picture
    // gives (up to the blend's rounding, see the class). And: where the painting ANDs colour
    // into white it leaves that colour, and white elsewhere, so ANDing the picture into the
    // screen changes the same pixels the same way.
    QImage picture(a.Width(), a.Height(),
                   over ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    picture.fill(over ? Qt::transparent : Qt::white);
    x11::PaintScreenArea(picture, a, paint);

    Display* d = display_.get();
    const Window root = DefaultRootWindow(d);
    const auto w = static_cast<unsigned>(a.Width()), h = static_cast<unsigned>(a.Height());
    x11::ErrorTrap trap(d);
    if (over) {
        if (gc_->layer.Fit(d, root, a.Width(), a.Height(), 32)) {
            if (gc_->layerPicture)
                XRenderFreePicture(d, gc_->layerPicture);
            gc_->layerPicture = XRenderCreatePicture(d, gc_->layer.pixmap, gc_->argb, 0, nullptr);
            if (!gc_->layerGc)
                gc_->layerGc = XCreateGC(d, gc_->layer.pixmap, 0, nullptr);
        }
        XImage image = ImageOver(picture, 32);
        XPutImage(d, gc_->layer.pixmap, gc_->layerGc, &image, 0, 0, 0, 0, w, h);
        const unsigned long first = NextRequest(d);
        XRenderComposite(d, PictOpOver, gc_->layerPicture, None, gc_->rootPicture, 0, 0, 0, 0,
                         a.left, a.top, w, h);
        OwnDrawingLocked(first, a);
    } else {
        (void)gc_->andPixmap.Fit(d, root, a.Width(), a.Height(), gc_->depth);
        XImage image = ImageOver(picture, gc_->depth);
        XPutImage(d, gc_->andPixmap.pixmap, gc_->gc, &image, 0, 0, 0, 0, w, h);
        const unsigned long first = NextRequest(d);
        XCopyArea(d, gc_->andPixmap.pixmap, root, gc_->andGc, 0, 0, w, h, a.left, a.top);
        OwnDrawingLocked(first, a);
    }
    if (!trap.Sync()) {
        Log(logcat::Platform, "screen drawing: the server refused the piece");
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
    wipes_.fetch_add(1, std::memory_order_relaxed);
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
    // What the windows repaint now wipes the drawing as asked: it is not theirs to report.
    gc_->wiped = a;
    gc_->wipedUntil = std::chrono::steady_clock::now() + kWipeRepaintTime;
    gc_->wipedBefore = 0;
    std::erase_if(gc_->repainted, [&](const ScreenArea& r) { return r.Intersected(a) == r; });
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
