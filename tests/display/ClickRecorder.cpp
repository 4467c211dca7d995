// SPDX-License-Identifier: GPL-3.0-or-later
// A plain X window that reports every mouse button it receives, for tests that look at what
// the injected input does to an application under the pointer.
//
//   ClickRecorder X Y W H [RRGGBB]
//
// Opens a W x H window (white, or of the colour given) with its top-left corner at root (X, Y), prints "ready" once the window
// is mapped and then one line per button event, root coordinates:
//   press BUTTON X Y
//   release BUTTON X Y
// Standard output is flushed after every line. Ends on SIGTERM or SIGINT.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: ClickRecorder X Y W H [RRGGBB]\n");
        return 2;
    }
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    const auto w = static_cast<unsigned>(std::atoi(argv[3]));
    const auto h = static_cast<unsigned>(std::atoi(argv[4]));

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "ClickRecorder: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    // Override-redirect: the window manager neither moves nor decorates it, so the window is
    // exactly where the test asked, and nothing of the manager's sits between pen and window.
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = WhitePixel(display, screen);
    if (argc == 6) {
        const unsigned long rgb = std::strtoul(argv[5], nullptr, 16);
        XColor colour{};
        colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
        colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
        colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
        colour.flags = DoRed | DoGreen | DoBlue;
        if (XAllocColor(display, DefaultColormap(display, screen), &colour))
            attrs.background_pixel = colour.pixel;
    }
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    const Window window = XCreateWindow(
        display, RootWindow(display, screen), x, y, w, h, 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    XStoreName(display, window, "Click Recorder");
    XMapRaised(display, window);
    XFlush(display);

    pollfd pfd{ConnectionNumber(display), POLLIN, 0};
    while (!g_stop) {
        while (XPending(display) > 0) {
            XEvent ev;
            XNextEvent(display, &ev);
            if (ev.type == MapNotify) {
                std::printf("ready\n");
            } else if (ev.type == ButtonPress || ev.type == ButtonRelease) {
                std::printf("%s %u %d %d\n", ev.type == ButtonPress ? "press" : "release",
                            ev.xbutton.button, ev.xbutton.x_root, ev.xbutton.y_root);
            }
            std::fflush(stdout);
        }
        // A short wait, so a signal between two polls ends the loop soon.
        (void)poll(&pfd, 1, 100);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
