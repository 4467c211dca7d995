// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/WaylandConnection.h"

#include "fake-input-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "platform/wayland/LayerShellProtocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace brivanta::wayland {

namespace {

// Connects to the compositor, binds the globals it announces and runs the event loop the rest of
// the platform code waits on. Open registers the registry listener, and the round trips that
// follow run its handlers, which fill the global pointers and the list of outputs. Later
// dispatches go through those handlers too, so outputs can come and go inside DispatchUntil or
// Roundtrip, and the callback for changed outputs runs there. FindOutput picks from that list, and
// the destructor takes everything down with the display last.
template <typename T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface& iface, std::uint32_t offered,
        std::uint32_t wanted) {
    // Binding above the offered version is a protocol error that ends the connection, hence the
    // smaller of the two: offered 6 and wanted 4 binds 4, offered 3 binds 3.
    return static_cast<T*>(wl_registry_bind(registry, name, &iface, std::min(offered, wanted)));
}

// Drops spaces and tabs at both ends only, so " DP-1\t" becomes "DP-1" and a string of blanks
// becomes empty. The result points into the caller's characters and must not outlive them.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

struct WaylandConnection::Listeners {
    // Runs once for each global, at first during Open and later whenever the compositor adds one.
    // For all but outputs the null checks keep the first one announced; a second seat, for
    // example, is ignored.
    static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* iface,
                       std::uint32_t version) {
        auto* c = static_cast<WaylandConnection*>(data);
        const std::string_view i(iface);
        // The versions asked for are the newest this program knows: the generated code would
        // not understand the events of later ones.
        if (i == wl_compositor_interface.name && !c->compositor_)
            c->compositor_ = Bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4);
        else if (i == wl_shm_interface.name && !c->shm_)
            c->shm_ = Bind<wl_shm>(registry, name, wl_shm_interface, version, 1);
        else if (i == wl_seat_interface.name && !c->seat_)
            c->seat_ = Bind<wl_seat>(registry, name, wl_seat_interface, version, 1);
        else if (i == zxdg_output_manager_v1_interface.name && !c->xdgOutputs_) {
            c->xdgOutputs_ = Bind<zxdg_output_manager_v1>(registry, name, zxdg_output_manager_v1_interface,
                                                          version, 3);
            // Globals come in any order: outputs announced before this manager get their
            // description here, later ones when they are added below.
            for (auto& o : c->outputs_)
                o->Describe(c->xdgOutputs_);
        } else if (i == zwlr_layer_shell_v1_interface.name && !c->layerShell_)
            c->layerShell_ = Bind<zwlr_layer_shell_v1>(registry, name, zwlr_layer_shell_v1_interface,
                                                       version, 4);
        else if (i == zwlr_virtual_pointer_manager_v1_interface.name && !c->virtualPointers_)
            c->virtualPointers_ = Bind<zwlr_virtual_pointer_manager_v1>(
                registry, name, zwlr_virtual_pointer_manager_v1_interface, version, 2);
        else if (i == zwlr_screencopy_manager_v1_interface.name && !c->screenCopy_)
            c->screenCopy_ = Bind<zwlr_screencopy_manager_v1>(
                registry, name, zwlr_screencopy_manager_v1_interface, version, 3);
        else if (i == wp_viewporter_interface.name && !c->viewporter_)
            c->viewporter_ = Bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1);
        else if (i == org_kde_kwin_fake_input_interface.name && !c->fakeInput_)
            c->fakeInput_ = Bind<org_kde_kwin_fake_input>(registry, name, org_kde_kwin_fake_input_interface,
                                                          version, 4);
        else if (i == wl_output_interface.name) {
            auto* proxy = Bind<wl_output>(registry, name, wl_output_interface, version, 4);
            // The constructor adds the listener before control returns to the dispatch, so none of
            // the output's first events is missed.
            c->outputs_.push_back(std::make_unique<WaylandOutput>(proxy, name));
            c->outputs_.back()->Describe(c->xdgOutputs_);
            // The new output has no mode or name yet, as its own events come in a later dispatch;
            // until its mode arrives FindOutput passes it over.
            if (c->outputsChanged_)
                c->outputsChanged_();
        }
    }

    // The compositor gives only the registry name, so it is looked up among the outputs. The
    // removal of any other global is ignored and its pointer stays set.
    static void GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
        auto* c = static_cast<WaylandConnection*>(data);
        const auto gone = std::remove_if(c->outputs_.begin(), c->outputs_.end(),
                                         [name](const auto& o) { return o->GlobalName() == name; });
        if (gone == c->outputs_.end())
            return;
        // This destroys the output before the callback runs. A WaylandOutput pointer kept
        // elsewhere dangles by then and must be replaced without being read.
        c->outputs_.erase(gone, c->outputs_.end());
        if (c->outputsChanged_)
            c->outputsChanged_();
    }

    static constexpr wl_registry_listener kRegistry{Global, GlobalRemove};
};

std::unique_ptr<WaylandConnection> WaylandConnection::Open(std::string* whyNot) {
    auto fail = [whyNot](std::string reason) -> std::unique_ptr<WaylandConnection> {
        if (whyNot)
            *whyNot = std::move(reason);
        return nullptr;
    };
    // On every failure below, returning destroys this half-built object; the destructor therefore
    // checks each pointer for null.
    std::unique_ptr<WaylandConnection> c(new WaylandConnection);
    c->display_ = wl_display_connect(nullptr);
    if (!c->display_)
        return fail(std::string("cannot connect to the Wayland compositor (") + std::strerror(errno) + ")");
    c->registry_ = wl_display_get_registry(c->display_);
    // The listener keeps this raw address. Handing the unique_ptr on is fine, as the object itself
    // stays where it is.
    wl_registry_add_listener(c->registry_, &Listeners::kRegistry, c.get());
    // The globals, then the outputs' first events, then their xdg-output descriptions.
    for (int i = 0; i < 3; ++i)
        if (!c->Roundtrip())
            return fail("the Wayland compositor broke the connection");
    if (!c->compositor_ || !c->shm_)
        return fail("the Wayland compositor offers no wl_compositor or wl_shm");
    return c;
}

WaylandConnection::~WaylandConnection() {
    // The outputs go first, since they still send requests through their proxies, which need the
    // display.
    outputs_.clear();
    // The protocol has no destructor request: the proxy alone goes.
    if (fakeInput_)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(fakeInput_));
    if (viewporter_)
        wp_viewporter_destroy(viewporter_);
    if (screenCopy_)
        zwlr_screencopy_manager_v1_destroy(screenCopy_);
    if (virtualPointers_)
        zwlr_virtual_pointer_manager_v1_destroy(virtualPointers_);
    if (layerShell_) {
        // Older versions of the protocol lack the destroy request, and there only the client's
        // proxy can be dropped.
        if (zwlr_layer_shell_v1_get_version(layerShell_) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(layerShell_);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell_));
    }
    if (xdgOutputs_)
        zxdg_output_manager_v1_destroy(xdgOutputs_);
    if (seat_)
        wl_seat_destroy(seat_);
    if (shm_)
        wl_shm_destroy(shm_);
    if (compositor_)
        wl_compositor_destroy(compositor_);
    if (registry_)
        wl_registry_destroy(registry_);
    if (display_) {
        // The requests queued by the calls above would otherwise be lost with the connection.
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

// With outputs A (no mode yet), B and C, the name " C " gives C, while an empty name, "X" or "A"
// gives B. The connection keeps ownership, and the pointer holds only until that output is
// removed.
WaylandOutput* WaylandConnection::FindOutput(std::string_view name) const {
    name = Trimmed(name);
    WaylandOutput* first = nullptr;
    for (const auto& o : outputs_) {
        if (o->PixelWidth() <= 0 || o->PixelHeight() <= 0)
            continue;
        if (!name.empty() && o->Name() == name)
            return o.get();
        if (!first)
            first = o.get();
    }
    return first;
}

// The condition is true at once, so the loop takes its early branch: flush, read what is there,
// dispatch. The result is then false only for a broken connection.
bool WaylandConnection::DispatchWithoutWaiting() {
    return DispatchUntil([] { return true; }, std::chrono::milliseconds(0));
}

bool WaylandConnection::DispatchUntil(const std::function<bool()>& done,
                                      std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Reading may be announced only while the queue is empty, so pending events are handled
        // until it succeeds. From here each path must end in one read or one cancel.
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0)
                return false;
        // Everything queued goes out first: an answer may depend on it.
        while (wl_display_flush(display_) < 0 && errno == EAGAIN) {
            // The socket is full: wait up to 100 ms for room and flush again. Errors other than
            // EAGAIN leave the loop, and the reading below goes on.
            pollfd out{wl_display_get_fd(display_), POLLOUT, 0};
            ::poll(&out, 1, 100);
        }
        // `done` runs here while a read is announced, so it must not dispatch or make a round trip
        // itself: that would wait for this very read.
        if (done()) {
            // Read what has come already, so that a call without waiting sees it.
            pollfd in{wl_display_get_fd(display_), POLLIN, 0};
            if (::poll(&in, 1, 0) > 0)
                wl_display_read_events(display_);
            else
                wl_display_cancel_read(display_);
            // Asked again because the events just handled may have changed the answer.
            return wl_display_dispatch_pending(display_) >= 0 && done();
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd in{wl_display_get_fd(display_), POLLIN, 0};
        // The remaining time is worked out anew on each pass, so events that do not satisfy `done`
        // cannot stretch the timeout.
        const int ready = left.count() > 0 ? ::poll(&in, 1, static_cast<int>(left.count())) : 0;
        if (ready > 0) {
            if (wl_display_read_events(display_) < 0)
                return false;
        } else {
            wl_display_cancel_read(display_);
            // A signal only interrupts the wait, and the loop resumes with the time left. On a
            // timeout or another error, what is queued is handled and `done` has the last word.
            if (ready == 0 || errno != EINTR)
                return wl_display_dispatch_pending(display_) >= 0 && done();
        }
        if (wl_display_dispatch_pending(display_) < 0)
            return false;
    }
}

bool WaylandConnection::Roundtrip() { return wl_display_roundtrip(display_) >= 0; }

std::uint32_t WaylandConnection::TimeMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345,000,000 ns give 12345. The cast wraps to 0 after about 49.7 days, so compare
    // two times by unsigned subtraction.
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

} // namespace brivanta::wayland
