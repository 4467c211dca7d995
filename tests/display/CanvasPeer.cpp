// SPDX-License-Identifier: GPL-3.0-or-later
// The other end of the canvas program's messages, for the display tests.
//
//   CanvasPeer listen                 a window of its own: prints "window ID", then one line
//                                     "CODE VALUE" per "Brivanta Screen Draw" message it gets
//   CanvasPeer send WINDOW CODE VALUE one message to one window
//   CanvasPeer broadcast CODE VALUE   one message to every top-level window
//   CanvasPeer paint X Y W H RRGGBB [below]
//                                     an unmanaged window of one colour; "below" puts it under
//                                     every other window; prints "ready" once it is mapped
//   CanvasPeer dock [top]             a panel: a managed 200 x 30 window of type dock at the
//                                     bottom left (top: one all along the top, that the work
//                                     area leaves free); prints "window ID", then "mapped"
//                                     and "unmapped" as that changes
//   CanvasPeer keyboard               an on-screen keyboard's stand-in: a managed window of
//                                     class "Onboard"; prints "window ID"
//   CanvasPeer command WINDOW ID      a "WM_COMMAND" message with the command id
//
// Standard output is flushed after every line. listen and paint end on SIGTERM or SIGINT.
#include "platform/WindowSystem.h"
#include "platform/x11/WindowSystemX11.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void CatchSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// Runs until a signal; calls onEvent for every event.
template <typename F>
void EventLoop(Display* d, F onEvent) {
    pollfd pfd{ConnectionNumber(d), POLLIN, 0};
    while (!g_stop) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            onEvent(ev);
        }
        poll(&pfd, 1, 100);
    }
}

int Listen() {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 1;
    const Atom type = XInternAtom(d, "Brivanta Screen Draw", False);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XStoreName(d, w, "Canvas Peer");
    XSync(d, False);
    std::printf("window %lu\n", static_cast<unsigned long>(w));
    std::fflush(stdout);
    EventLoop(d, [&](const XEvent& ev) {
        if (ev.type == ClientMessage && ev.xclient.message_type == type) {
            std::printf("%ld %ld\n", ev.xclient.data.l[0], ev.xclient.data.l[1]);
            std::fflush(stdout);
        }
    });
    XCloseDisplay(d);
    return 0;
}

int Paint(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 1;
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = std::strtoul(argv[6], nullptr, 16);
    attrs.event_mask = StructureNotifyMask;
    const Window w = XCreateWindow(d, RootWindow(d, screen), std::atoi(argv[2]), std::atoi(argv[3]),
                                   static_cast<unsigned>(std::atoi(argv[4])),
                                   static_cast<unsigned>(std::atoi(argv[5])), 0, CopyFromParent,
                                   InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    XStoreName(d, w, "Canvas Paint");
    const bool below = argc > 7 && std::string(argv[7]) == "below";
    XMapRaised(d, w);
    if (below)
        XLowerWindow(d, w);
    XSync(d, False);
    bool ready = false;
    EventLoop(d, [&](const XEvent& ev) {
        if (ev.type == MapNotify && !ready) {
            ready = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    XCloseDisplay(d);
    return 0;
}

int Dock(bool top) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 1;
    const int screen = DefaultScreen(d);
    const int width = top ? DisplayWidth(d, screen) : 200;
    const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0,
                                         top ? 0 : DisplayHeight(d, screen) - 30,
                                         static_cast<unsigned>(width), 30, 0, 0, 0x3060C0);
    XStoreName(d, w, "Canvas Dock");
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, w, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    if (top) {
        // The work area leaves it free: 30 pixels at the top, all along.
        const long strut[12] = {0, 0, 30, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
    }
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    XSync(d, False);
    std::printf("window %lu\n", static_cast<unsigned long>(w));
    std::fflush(stdout);
    EventLoop(d, [&](const XEvent& ev) {
        if (ev.type == MapNotify || ev.type == UnmapNotify) {
            std::printf(ev.type == MapNotify ? "mapped\n" : "unmapped\n");
            std::fflush(stdout);
        }
    });
    XCloseDisplay(d);
    return 0;
}

int Keyboard() {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 1;
    const int screen = DefaultScreen(d);
    const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 100, 400, 300, 120, 0, 0, 0xC0C0C0);
    XStoreName(d, w, "Canvas Keyboard");
    XClassHint hint{};
    char name[] = "onboard";
    char cls[] = "Onboard";
    hint.res_name = name;
    hint.res_class = cls;
    XSetClassHint(d, w, &hint);
    XMapWindow(d, w);
    XSync(d, False);
    std::printf("window %lu\n", static_cast<unsigned long>(w));
    std::fflush(stdout);
    EventLoop(d, [](const XEvent&) {});
    XCloseDisplay(d);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CatchSignals();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "listen" && argc == 2)
        return Listen();
    if (mode == "paint" && argc >= 7)
        return Paint(argc, argv);
    if (mode == "send" && (argc == 5 || argc == 6)) {
        auto windows = brivanta::WindowSystemX11::Open();
        return windows && windows->PostMessage(std::strtoull(argv[2], nullptr, 10),
                                               brivanta::message::ScreenDraw, std::atoi(argv[3]),
                                               std::atoi(argv[4]),
                                               argc == 6 ? std::strtoull(argv[5], nullptr, 16) : 0)
                   ? 0
                   : 1;
    }
    if (mode == "dock" && (argc == 2 || (argc == 3 && std::string(argv[2]) == "top")))
        return Dock(argc == 3);
    if (mode == "keyboard" && argc == 2)
        return Keyboard();
    if (mode == "command" && argc == 4) {
        auto windows = brivanta::WindowSystemX11::Open();
        return windows && windows->PostMessage(std::strtoull(argv[2], nullptr, 10),
                                               brivanta::message::Command, std::atoi(argv[3]), 0)
                   ? 0
                   : 1;
    }
    if (mode == "broadcast" && argc == 4) {
        auto windows = brivanta::WindowSystemX11::Open();
        return windows && windows->Broadcast(brivanta::message::ScreenDraw, std::atoi(argv[2]),
                                             std::atoi(argv[3])) > 0
                   ? 0
                   : 1;
    }
    std::fprintf(stderr, "usage: CanvasPeer listen | send WINDOW CODE VALUE | broadcast CODE VALUE"
                         " | paint X Y W H RRGGBB [below] | dock [top] | keyboard | command WINDOW ID\n");
    return 2;
}
