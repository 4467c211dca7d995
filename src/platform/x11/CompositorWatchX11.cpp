// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/CompositorWatchX11.h"

#include "platform/Log.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <string>

namespace brivanta {

// Tells whether some client owns the compositing manager's selection on the default screen, and
// keeps that answer current. Open reads the owner once, then hands the display connection to an
// event thread whose callback asks for the owner again on each XFixes selection event. The state
// lives in one atomic, so readers need no lock. The listener hears only of later changes, not of
// the state at the start.
std::unique_ptr<CompositorWatchX11> CompositorWatchX11::Open(Listener listener) {
    x11::DisplayPtr display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    Display* d = display.get();
    std::unique_ptr<CompositorWatchX11> watch(new CompositorWatchX11());
    watch->listener_ = std::move(listener);
    // The selection is named per screen: "_NET_WM_CM_S0" for screen 0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    const Atom selection = XInternAtom(d, name.c_str(), False);
    watch->selection_ = selection;

    int errorBase = 0;
    if (XFixesQueryExtension(d, &watch->fixesEventBase_, &errorBase)) {
        // Selected before the first look at the owner, so that no change falls in between.
        XFixesSelectSelectionInput(d, DefaultRootWindow(d), selection,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    } else {
        watch->fixesEventBase_ = -1;
        Log(logcat::Platform, "the X server lacks XFixes: a compositing manager started or "
                              "stopped later is not noticed");
    }
    watch->running_.store(XGetSelectionOwner(d, selection) != None, std::memory_order_release);
    if (watch->fixesEventBase_ < 0)
        return watch;

    CompositorWatchX11* self = watch.get();
    // Started last, because the callback reads listener_, selection_ and fixesEventBase_ without a
    // lock.
    watch->thread_ = std::make_unique<x11::EventThread>(
        std::move(display), [self](Display* dpy, XEvent& event) {
            if (event.type != self->fixesEventBase_ + XFixesSelectionNotify)
                return;
            // Whatever the kind of change (new owner, owner window gone, owner's client
            // gone), the owner now is what counts.
            const bool running = XGetSelectionOwner(dpy, self->selection_) != None;
            // The exchange drops events that leave the answer as it was, such as one manager
            // taking over directly from another.
            if (self->running_.exchange(running, std::memory_order_acq_rel) != running &&
                self->listener_)
                self->listener_(running);
        });
    return watch;
}

// Ends the thread before the members its callback uses through `self` go away.
CompositorWatchX11::~CompositorWatchX11() { thread_.reset(); }

} // namespace brivanta
