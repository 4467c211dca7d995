// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/InputInjectorXTest.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// XInput, pulled in by XTest, defines Absolute as a macro.
#undef Absolute

namespace brivanta {

// Turns normalised mouse input into XTest events and reads the pointer's position, both in terms
// of the current monitor. The two public calls hold the mutex while they drain the connection's
// queued events, so that the cached screen size is fresh before MonitorArea clips the monitor to
// it. That area then gives both the scale and the origin of the conversion. Open hands out an
// object only when the server has XTest, so the calls do not check again.
std::unique_ptr<InputInjectorXTest> InputInjectorXTest::Open(
    std::shared_ptr<const CurrentMonitor> monitor) {
    auto display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor))
        return nullptr;
    return std::unique_ptr<InputInjectorXTest>(new InputInjectorXTest(std::move(display), std::move(monitor)));
}

InputInjectorXTest::InputInjectorXTest(x11::DisplayPtr display,
                                       std::shared_ptr<const CurrentMonitor> monitor)
    : display_(std::move(display)), monitor_(std::move(monitor)) {
    Display* d = display_.get();
    // Selected before the size is read: a resize in between then waits in the queue as a
    // ConfigureNotify instead of going unnoticed.
    XSelectInput(d, DefaultRootWindow(d), StructureNotifyMask);
    const x11::ScreenSize size = x11::CurrentScreenSize(d);
    width_ = size.width;
    height_ = size.height;
}

void InputInjectorXTest::FollowScreenSize() {
    Display* d = display_.get();
    const Window root = DefaultRootWindow(d);
    // Nothing else is selected on this connection; XPending reads without waiting.
    while (XPending(d) > 0) {
        XEvent ev{};
        XNextEvent(d, &ev);
        // With several resizes queued the last one wins; other structure events of the root are
        // dropped.
        if (ev.type == ConfigureNotify && ev.xconfigure.window == root) {
            width_ = ev.xconfigure.width;
            height_ = ev.xconfigure.height;
        }
    }
}

ScreenArea InputInjectorXTest::MonitorArea() const {
    const ScreenArea whole{0, 0, width_, height_};
    if (!monitor_)
        return whole;
    // An area left over from before a resize may lie off the screen: {2560, 0, 4480, 1080} on a
    // 1920x1080 screen intersects to nothing, and the whole screen is used.
    const ScreenArea m = monitor_->AreaOr(whole).Intersected(whole);
    return m.Empty() ? whole : m;
}

bool InputInjectorXTest::SendInput(const MouseInput& input) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    const int screen = DefaultScreen(d);
    FollowScreenSize();
    bool ok = true;
    // Without the absolute flag dx/dy would be relative motion, which nothing here sends.
    if ((input.dwFlags & mouse_flags::Move) && (input.dwFlags & mouse_flags::Absolute)) {
        const ScreenArea m = MonitorArea();
        // Scaled to the monitor's size first, then shifted by its origin: pixel (100, 50) on a
        // monitor at (1920, 0) becomes (2020, 50).
        const ScreenPoint at = MonitorToScreen(
            m, ScreenPoint{PixelOfCoordinate(input.dx, m.Width()), PixelOfCoordinate(input.dy, m.Height())});
        const int x = at.x;
        const int y = at.y;
        ok = XTestFakeMotionEvent(d, screen, x, y, CurrentTime) && ok;
    }
    // Runs after the move, so that a press in the same input lands at the new place. The call
    // stands left of && so that a release is still sent after an earlier failure.
    auto button = [&](std::uint32_t flag, unsigned int number, Bool press) {
        if (input.dwFlags & flag)
            ok = XTestFakeButtonEvent(d, number, press, CurrentTime) && ok;
    };
    button(mouse_flags::LeftDown, 1, True);
    button(mouse_flags::LeftUp, 1, False);
    button(mouse_flags::RightDown, 3, True);
    button(mouse_flags::RightUp, 3, False);
    XFlush(d);
    return ok;
}

ScreenPoint InputInjectorXTest::CursorPos() {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    // After the query: waiting for its reply also reads in the events sent before it, so a resize
    // that preceded this position is taken into account.
    FollowScreenSize();
    return ScreenToMonitor(MonitorArea(), ScreenPoint{rx, ry});
}

} // namespace brivanta
