// SPDX-License-Identifier: GPL-3.0-or-later
// Kept apart from the GoogleTest code: Xlib's macros (None, Bool, Status) clash with it.
#include "AppHarness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace brivanta::testing {

unsigned long RunningWindowManager(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return 0;
    // A manager that has gone may leave the root's property behind, never its check window.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const auto read = [&](Window w) -> Window {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        Window found = None;
        if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                               &after, &data) == Success &&
            data && type == XA_WINDOW && format == 32 && items == 1)
            found = *reinterpret_cast<const Window*>(data);
        if (data)
            XFree(data);
        return found;
    };
    Window w = read(DefaultRootWindow(d));
    if (w != None && read(w) != w) // the check window names itself while its manager runs
        w = None;
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return w;
}

} // namespace brivanta::testing
