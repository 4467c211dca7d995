// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/PageKeysX11.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace brivanta {

PageKeysX11::~PageKeysX11() { Release(); }

bool PageKeysX11::Grab(std::function<void(PageKey key)> pressed) {
    Release();
    x11::DisplayPtr display = x11::OpenDisplay();
    if (!display)
        return false;
    Display* d = display.get();
    const Window root = DefaultRootWindow(d);
    const KeyCode next = XKeysymToKeycode(d, XK_Next);
    const KeyCode previous = XKeysymToKeycode(d, XK_Prior);
    if (next == 0 || previous == 0) {
        Log(logcat::Platform, "the keyboard has no Page Up or Page Down key");
        return false;
    }
    {
        x11::ErrorTrap trap(d);
        // With Caps Lock and Num Lock on or off: the server matches the modifiers exactly.
        for (const unsigned modifiers : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}})
            for (const KeyCode key : {next, previous})
                XGrabKey(d, key, modifiers, root, False, GrabModeAsync, GrabModeAsync);
        if (!trap.Sync()) {
            Log(logcat::Platform, "Page Up and Page Down are another program's: the keys do not turn the board's pages");
            return false; // closing the connection gives back what was taken
        }
    }
    auto handler = [next, previous, pressed = std::move(pressed)](Display*, XEvent& event) {
        if (event.type != KeyPress || (event.xkey.keycode != next && event.xkey.keycode != previous))
            return;
        const PageKey key = event.xkey.keycode == next ? PageKey::Next : PageKey::Previous;
        // The presses come on this connection's thread; the board turns on the interface's.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [pressed, key] { pressed(key); }, Qt::QueuedConnection);
    };
    thread_ = std::make_unique<x11::EventThread>(std::move(display), std::move(handler));
    if (!thread_->Started()) {
        thread_.reset();
        return false;
    }
    return true;
}

void PageKeysX11::Release() { thread_.reset(); }

} // namespace brivanta
