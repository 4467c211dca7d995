/*
 * Opens a display connection for each message, sends one client event over it and closes it again.
 */
#include "ClientMessage.h"

#include <X11/Xlib.h>

namespace brivanta::testing {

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
    // With an empty mask the window's creator gets the event; a nonzero result means only that it
    // was encoded, not received.
    const bool sent = XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev) != 0;
    XSync(d, False);
    XCloseDisplay(d);
    return sent;
}

} // namespace brivanta::testing
