#include "platform/x11/WindowSystemX11.h"

#include "platform/Log.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <string>

namespace brivanta {

std::unique_ptr<WindowSystemX11> WindowSystemX11::Open() {
    auto display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    return std::unique_ptr<WindowSystemX11>(new WindowSystemX11(std::move(display)));
}

std::vector<unsigned long> WindowSystemX11::TopLevelWindows() {
    Display* d = display_.get();
    std::vector<unsigned long> result;
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    x11::ErrorTrap trap(d);

    auto children = [d](Window w) {
        Window root = 0, parent = 0;
        Window* kids = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        if (XQueryTree(d, w, &root, &parent, &kids, &count) && kids) {
            out.assign(kids, kids + count);
            XFree(kids);
        }
        return out;
    };
    auto hasWmState = [d, wmState](Window w) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ok = XGetWindowProperty(d, w, wmState, 0, 0, False, AnyPropertyType, &type,
                                           &format, &items, &after, &data) == Success &&
                        type != None;
        if (data)
            XFree(data);
        return ok;
    };

    // Top level = the children of the root, plus the client windows that a window manager
    // has reparented into its frames (they carry WM_STATE, a level or two below the frame).
    for (Window top : children(DefaultRootWindow(d))) {
        result.push_back(top);
        if (hasWmState(top))
            continue;
        for (Window inner : children(top)) {
            if (hasWmState(inner)) {
                result.push_back(inner);
                continue;
            }
            for (Window client : children(inner))
                if (hasWmState(client))
                    result.push_back(client);
        }
    }
    trap.Sync();
    return result;
}

std::string WindowSystemX11::WindowTitle(unsigned long w) {
    Display* d = display_.get();
    const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, netWmName, 0, 1024, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data && type == utf8 && format == 8) {
        title.assign(reinterpret_cast<const char*>(data), items);
    }
    if (data)
        XFree(data);
    if (!title.empty())
        return title;
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

std::optional<WindowId> WindowSystemX11::FindTopLevelWindow(std::string_view title) {
    for (const unsigned long w : TopLevelWindows()) {
        x11::ErrorTrap trap(display_.get());
        const std::string name = WindowTitle(w);
        if (trap.Sync() && name == title)
            return static_cast<WindowId>(w);
    }
    return std::nullopt;
}

void WindowSystemX11::ShowAndRaise(WindowId window) {
    Display* d = display_.get();
    const auto w = static_cast<Window>(window);
    x11::ErrorTrap trap(d);
    XMapRaised(d, w);
    // Window managers ignore raise requests from other clients unless asked the EWMH way.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2; // source: a pager, i.e. an explicit user request
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    if (!trap.Sync())
        Log(logcat::Platform, "window " + std::to_string(window) + " could not be shown");
}

bool WindowSystemX11::Send(unsigned long w, unsigned long type, std::int32_t wParam, std::int32_t lParam) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = wParam;
    ev.xclient.data.l[1] = lParam;
    return XSendEvent(display_.get(), w, False, NoEventMask, &ev) != 0;
}

bool WindowSystemX11::PostMessage(WindowId window, std::string_view message, std::int32_t wParam,
                                  std::int32_t lParam) {
    Display* d = display_.get();
    const Atom type = XInternAtom(d, std::string(message).c_str(), False);
    x11::ErrorTrap trap(d);
    const bool sent = Send(static_cast<Window>(window), type, wParam, lParam);
    return trap.Sync() && sent;
}

int WindowSystemX11::Broadcast(std::string_view message, std::int32_t wParam,
                               std::int32_t lParam) {
    Display* d = display_.get();
    const Atom type = XInternAtom(d, std::string(message).c_str(), False);
    int reached = 0;
    for (const unsigned long w : TopLevelWindows()) {
        x11::ErrorTrap trap(d);
        const bool sent = Send(w, type, wParam, lParam);
        if (trap.Sync() && sent)
            ++reached;
    }
    return reached;
}

} // namespace brivanta
