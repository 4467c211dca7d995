// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/wayland/WaylandOutput.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct zxdg_output_manager_v1;
struct zwlr_layer_shell_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_screencopy_manager_v1;
struct wp_viewporter;
struct org_kde_kwin_fake_input;

namespace brivanta::wayland {

/// One libwayland-client connection to the compositor, with the globals the platform uses
/// bound in one place. Not thread-safe: its owner calls it under a lock of its own, and
/// events are dispatched only inside the calls below, on the calling thread.
///
/// A global the compositor does not offer stays null; the users say what they then lack.
class WaylandConnection {
public:
    /// Connects to $WAYLAND_DISPLAY and binds the globals (two round trips, and one more
    /// for the outputs' xdg-output descriptions). Empty, with the reason in *whyNot (when
    /// given), when there is no compositor to reach.
    static std::unique_ptr<WaylandConnection> Open(std::string* whyNot = nullptr);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    [[nodiscard]] wl_display* Display() const noexcept { return display_; }
    [[nodiscard]] wl_compositor* Compositor() const noexcept { return compositor_; }
    [[nodiscard]] wl_shm* Shm() const noexcept { return shm_; }
    [[nodiscard]] wl_seat* Seat() const noexcept { return seat_; }
    [[nodiscard]] zwlr_layer_shell_v1* LayerShell() const noexcept { return layerShell_; }
    [[nodiscard]] zwlr_virtual_pointer_manager_v1* VirtualPointers() const noexcept {
        return virtualPointers_;
    }
    [[nodiscard]] zwlr_screencopy_manager_v1* ScreenCopy() const noexcept { return screenCopy_; }
    [[nodiscard]] wp_viewporter* Viewporter() const noexcept { return viewporter_; }
    /// Plasma's fake input (KWin offers it only to programs it trusts, see
    /// InputInjectorFakeInput).
    [[nodiscard]] org_kde_kwin_fake_input* FakeInput() const noexcept { return fakeInput_; }

    /// The outputs in the order the compositor announced them.
    [[nodiscard]] const std::vector<std::unique_ptr<WaylandOutput>>& Outputs() const noexcept {
        return outputs_;
    }
    /// The output named `name` (blanks around it ignored); the first one when the name is
    /// empty or no output has it; null when there is no output with a mode.
    [[nodiscard]] WaylandOutput* FindOutput(std::string_view name) const;

    /// Sends what is queued and handles every event that has come, without waiting.
    /// False once the connection is broken (the compositor ended or refused a request).
    bool DispatchWithoutWaiting();
    /// Handles events until `done` is true or `timeout` has passed; false on a timeout or a
    /// broken connection.
    bool DispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    /// Waits until the compositor has handled every request sent so far, and handles the
    /// events they caused. False on a broken connection.
    bool Roundtrip();

    /// Called after an output came or went (from inside a dispatch).
    void OnOutputsChanged(std::function<void()> changed) { outputsChanged_ = std::move(changed); }

    /// Milliseconds of a monotonic clock, as input events carry them.
    [[nodiscard]] static std::uint32_t TimeMs();

private:
    struct Listeners; // the registry's listener, where every global is bound

    WaylandConnection() = default;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    zwlr_virtual_pointer_manager_v1* virtualPointers_ = nullptr;
    zwlr_screencopy_manager_v1* screenCopy_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    org_kde_kwin_fake_input* fakeInput_ = nullptr;
    std::vector<std::unique_ptr<WaylandOutput>> outputs_;
    std::function<void()> outputsChanged_;
};

} // namespace brivanta::wayland
