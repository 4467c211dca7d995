#include "platform/x11/X11Display.h"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace brivanta::x11 {
namespace {

// Xlib's error handler is process-wide and takes no user data: the traps share one count,
// and the outermost one installs and restores the handler.
std::atomic<int> g_trappedErrors{0};
std::mutex g_trapMutex;
int g_trapDepth = 0;
XErrorHandler g_previousHandler = nullptr;

int CountError(Display*, XErrorEvent*) {
    g_trappedErrors.fetch_add(1, std::memory_order_relaxed);
    return 0;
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
    SyncIfPending(display_);
    g_trappedErrors.store(0, std::memory_order_relaxed);
    std::lock_guard lock(g_trapMutex);
    if (g_trapDepth++ == 0)
        g_previousHandler = XSetErrorHandler(CountError);
}

bool ErrorTrap::Sync() {
    SyncIfPending(display_);
    return g_trappedErrors.exchange(0, std::memory_order_relaxed) == 0;
}

ErrorTrap::~ErrorTrap() {
    SyncIfPending(display_);
    std::lock_guard lock(g_trapMutex);
    if (--g_trapDepth == 0)
        XSetErrorHandler(g_previousHandler);
}

} // namespace brivanta::x11
