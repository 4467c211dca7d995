// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClientMessage.h"

#include <X11/Xlib.h>

#include <poll.h>

namespace brivanta::testing {

// Each function here opens its own display connection and closes it before returning, so calls
// share nothing but the ping serial. Messages are ClientMessage events in 32-bit format, sent with
// an empty event mask, which makes the X server deliver them to the client that created the
// window. The two plain senders end with XSync, so the server has handled the request before the
// connection closes; the ping keeps its connection open to read the answer. True from a sender
// means the event went out, not that the window acted on it.
bool SendClientMessage(const std::string& window, const char* message, long wParam, long lParam) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(std::stoul(window));
    ev.xclient.message_type = XInternAtom(d, message, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = wParam;
    ev.xclient.data.l[1] = lParam;
    const bool sent = XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev) != 0;
    XSync(d, False);
    XCloseDisplay(d);
    return sent;
}

std::optional<std::chrono::milliseconds> PingWindow(const std::string& window,
                                                    std::chrono::milliseconds limit) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return std::nullopt;
    const Window root = DefaultRootWindow(d);
    // The answer goes to the root, for the clients that listen there for the structure of
    // the root or of its children.
    XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    static long serial = 1;
    // The first ping in a process carries 2, the next 3, so a late answer to an earlier ping is
    // not taken for this one.
    const long stamp = ++serial;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(std::stoul(window));
    ev.xclient.message_type = protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(ping);
    ev.xclient.data.l[1] = stamp;
    ev.xclient.data.l[2] = static_cast<long>(ev.xclient.window);
    const auto sent = std::chrono::steady_clock::now();
    XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev);
    XFlush(d);
    std::optional<std::chrono::milliseconds> took;
    while (!took) {
        const auto elapsed = std::chrono::steady_clock::now() - sent;
        if (elapsed >= limit)
            break;
        // Empties Xlib's own queue before polling: poll sees only the socket and would not wake
        // for events already read from it.
        while (!took && XPending(d) > 0) {
            XEvent in{};
            XNextEvent(d, &in);
            if (in.type == ClientMessage && in.xclient.message_type == protocols &&
                static_cast<Atom>(in.xclient.data.l[0]) == ping && in.xclient.data.l[1] == stamp)
                took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - sent);
        }
        if (!took) {
            // The short wait keeps the limit close: with 500 ms, the loop gives up at roughly 510
            // ms.
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            (void)::poll(&fd, 1, 10);
        }
    }
    XCloseDisplay(d);
    return took;
}

bool SendCloseRequest(const std::string& window) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(std::stoul(window));
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev) != 0;
    XSync(d, False);
    XCloseDisplay(d);
    return sent;
}

// False also stands for no display.
bool LeftButtonPressed() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return false;
    Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    XCloseDisplay(d);
    // The mask also holds modifiers and other buttons: Shift with the left button gives 0x101, and
    // 0x101 & 0x100 is still nonzero.
    return (mask & Button1Mask) != 0;
}

} // namespace brivanta::testing
