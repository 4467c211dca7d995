// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/PenTipWindowX11.h"

#include "platform/Log.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstring>

namespace brivanta {
namespace {

// Keeps one small coloured square on the screen that is moved by direct X requests. Create makes
// it unmapped at the origin, MoveTo places it and Show maps it; with window_ at 0 these last two
// do nothing. Public methods take the mutex and the Locked helpers expect it held. As no event
// loop serves this connection, the methods flush their requests themselves, and destruction from
// outside is noticed only when Exists or DestroyLocked reads the queue.
constexpr const char* kTitle = "Brivanta Demo";

// RGB(128, 255, 128) as a pixel of the default visual.
unsigned long PenTipPixel(Display* d) {
    XColor colour{};
    // X colours have 16 bits a channel; times 257 repeats the byte: 128 becomes 0x8080 and 255
    // becomes 0xffff.
    colour.red = 128 * 257;
    colour.green = 255 * 257;
    colour.blue = 128 * 257;
    colour.flags = DoRed | DoGreen | DoBlue;
    // The allocation can fail on a full colormap; the square is then white.
    if (XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &colour))
        return colour.pixel;
    return WhitePixel(d, DefaultScreen(d));
}

} // namespace

std::unique_ptr<PenTipWindowX11> PenTipWindowX11::Open(std::shared_ptr<const CurrentMonitor> monitor) {
    auto display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    return std::unique_ptr<PenTipWindowX11>(new PenTipWindowX11(std::move(display), std::move(monitor)));
}

PenTipWindowX11::PenTipWindowX11(x11::DisplayPtr display,
                                 std::shared_ptr<const CurrentMonitor> monitor)
    : display_(std::move(display)), monitor_(std::move(monitor)) {
    background_ = PenTipPixel(display_.get());
}

PenTipWindowX11::~PenTipWindowX11() {
    std::lock_guard lock(mutex_);
    DestroyLocked();
}

bool PenTipWindowX11::Create(std::int32_t side) {
    std::lock_guard lock(mutex_);
    // A second Create replaces the window, so that there is one at most.
    DestroyLocked();
    Display* d = display_.get();
    // X refuses a window of zero size, so a side of 0 or -5 gives a 1x1 window.
    const unsigned s = side > 0 ? static_cast<unsigned>(side) : 1u;
    XSetWindowAttributes attrs{};
    // Override-redirect: no frame, no focus, and the window manager leaves its place alone.
    attrs.override_redirect = True;
    attrs.background_pixel = background_;
    attrs.border_pixel = 0;
    // Brings the DestroyNotify that TakeEventsLocked looks for.
    attrs.event_mask = StructureNotifyMask;
    attrs.save_under = False;
    x11::ErrorTrap trap(d);
    const Window w = XCreateWindow(
        d, DefaultRootWindow(d), 0, 0, s, s, 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask | CWSaveUnder, &attrs);
    // XCreateWindow returns an id before the server has judged the request; a refusal shows only
    // after the sync.
    if (!trap.Sync() || w == 0) {
        Log(logcat::Platform, "pen-tip window: the server refused to create it");
        return false;
    }
    XStoreName(d, w, kTitle);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kTitle),
                    static_cast<int>(std::strlen(kTitle)));
    // It never takes the keyboard, even from a window manager that looks at the hints.
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(d, w, &hints);
    window_ = w;
    XFlush(d);
    return true;
}

void PenTipWindowX11::TakeEventsLocked() {
    Display* d = display_.get();
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        // The id is compared because a notice about an earlier window may still be queued.
        if (e.type == DestroyNotify && e.xdestroywindow.window == window_)
            window_ = 0; // destroyed from outside (a window killer, the server)
    }
}

bool PenTipWindowX11::Exists() {
    std::lock_guard lock(mutex_);
    // Reads what has arrived without asking the server, so a destruction still on its way shows at
    // a later call.
    TakeEventsLocked();
    return window_ != 0;
}

void PenTipWindowX11::MoveTo(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mutex_);
    if (window_ == 0)
        return;
    // A point (10, 20) on a monitor whose origin is (1920, 0) goes to (1930, 20) on the screen.
    const ScreenPoint at =
        monitor_ ? MonitorToScreen(monitor_->AreaOr({}), ScreenPoint{x, y}) : ScreenPoint{x, y};
    XMoveWindow(display_.get(), window_, at.x, at.y);
    XFlush(display_.get());
}

void PenTipWindowX11::Show() {
    std::lock_guard lock(mutex_);
    if (window_ == 0)
        return;
    // The window manager does not handle this window, so it is raised here; if it is already
    // mapped, this only brings it to the top.
    XMapRaised(display_.get(), window_);
    XFlush(display_.get());
}

void PenTipWindowX11::Repaint() {
    std::lock_guard lock(mutex_);
    if (window_ == 0)
        return;
    // The server paints the background; clearing repaints the square at once.
    XClearWindow(display_.get(), window_);
    XFlush(display_.get());
}

void PenTipWindowX11::Destroy() {
    std::lock_guard lock(mutex_);
    DestroyLocked();
}

void PenTipWindowX11::DestroyLocked() {
    if (window_ == 0)
        return;
    Display* d = display_.get();
    x11::ErrorTrap trap(d); // it may already be gone
    XDestroyWindow(d, window_);
    (void)trap.Sync();
    // Cleared before the queue is drained, so the notice of our own destruction matches no current
    // window.
    window_ = 0;
    TakeEventsLocked();
}

} // namespace brivanta
