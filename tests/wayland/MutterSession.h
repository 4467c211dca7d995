// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace brivanta::testing {

/// A headless mutter of the test's own: one 1024 x 768 virtual monitor, XWayland on, a
/// PipeWire daemon and its session manager beside it (its remote desktop and screen cast
/// sessions need them), all
/// under a private session bus (dbus-run-session) with a runtime directory of its own. mutter
/// offers org.gnome.Mutter.RemoteDesktop and org.gnome.Mutter.ScreenCast on that bus.
/// Ending the session ends the bus, mutter, PipeWire and what they started (one process
/// group, ended by its id), then the clients started through Spawn, and removes the runtime
/// directory.
class MutterSession {
public:
    MutterSession() = default;
    ~MutterSession();
    MutterSession(const MutterSession&) = delete;
    MutterSession& operator=(const MutterSession&) = delete;

    /// Starts the session and waits until mutter owns its remote desktop name on the bus;
    /// false (with the reason in Error()) when that did not come in time.
    bool Start(std::chrono::milliseconds limit = std::chrono::seconds(30));
    [[nodiscard]] const std::string& Error() const noexcept { return error_; }

    /// Points this process at the session: its bus (DBUS_SESSION_BUS_ADDRESS), XDG_RUNTIME_DIR,
    /// WAYLAND_DISPLAY and XDG_SESSION_TYPE; DISPLAY and XAUTHORITY for its XWayland once
    /// mutter named it.
    void UseInThisProcess() const;

    /// Starts `argv` in the session (on its bus, Wayland display and XWayland), its output to
    /// `logPath`; ended with the session. The process id, or -1.
    int Spawn(const std::vector<std::string>& argv, const std::string& logPath);
    /// Ends one process started by Spawn.
    void End(int pid);

    [[nodiscard]] const std::string& RuntimeDir() const noexcept { return runtimeDir_; }
    [[nodiscard]] const std::string& BusAddress() const noexcept { return busAddress_; }
    /// XWayland's display (":N") as mutter's log names it; empty until then.
    std::string XDisplay() const;
    /// The file of XWayland's authority, empty when mutter made none.
    std::string XAuthority() const;
    /// What mutter and PipeWire wrote so far.
    std::string Log() const;

private:
    std::vector<std::string> Environment() const;
    std::string error_;
    std::string runtimeDir_;
    std::string busAddress_;
    int pid_ = -1;
    std::vector<int> clients_;
};

} // namespace brivanta::testing
