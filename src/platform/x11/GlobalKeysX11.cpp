// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/GlobalKeysX11.h"

#include "platform/Log.h"

#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>

namespace brivanta {

namespace {
// The key is wanted whatever the state of Caps Lock and Num Lock (Num Lock is Mod2 on every
// common layout), and only without the other modifiers: Ctrl+B stays the programs'.
constexpr std::array<unsigned, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
} // namespace

std::unique_ptr<GlobalKeysX11> GlobalKeysX11::Open() {
    x11::DisplayPtr display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    return std::unique_ptr<GlobalKeysX11>(new GlobalKeysX11(std::move(display)));
}

GlobalKeysX11::GlobalKeysX11(x11::DisplayPtr display) : display_(std::move(display)) {
    // A held key then sends presses without releases between them, so that a repeat is told
    // from a new press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_.get(), True, &supported);
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_.get()), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { ReadEvents(); });
}

GlobalKeysX11::~GlobalKeysX11() {
    notifier_.reset();
    // Closing the connection would end the grabs too; given back one by one, the log says so.
    while (!held_.empty())
        Release(held_.back().id);
}

KeyGrab GlobalKeysX11::Take(const std::string& name, int id) {
    Display* d = display_.get();
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0)
        return KeyGrab::UnknownKey;
    const Window root = DefaultRootWindow(d);
    KeyGrab result = KeyGrab::Taken;
    {
        x11::ErrorTrap trap(d);
        for (const unsigned mods : kLockVariants)
            XGrabKey(d, code, mods, root, False, GrabModeAsync, GrabModeAsync);
        // BadAccess: another client grabs this key (with one of these modifier states). The
        // grabs that did succeed are given back, so the key stays wholly that client's.
        if (!trap.Sync())
            result = KeyGrab::HeldElsewhere;
    }
    if (result != KeyGrab::Taken) {
        x11::ErrorTrap trap(d);
        for (const unsigned mods : kLockVariants)
            XUngrabKey(d, code, mods, root);
        (void)trap.Sync();
        return result;
    }
    held_.push_back({id, code, false});
    // The sync may have read events into Xlib's queue, where the socket no longer shows them.
    QTimer::singleShot(0, notifier_.get(), [this] { ReadEvents(); });
    return result;
}

void GlobalKeysX11::Release(int id) {
    const auto it = std::find_if(held_.begin(), held_.end(), [id](const Held& h) { return h.id == id; });
    if (it == held_.end())
        return;
    const unsigned code = it->keycode;
    held_.erase(it);
    // Another id may hold the same key.
    if (std::any_of(held_.begin(), held_.end(), [code](const Held& h) { return h.keycode == code; }))
        return;
    Display* d = display_.get();
    x11::ErrorTrap trap(d);
    for (const unsigned mods : kLockVariants)
        XUngrabKey(d, code, mods, DefaultRootWindow(d));
    (void)trap.Sync();
}

void GlobalKeysX11::ReadEvents() {
    Display* d = display_.get();
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type != KeyPress && event.type != KeyRelease)
            continue;
        const unsigned code = event.xkey.keycode;
        std::vector<int> pressed;
        for (Held& h : held_) {
            if (h.keycode != code)
                continue;
            if (event.type == KeyRelease) {
                h.down = false;
            } else if (!h.down) {
                h.down = true;
                pressed.push_back(h.id);
            }
        }
        // The handler may take or give back keys: it runs once the list is no longer read.
        for (const int id : pressed)
            if (handler_)
                handler_(id);
    }
}

} // namespace brivanta
