// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ToolWindow.h"

#include "platform/x11/X11Display.h"
#include "platform/x11/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace brivanta {

namespace {

/// The top-level window that holds `window`: the window manager's frame around it, or the
/// window itself; None when it has gone.
Window TopLevel(Display* d, Window window) {
    Window w = window;
    for (int depth = 0; depth < 8 && w != None; ++depth) {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count))
            return None;
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            return w;
        w = parent;
    }
    return None;
}

/// The X11 tool window support, on a connection of its own (used under a lock).
class ToolWindowX11 final : public ToolWindow {
public:
    explicit ToolWindowX11(x11::DisplayPtr display) : display_(std::move(display)) {}

    bool KeepStates(WindowId window) override {
        std::lock_guard lock(mutex_);
        Display* d = display_.get();
        const auto w = static_cast<Window>(window);
        const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
        const std::array<Atom, 3> wanted = {XInternAtom(d, "_NET_WM_STATE_ABOVE", False),
                                            XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False),
                                            XInternAtom(d, "_NET_WM_STATE_SKIP_PAGER", False)};
        x11::ErrorTrap trap(d);
        const std::vector<unsigned long> now = x11::AtomsOf(d, w, state);
        std::vector<Atom> missing;
        for (const Atom a : wanted)
            if (std::find(now.begin(), now.end(), a) == now.end())
                missing.push_back(a);
        if (!x11::ManagedByWindowManager(d, w)) {
            // Not managed: the property is the window's own, and the manager reads it when it
            // maps the window. Written whole, each atom once (appending would repeat them).
            std::vector<Atom> merged;
            for (const unsigned long a : now)
                if (std::find(merged.begin(), merged.end(), a) == merged.end())
                    merged.push_back(a);
            merged.insert(merged.end(), missing.begin(), missing.end());
            if (merged.size() != now.size())
                XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(merged.data()),
                                static_cast<int>(merged.size()));
        } else {
            // A managed window's state belongs to the window manager: ask it (EWMH), two
            // states a message. _NET_WM_STATE_ADD, from a normal application.
            for (std::size_t i = 0; i < missing.size(); i += 2)
                x11::SendToWindowManager(
                    d, w, state,
                    {1, static_cast<long>(missing[i]),
                     i + 1 < missing.size() ? static_cast<long>(missing[i + 1]) : 0L, 1});
        }
        return trap.Sync() && missing.empty();
    }

    bool Withdrawn(WindowId window) override {
        std::lock_guard lock(mutex_);
        Display* d = display_.get();
        x11::ErrorTrap trap(d);
        const bool managed = x11::ManagedByWindowManager(d, static_cast<Window>(window));
        (void)trap.Sync();
        return !managed;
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

    bool Covered(WindowId window) override {
        std::lock_guard lock(mutex_);
        Display* d = display_.get();
        x11::ErrorTrap trap(d);
        const Window top = TopLevel(d, static_cast<Window>(window));
        XWindowAttributes ours{};
        if (top == None || !XGetWindowAttributes(d, top, &ours) || ours.map_state != IsViewable) {
            (void)trap.Sync();
            return false;
        }
        const auto extent = [](const XWindowAttributes& a) {
            return std::array<int, 4>{a.x, a.y, a.x + a.width + 2 * a.border_width,
                                      a.y + a.height + 2 * a.border_width};
        };
        const std::array<int, 4> r = extent(ours);
        // The root's children bottom first: whatever comes after ours is stacked above it.
        const std::vector<unsigned long> stack = x11::Children(d, DefaultRootWindow(d));
        auto it = std::find(stack.begin(), stack.end(), top);
        bool covered = false;
        for (it = it == stack.end() ? it : it + 1; it != stack.end() && !covered; ++it) {
            XWindowAttributes a{};
            // Override-redirect windows (menus, tooltips, drawing layers such as the ink's)
            // are beyond the manager's stacking: raising the toolbar cannot go over them.
            if (!XGetWindowAttributes(d, *it, &a) || a.map_state != IsViewable ||
                a.c_class != InputOutput || a.override_redirect)
                continue;
            const std::array<int, 4> o = extent(a);
            covered = o[0] < r[2] && r[0] < o[2] && o[1] < r[3] && r[1] < o[3];
        }
        (void)trap.Sync();
        return covered;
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
