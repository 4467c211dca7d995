#include "platform/x11/ScreenSurfaceX11.h"

#include <X11/Xlib.h>

namespace brivanta {

std::unique_ptr<ScreenSurfaceX11> ScreenSurfaceX11::Open() {
    auto display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    return std::unique_ptr<ScreenSurfaceX11>(new ScreenSurfaceX11(std::move(display)));
}

void ScreenSurfaceX11::RepaintAll() {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    const int screen = DefaultScreen(d);
    // Clearing only the client windows would leave the window manager's frames and the
    // root unrepainted. A full-screen override-redirect window that comes and goes makes
    // the server send Expose to every window under it, frames and root included.
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixmap = None; // nothing visible while it is up
    attrs.backing_store = NotUseful;
    const Window cover =
        XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                      static_cast<unsigned>(DisplayHeight(d, screen)), 0, CopyFromParent,
                      InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixmap | CWBackingStore, &attrs);
    XMapRaised(d, cover);
    XSync(d, False);
    XDestroyWindow(d, cover);
    XSync(d, False);
}

} // namespace brivanta
