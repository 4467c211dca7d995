// SPDX-License-Identifier: GPL-3.0-or-later
// Another program that holds a global key: grabs the named key on the root window (with and
// without Caps Lock and Num Lock), says "grabbed KEY" on standard output, then "pressed KEY"
// for each press it gets, until it is killed.
//
//   KeyGrabber KEYNAME
#include <X11/Xlib.h>

#include <cstdio>
#include <initializer_list>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 1;
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[1]));
    if (code == 0)
        return 1;
    const Window root = DefaultRootWindow(d);
    for (const unsigned mods : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(d, code, mods, root, False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    std::printf("grabbed %s\n", argv[1]);
    std::fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == KeyPress) {
            std::printf("pressed %s\n", argv[1]);
            std::fflush(stdout);
        }
    }
}
