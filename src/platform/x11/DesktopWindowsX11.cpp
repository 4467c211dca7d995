// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/DesktopWindowsX11.h"

#include "platform/Log.h"
#include "platform/x11/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brivanta {
namespace {

bool HasAtomIn(Display* d, Window w, Atom property, Atom wanted) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, w, property, 0, 64, False, XA_ATOM, &type, &format, &items, &after,
                           &data) == Success &&
        data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < items && !found; ++i)
            found = atoms[i] == wanted;
    }
    if (data)
        XFree(data);
    return found;
}

// Copies the 32-bit property `from` of `w` to `to`, with its type; `to` goes when `from` is absent.
void CopyProperty32(Display* d, Window w, Atom from, Atom to) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, from, 0, 1024, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) == Success &&
        type != None && format == 32)
        XChangeProperty(d, w, to, type, 32, PropModeReplace, data, static_cast<int>(items));
    else
        XDeleteProperty(d, w, to);
    if (data)
        XFree(data);
}

// A window manager takes a window's desktop and state away when the window is withdrawn, and
// on its next map would put it on the current desktop only, in no state: a panel shown on
// every desktop would come back on one. So a hidden window keeps them under names of ours,
// on the window itself, where they outlive this program too (a crash leaves the docks hidden
// for the next start to show).
struct KeptProperty {
    const char* property;
    const char* kept;
};
constexpr KeptProperty kKeptWhileHidden[] = {{"_NET_WM_DESKTOP", "_BRIVANTA_HIDDEN_DESKTOP"},
                                             {"_NET_WM_STATE", "_BRIVANTA_HIDDEN_STATE"}};

} // namespace

std::unique_ptr<DesktopWindowsX11> DesktopWindowsX11::Open() {
    auto display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    return std::unique_ptr<DesktopWindowsX11>(new DesktopWindowsX11(std::move(display)));
}

std::vector<unsigned long> DesktopWindowsX11::ClientWindows() {
    Display* d = display_.get();
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    std::vector<unsigned long> result;
    x11::ErrorTrap trap(d);
    for (const unsigned long top : x11::Children(d, DefaultRootWindow(d))) {
        if (x11::HasProperty(d, top, wmState)) {
            result.push_back(top);
            continue;
        }
        // A frame holds its client a level or two down; a window without either (unmanaged,
        // or withdrawn) counts itself.
        const std::vector<unsigned long> clients = x11::FramedClients(d, top, wmState);
        if (clients.empty())
            result.push_back(top);
        result.insert(result.end(), clients.begin(), clients.end());
    }
    trap.Sync();
    return result;
}

std::optional<WindowId> DesktopWindowsX11::TopLevelAt(int x, int y) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    const Window root = DefaultRootWindow(d);
    Window child = None;
    int cx = 0, cy = 0;
    // The server picks the topmost mapped child of the root that contains the point and
    // takes input there, which is the window a click at that point would reach.
    if (!XTranslateCoordinates(d, root, root, x, y, &cx, &cy, &child) || child == None)
        return std::nullopt;
    return static_cast<WindowId>(child);
}

std::optional<WindowId> DesktopWindowsX11::TopLevelOf(WindowId window) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    x11::ErrorTrap trap(d);
    Window w = static_cast<Window>(window);
    for (int depth = 0; depth < 8; ++depth) {
        Window root = 0, parent = 0;
        Window* kids = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &kids, &count))
            return std::nullopt;
        if (kids)
            XFree(kids);
        if (parent == root || parent == None)
            return trap.Sync() ? std::optional<WindowId>(static_cast<WindowId>(w)) : std::nullopt;
        w = parent;
    }
    return std::nullopt;
}

bool DesktopWindowsX11::StackBelow(WindowId window, WindowId sibling) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    x11::ErrorTrap trap(d);
    // Only a window on the screen can be stacked against. The server knows at once that a
    // sibling was hidden (the toolbar hides while the canvas starts); its WM_STATE, checked
    // below, says so only once the window manager has caught up.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, static_cast<Window>(sibling), &attributes) ||
        attributes.map_state != IsViewable) {
        (void)trap.Sync();
        return false;
    }
    const Atom restack = XInternAtom(d, "_NET_RESTACK_WINDOW", False);
    const Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
    if (HasAtomIn(d, DefaultRootWindow(d), supported, restack)) {
        // A managed window lies in a frame: only the window manager can restack it, and only
        // under a window it manages itself. Asked to stack under any other window (one not
        // mapped, withdrawn, or override-redirect), Openbox 3.6 crashes, taking the focus,
        // the frames and every later restack of the desktop with it.
        if (!x11::ManagedByWindowManager(d, static_cast<Window>(sibling))) {
            (void)trap.Sync();
            // The toolbar is hidden while the canvas takes its photograph: an everyday case.
            LogDebug(logcat::Platform, "window " + std::to_string(sibling) +
                                           " is not managed by the window manager: nothing to stack under");
            return false;
        }
        // Source 2, a pager, so that the manager does as asked.
        x11::SendToWindowManager(d, window, restack, {2, static_cast<long>(sibling), Below});
    } else {
        XWindowChanges changes{};
        changes.sibling = static_cast<Window>(sibling);
        changes.stack_mode = Below;
        XConfigureWindow(d, static_cast<Window>(window), CWSibling | CWStackMode, &changes);
    }
    return trap.Sync();
}

std::vector<WindowId> DesktopWindowsX11::MappedDockWindows() {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    std::vector<WindowId> docks;
    for (const unsigned long w : ClientWindows()) {
        x11::ErrorTrap trap(d);
        XWindowAttributes attrs{};
        const bool viewable = XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable;
        const bool isDock = viewable && HasAtomIn(d, w, type, dock);
        if (trap.Sync() && isDock)
            docks.push_back(static_cast<WindowId>(w));
    }
    return docks;
}

bool DesktopWindowsX11::IsDockWindow(WindowId window) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    x11::ErrorTrap trap(d);
    const bool dock = HasAtomIn(d, static_cast<Window>(window), XInternAtom(d, "_NET_WM_WINDOW_TYPE", False),
                                XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False));
    return trap.Sync() && dock;
}

bool DesktopWindowsX11::HideWindow(WindowId window) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    x11::ErrorTrap trap(d);
    for (const KeptProperty& p : kKeptWhileHidden)
        CopyProperty32(d, static_cast<Window>(window), XInternAtom(d, p.property, False),
                       XInternAtom(d, p.kept, False));
    // The ICCCM way: unmap plus the synthetic UnmapNotify, so that a window manager lets the
    // window go instead of waiting for its program.
    XWithdrawWindow(d, static_cast<Window>(window), DefaultScreen(d));
    return trap.Sync();
}

bool DesktopWindowsX11::ShowWindow(WindowId window) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    x11::ErrorTrap trap(d);
    // What the window had before it was hidden, for the window manager to read at the map.
    for (const KeptProperty& p : kKeptWhileHidden) {
        const Atom kept = XInternAtom(d, p.kept, False);
        if (x11::HasProperty(d, static_cast<Window>(window), kept)) {
            CopyProperty32(d, static_cast<Window>(window), kept, XInternAtom(d, p.property, False));
            XDeleteProperty(d, static_cast<Window>(window), kept);
        }
    }
    XMapWindow(d, static_cast<Window>(window));
    return trap.Sync();
}

std::optional<WindowId> DesktopWindowsX11::FindWindowOfClass(std::string_view windowClass) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    for (const unsigned long w : ClientWindows()) {
        x11::ErrorTrap trap(d);
        const std::optional<std::string> cls = x11::WindowClassOf(d, w);
        const bool match = cls && *cls == windowClass;
        if (trap.Sync() && match)
            return static_cast<WindowId>(w);
    }
    return std::nullopt;
}

bool DesktopWindowsX11::RestoreWindow(WindowId window) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    const auto w = static_cast<Window>(window);
    x11::ErrorTrap trap(d);
    XMapRaised(d, w);
    // A managed window sits in a frame: only the window manager raises that, asked the EWMH
    // way (a restack, not an activation, so the focus stays where it is).
    // Source 2: a pager; no sibling.
    x11::SendToWindowManager(d, w, XInternAtom(d, "_NET_RESTACK_WINDOW", False), {2, None, Above});
    // Above ordinary windows, where a full-screen canvas that keeps itself on top is: add
    // the state, as a pager.
    x11::SendToWindowManager(d, w, XInternAtom(d, "_NET_WM_STATE", False),
                             {1, static_cast<long>(XInternAtom(d, "_NET_WM_STATE_ABOVE", False)), 0, 2});
    const bool ok = trap.Sync();
    if (!ok)
        Log(logcat::Platform, "window " + std::to_string(window) + " could not be restored");
    return ok;
}

bool DesktopWindowsX11::MoveWindow(WindowId window, const ScreenArea& area) {
    if (area.Empty())
        return false;
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    const auto w = static_cast<Window>(window);
    x11::ErrorTrap trap(d);
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    const bool framed = XQueryTree(d, w, &root, &parent, &children, &count) != 0 && parent != root;
    if (children != nullptr)
        XFree(children);
    if (framed) {
        // A managed window: the window manager moves its frame, asked as a pager asks
        // (source 2), the frame's corner at the point (NorthWestGravity), all four given.
        constexpr long kFlags = NorthWestGravity | 1L << 8 | 1L << 9 | 1L << 10 | 1L << 11 | 2L << 12;
        x11::SendToWindowManager(d, w, XInternAtom(d, "_NET_MOVERESIZE_WINDOW", False),
                                 {kFlags, area.left, area.top, area.Width(), area.Height()});
    } else {
        XMoveResizeWindow(d, w, area.left, area.top, static_cast<unsigned>(area.Width()),
                          static_cast<unsigned>(area.Height()));
    }
    const bool ok = trap.Sync();
    if (!ok)
        Log(logcat::Platform, "window " + std::to_string(window) + " could not be moved");
    return ok;
}

bool DesktopWindowsX11::NeverFocus(WindowId window) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    const auto w = static_cast<Window>(window);
    x11::ErrorTrap trap(d);
    // No input hint, and the protocols without WM_TAKE_FOCUS: the toolkit offers that one to
    // every window, and a manager that sees it focuses the window anyway.
    XWMHints* hints = XGetWMHints(d, w);
    XWMHints fresh{};
    XWMHints* h = hints != nullptr ? hints : &fresh;
    h->flags |= InputHint;
    h->input = False;
    XSetWMHints(d, w, h);
    if (hints != nullptr)
        XFree(hints);
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(d, w, &protocols, &count) != 0) {
        const Atom takeFocus = XInternAtom(d, "WM_TAKE_FOCUS", False);
        std::vector<Atom> kept;
        for (int i = 0; i < count; ++i)
            if (protocols[i] != takeFocus)
                kept.push_back(protocols[i]);
        XFree(protocols);
        XSetWMProtocols(d, w, kept.data(), static_cast<int>(kept.size()));
    }
    return trap.Sync();
}

bool DesktopWindowsX11::KeepOffTaskbar(WindowId window) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    const auto w = static_cast<Window>(window);
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom skip[] = {XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False),
                         XInternAtom(d, "_NET_WM_STATE_SKIP_PAGER", False)};
    x11::ErrorTrap trap(d);
    const std::vector<unsigned long> now = x11::AtomsOf(d, w, state);
    std::vector<Atom> missing;
    for (const Atom a : skip)
        if (std::find(now.begin(), now.end(), a) == now.end())
            missing.push_back(a);
    if (missing.empty()) {
        (void)trap.Sync();
        return true;
    }
    if (!x11::ManagedByWindowManager(d, w)) {
        // The manager reads the property when it maps the window.
        std::vector<Atom> merged(now.begin(), now.end());
        merged.insert(merged.end(), missing.begin(), missing.end());
        XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(merged.data()),
                        static_cast<int>(merged.size()));
    } else {
        // _NET_WM_STATE_ADD, from a normal application.
        x11::SendToWindowManager(d, w, state,
                                 {1, static_cast<long>(missing[0]),
                                  missing.size() > 1 ? static_cast<long>(missing[1]) : 0L, 1});
    }
    return trap.Sync();
}

bool DesktopWindowsX11::Raise(WindowId window) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    x11::ErrorTrap trap(d);
    // Source 2: a pager; no sibling.
    x11::SendToWindowManager(d, static_cast<Window>(window),
                             XInternAtom(d, "_NET_RESTACK_WINDOW", False), {2, None, Above});
    return trap.Sync();
}

} // namespace brivanta
