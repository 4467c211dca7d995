// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/MessageReceiverX11.h"

#include <QCoreApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <string>

namespace brivanta {

// Passes client messages and window mappings that reach the Qt application on to registered
// handlers. Subscribe files a handler under the atom of its message's name, and nativeEventFilter
// looks up each client message's type in that table. Atoms belong to the server, not to a
// connection, so those interned here match the ones in Qt's events.
std::unique_ptr<MessageReceiverX11> MessageReceiverX11::Open() {
    auto display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    return std::unique_ptr<MessageReceiverX11>(new MessageReceiverX11(std::move(display)));
}

MessageReceiverX11::MessageReceiverX11(x11::DisplayPtr display) : display_(std::move(display)) {
    // The application object must exist before Open; without it no filter is installed and no
    // handler is called.
    if (auto* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

MessageReceiverX11::~MessageReceiverX11() {
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void MessageReceiverX11::Subscribe(std::string_view message, Handler handler) {
    // False creates the atom if no program has named it yet, so subscribing before the sender
    // starts works. The std::string supplies the terminating zero that a string_view need not
    // have.
    const Atom atom = XInternAtom(display_.get(), std::string(message).c_str(), False);
    handlers_[static_cast<std::uint32_t>(atom)].push_back(std::move(handler));
}

void MessageReceiverX11::OnMapped(std::function<void(WindowId)> handler) {
    mapped_.push_back(std::move(handler));
}

bool MessageReceiverX11::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events made with SendEvent, as client messages are: 161 & 0x7f gives 33,
    // XCB_CLIENT_MESSAGE.
    switch (ev->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* cm = static_cast<const xcb_client_message_event_t*>(message);
        const auto it = handlers_.find(cm->type);
        if (it == handlers_.end() || cm->format != 32)
            return false;
        // Copy: a handler may subscribe more, or end the program's windows.
        const auto list = it->second;
        // The seal travels as two 32-bit halves, low one first: 2 and 1 make 0x100000002.
        const MessageSeal seal = MessageSeal{cm->data.data32[2]} | MessageSeal{cm->data.data32[3]} << 32;
        for (const auto& h : list)
            h(cm->window, static_cast<std::int32_t>(cm->data.data32[0]),
              static_cast<std::int32_t>(cm->data.data32[1]), seal);
        return true;
    }
    case XCB_MAP_NOTIFY: {
        const auto* mn = static_cast<const xcb_map_notify_event_t*>(message);
        if (mn->event != mn->window)
            return false; // the copy sent to the parent
        // Copied because a handler may call OnMapped, which can move the vector's elements.
        const auto list = mapped_;
        for (const auto& h : list)
            h(mn->window);
        // Not consumed: Qt needs the MapNotify of its own windows.
        return false;
    }
    default:
        return false;
    }
}

} // namespace brivanta
