#include "platform/x11/X11Display.h"

#include <atomic>

namespace brivanta::x11 {
namespace {

// Xlib's error handler is process-wide and takes no user data.
std::atomic<int> g_trappedErrors{0};

int CountError(Display*, XErrorEvent*) {
    g_trappedErrors.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

} // namespace

DisplayPtr OpenDisplay() { return DisplayPtr(XOpenDisplay(nullptr)); }

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    g_trappedErrors.store(0, std::memory_order_relaxed);
    previous_ = XSetErrorHandler(CountError);
}

bool ErrorTrap::Sync() {
    XSync(display_, False);
    return g_trappedErrors.exchange(0, std::memory_order_relaxed) == 0;
}

ErrorTrap::~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
}

} // namespace brivanta::x11
