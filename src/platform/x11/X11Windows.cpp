// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace brivanta::x11 {

std::vector<unsigned long> Children(Display* d, unsigned long window) {
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> out;
    if (XQueryTree(d, window, &root, &parent, &kids, &count) && kids) {
        out.assign(kids, kids + count);
        XFree(kids);
    }
    return out;
}

bool HasProperty(Display* d, unsigned long window, unsigned long property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A length of 0 asks for the type without the contents. A missing property still returns
    // Success, but with the type None, hence both tests.
    const bool ok = XGetWindowProperty(d, window, property, 0, 0, False, AnyPropertyType, &type,
                                       &format, &items, &after, &data) == Success &&
                    type != None;
    if (data)
        XFree(data);
    return ok;
}

std::vector<unsigned long> FramedClients(Display* d, unsigned long top, unsigned long wmState) {
    std::vector<unsigned long> clients;
    for (const unsigned long inner : Children(d, top)) {
        if (HasProperty(d, inner, wmState)) {
            clients.push_back(inner);
            continue;
        }
        // Reached only when the inner window lacks the property, so a client's own subwindows are
        // not searched.
        for (const unsigned long client : Children(d, inner))
            if (HasProperty(d, client, wmState))
                clients.push_back(client);
    }
    return clients;
}

std::optional<std::string> WindowClassOf(Display* d, unsigned long window) {
    XClassHint hint{};
    if (!XGetClassHint(d, window, &hint))
        return std::nullopt;
    std::optional<std::string> windowClass;
    if (hint.res_class)
        windowClass = hint.res_class;
    // The two strings are separate allocations, each freed on its own, after the class has been
    // copied.
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return windowClass;
}

bool ManagedByWindowManager(Display* d, unsigned long window) {
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long state = WithdrawnState;
    if (XGetWindowProperty(d, window, wmState, 0, 2, False, wmState, &type, &format, &items,
                           &after, &data) == Success &&
        data && type == wmState && format == 32 && items >= 1)
        state = reinterpret_cast<const long*>(data)[0];
    if (data)
        XFree(data);
    return state == NormalState || state == IconicState;
}

std::vector<unsigned long> AtomsOf(Display* d, unsigned long window, unsigned long property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> atoms;
    if (XGetWindowProperty(d, window, property, 0, 1024, False, XA_ATOM, &type, &format, &items,
                           &after, &data) == Success &&
        data && type == XA_ATOM && format == 32) {
        const auto* a = reinterpret_cast<const Atom*>(data);
        atoms.assign(a, a + items);
    }
    if (data)
        XFree(data);
    return atoms;
}

void SendToWindowManager(Display* d, unsigned long window, unsigned long type,
                         std::initializer_list<long> data) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    // Two values fill l[0] and l[1] and leave the rest at 0; a sixth would be dropped.
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 5), ev.xclient.data.l);
    // This only queues the request: it goes out when the connection is next flushed, which is left
    // to the caller.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &ev);
}

} // namespace brivanta::x11
