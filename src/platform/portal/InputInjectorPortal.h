// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InputInjector.h"
#include "platform/portal/PortalPointerQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QThread;

namespace brivanta {

class PortalRemoteDesktopSession;

/// Where the desktop's permission for the pointer stands.
enum class PortalPointerState : int {
    Asking,      ///< the session is being set up; the desktop may be asking the user
    Running,     ///< the pointer moves
    Refused,     ///< the user (or the desktop's policy) said no
    Closed,      ///< the desktop ended the session while it ran
    Failed,      ///< the portal answered with an error
};

/// What the portal session tells its owner. Both are called on the portal's own thread.
struct PortalPointerCallbacks {
    /// The restore token to keep for the next start; empty: forget the kept one.
    std::function<void(const std::string& token)> KeepRestoreToken;
    /// The state changed; `detail` says why in words for the log (a user-facing message is
    /// the owner's to choose).
    std::function<void(PortalPointerState state, const std::string& detail)> StateChanged;
};

/// Mouse input through the desktop's remote desktop portal (org.freedesktop.portal.RemoteDesktop
/// with a screen cast source), the way GNOME lets an ordinary program move the pointer over
/// native Wayland windows. The portal's conversation runs on a thread and a bus connection of
/// its own: SendInput only queues (it never waits for the desktop, so the pen worker may call
/// it), and the portal's thread sends the queued calls.
///
/// At Open the session is set up (CreateSession, SelectDevices for the pointer with a
/// persistent permission and the kept restore token, SelectSources for one monitor, Start);
/// the desktop may ask the user then. Until the session runs, and once it was refused or
/// closed, SendInput drops the input and returns false: nothing queued while the user decides
/// lands later. Absolute moves are pixels of the session's stream: the monitor the desktop
/// (or the user) chose.
///
/// Wayland tells no client where the pointer is: CursorPos is where this injector last put
/// it, (0, 0) before the first move.
class InputInjectorPortal final : public InputInjector {
public:
    /// Empty, with the reason in *whyNot (when given), when the session bus has no desktop
    /// portal with a remote desktop interface (asked with a limit of `limitMs`). Otherwise
    /// the session is being set up; `callbacks` hear how it goes.
    static std::unique_ptr<InputInjectorPortal> Open(const std::string& restoreToken,
                                                     PortalPointerCallbacks callbacks,
                                                     std::string* whyNot = nullptr,
                                                     int limitMs = 5000);
    ~InputInjectorPortal() override;
    InputInjectorPortal(const InputInjectorPortal&) = delete;
    InputInjectorPortal& operator=(const InputInjectorPortal&) = delete;

    bool SendInput(const MouseInput& input) override;
    ScreenPoint CursorPos() override;

    [[nodiscard]] PortalPointerState State() const noexcept {
        return state_.load(std::memory_order_acquire);
    }

private:
    friend class PortalRemoteDesktopSession;
    InputInjectorPortal() = default;
    // Called by the session on its thread.
    void SetRunning(std::int32_t streamWidth, std::int32_t streamHeight);
    void SetState(PortalPointerState state);

    PortalPointerQueue queue_;
    // Written by the portal's thread, read by SendInput's callers.
    std::atomic<PortalPointerState> state_{PortalPointerState::Asking};
    std::atomic<std::int32_t> streamWidth_{0};
    std::atomic<std::int32_t> streamHeight_{0};
    std::mutex lastMutex_;
    ScreenPoint last_; // guarded by lastMutex_
    std::unique_ptr<QThread> thread_;
    PortalRemoteDesktopSession* session_ = nullptr; // lives on thread_, deleted there
};

} // namespace brivanta
