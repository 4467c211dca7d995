#include "platform/ToolWindow.h"

#include "platform/x11/X11Display.h"
#include "platform/x11/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <mutex>

namespace brivanta {

namespace {

/// The X11 tool window support, on a connection of its own (used under a lock).
class ToolWindowX11 final : public ToolWindow {
public:
    explicit ToolWindowX11(x11::DisplayPtr display) : display_(std::move(display)) {}

    void KeepOffTaskbar(WindowId window) override {
        std::lock_guard lock(mutex_);
        Display* d = display_.get();
        const auto w = static_cast<Window>(window);
        const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
        const Atom skip[] = {XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False),
                             XInternAtom(d, "_NET_WM_STATE_SKIP_PAGER", False)};
        x11::ErrorTrap trap(d);
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(d, w, &attrs)) {
            (void)trap.Sync();
            return;
        }
        if (attrs.map_state == IsUnmapped) {
            // Before the window is mapped, the window manager reads the property itself.
            XChangeProperty(d, w, state, XA_ATOM, 32, PropModeAppend,
                            reinterpret_cast<const unsigned char*>(skip), 2);
        } else {
            // A mapped window's state belongs to the window manager: ask it (EWMH).
            // _NET_WM_STATE_ADD, from a normal application.
            x11::SendToWindowManager(d, w, state,
                                     {1, static_cast<long>(skip[0]), static_cast<long>(skip[1]), 1});
        }
        (void)trap.Sync();
    }

    void Raise(WindowId window) override {
        std::lock_guard lock(mutex_);
        Display* d = display_.get();
        const auto w = static_cast<Window>(window);
        x11::ErrorTrap trap(d);
        // From a pager, no sibling.
        x11::SendToWindowManager(d, w, XInternAtom(d, "_NET_RESTACK_WINDOW", False), {2, 0, Above});
        (void)trap.Sync();
    }

    bool ShowsAt(WindowId window, int x, int y) override {
        std::lock_guard lock(mutex_);
        Display* d = display_.get();
        const Window root = DefaultRootWindow(d);
        x11::ErrorTrap trap(d);
        Window child = None;
        int cx = 0, cy = 0;
        // The topmost mapped child of the root at the point that takes input there.
        if (!XTranslateCoordinates(d, root, root, x, y, &cx, &cy, &child) || child == None) {
            (void)trap.Sync();
            return false;
        }
        // Our window, or the frame a window manager put around it: one of its ancestors.
        for (Window w = static_cast<Window>(window); w != None && w != root;) {
            if (w == child)
                return trap.Sync();
            Window r = None, parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(d, w, &r, &parent, &children, &count))
                break;
            if (children)
                XFree(children);
            w = parent;
        }
        (void)trap.Sync();
        return false;
    }

private:
    std::mutex mutex_;
    x11::DisplayPtr display_;
};

} // namespace

std::unique_ptr<ToolWindow> OpenToolWindow() {
    x11::DisplayPtr display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    return std::make_unique<ToolWindowX11>(std::move(display));
}

} // namespace brivanta
