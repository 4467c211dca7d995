// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11Display.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace brivanta::x11 {

namespace {

// Xlib's error handler is process-wide and takes no user data, while the user-interface
// thread, the pen and eraser workers and the capture trap errors on connections of their own
// at the same time: the handler hands each error to a trap of the connection it came from
// (ErrorTrap::TakeError), or to the handler that was there before. The first trap to open
// installs it; the last to close restores the previous one.
std::mutex g_trapMutex;
std::vector<ErrorTrap*> g_traps; // open traps, oldest first; guarded by g_trapMutex
XErrorHandler g_previousHandler = nullptr; // guarded by g_trapMutex

int DispatchError(Display* display, XErrorEvent* error) {
    if (ErrorTrap::TakeError(display, error->serial))
        return 0;
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(g_trapMutex);
        previous = g_previousHandler;
    }
    // Xlib (1.8 and later) calls the handler without the connection's lock held, so the
    // previous handler may talk to the server as it would have without us.
    return previous ? previous(display, error) : 0;
}

// Waits for the server to process every request sent so far, unless it already has: when the
// last request's reply (or a later event) has been read, its errors and those of every
// request before it have reached the handler, and a round trip would add nothing. Drawing on
// the screen does one request with a reply and one without; this keeps it at two round trips.
void SyncIfPending(Display* display) {
    if (XNextRequest(display) - 1 != XLastKnownRequestProcessed(display))
        XSync(display, False);
}

} // namespace

void DisplayCloser::operator()(Display* d) const noexcept {
    if (d)
        XCloseDisplay(d);
}

DisplayPtr OpenDisplay() { return DisplayPtr(XOpenDisplay(nullptr)); }

ScreenSize CurrentScreenSize(Display* display) {
    const int screen = DefaultScreen(display);
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // The root window is resized with the screen, so its geometry is the screen's size now.
    if (XGetGeometry(display, RootWindow(display, screen), &root, &x, &y, &width, &height,
                     &border, &depth) == 0)
        return {DisplayWidth(display, screen), DisplayHeight(display, screen)};
    return {static_cast<int>(width), static_cast<int>(height)};
}

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    // The errors of earlier requests are not this trap's: they reach the handler now.
    SyncIfPending(display_);
    firstSerial_ = XNextRequest(display_);
    std::lock_guard lock(g_trapMutex);
    if (g_traps.empty())
        g_previousHandler = XSetErrorHandler(DispatchError);
    g_traps.push_back(this);
}

bool ErrorTrap::Sync() {
    SyncIfPending(display_);
    std::lock_guard lock(g_trapMutex);
    return std::exchange(errors_, 0) == 0;
}

ErrorTrap::~ErrorTrap() {
    SyncIfPending(display_);
    std::lock_guard lock(g_trapMutex);
    g_traps.erase(std::find(g_traps.begin(), g_traps.end(), this));
    if (g_traps.empty())
        XSetErrorHandler(g_previousHandler);
}

bool ErrorTrap::TakeError(Display* display, unsigned long serial) {
    std::lock_guard lock(g_trapMutex);
    for (auto it = g_traps.rbegin(); it != g_traps.rend(); ++it) {
        ErrorTrap& trap = **it;
        if (trap.display_ == display && serial >= trap.firstSerial_) {
            ++trap.errors_;
            return true;
        }
    }
    return false;
}

} // namespace brivanta::x11
