// SPDX-License-Identifier: GPL-3.0-or-later
// A managed window of one colour that asks the window manager to keep it above others, as
// another always-on-top program's window does; with "normal", an ordinary undecorated window,
// as the application a user works in.
//
//   AboveWindow X Y W H RRGGBB [normal]
//
// Prints "ready" once the window is mapped, then stays until SIGTERM or SIGINT.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char** argv) {
    if (argc != 6 && !(argc == 7 && std::string_view(argv[6]) == "normal")) {
        std::fprintf(stderr, "usage: AboveWindow X Y W H RRGGBB [normal]\n");
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 1;
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const auto w = static_cast<unsigned>(std::atoi(argv[3]));
    const auto h = static_cast<unsigned>(std::atoi(argv[4]));
    const unsigned long colour = std::strtoul(argv[5], nullptr, 16);
    const Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, w, h, 0, 0, colour);
    const bool above = argc == 6;
    XStoreName(d, win, above ? "Above Window" : "Work Window");
    // Where the program asks to be, undecorated, in the window manager's "above" layer (or
    // its normal one).
    XSizeHints hints{};
    hints.flags = USPosition | USSize | PPosition | PSize;
    hints.x = x;
    hints.y = y;
    hints.width = static_cast<int>(w);
    hints.height = static_cast<int>(h);
    XSetWMNormalHints(d, win, &hints);
    const long motif[5] = {2, 0, 0, 0, 0}; // flags: decorations; decorations: none
    const Atom motifAtom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, win, motifAtom, motifAtom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);
    if (above) {
        const Atom state = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
        XChangeProperty(d, win, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&state), 1);
    }
    XSelectInput(d, win, StructureNotifyMask);
    XMapRaised(d, win);
    for (XEvent e; !g_stop;) {
        XNextEvent(d, &e);
        if (e.type == MapNotify)
            break;
    }
    XRaiseWindow(d, win);
    XSync(d, False);
    std::printf("ready\n");
    std::fflush(stdout);
    while (!g_stop)
        pause();
    XCloseDisplay(d);
    return 0;
}
