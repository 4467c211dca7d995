// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace brivanta::testing {

/// A headless KWin of the test's own: `kwin_wayland --virtual` with one 1024 x 768 output
/// and XWayland, under a private session bus (dbus-run-session), with a runtime directory,
/// home and configuration of its own.
///
/// Debian's kwin_wayland carries a file capability (cap_sys_resource) that a container
/// cannot grant, so exec fails there with "Operation not permitted": the session runs a
/// copy of the binary, which carries none. It runs as the calling user (root in CI; KWin,
/// unlike sway, accepts that).
///
/// KWin hands its restricted interfaces (Plasma's fake input, window management, its
/// screenshot D-Bus interface) only to programs that a desktop file names in its Exec line
/// with the interface in X-KDE-Wayland-Interfaces or X-KDE-DBUS-Restricted-Interfaces:
/// Authorise writes such a file into the session's own data directory.
///
/// Every window is placed with its frame's top left at kWindowLeft, kWindowTop (a window
/// rule of the session's configuration), so a test knows where a client lies. Ending the
/// session ends KWin, its bus and everything they started (one process group, ended by its
/// id), then the clients started through Spawn, and removes the directory.
class KwinSession {
public:
    static constexpr int kWindowLeft = 100;
    static constexpr int kWindowTop = 80;

    /// `scale`: the output's scale (KWin's --scale), 1 for none.
    explicit KwinSession(double scale = 1.0) : scale_(scale) {}
    ~KwinSession();
    KwinSession(const KwinSession&) = delete;
    KwinSession& operator=(const KwinSession&) = delete;

    /// Before Start: lets the program at the absolute path `program` use the restricted
    /// Wayland interfaces `waylandInterfaces` and D-Bus interfaces `dbusInterfaces` (comma
    /// separated, either may be empty).
    void Authorise(const std::string& program, const std::string& waylandInterfaces,
                   const std::string& dbusInterfaces = {});

    /// Starts KWin and waits for its Wayland socket, its XWayland and its D-Bus name; false
    /// (with the reason in Error()) when it did not come up in time.
    bool Start(std::chrono::milliseconds limit = std::chrono::seconds(30));
    [[nodiscard]] const std::string& Error() const noexcept { return error_; }

    /// Starts the desktop's own Screenshot portal on the session's bus, as a Plasma login
    /// does: xdg-desktop-portal, which starts xdg-desktop-portal-kde. False (with the reason
    /// in Error()) when they did not come up in time. (xdg-desktop-portal-kde saves its
    /// pictures in ~/Pictures and answers "cancelled" where that folder is missing: the
    /// session's home has one.)
    bool StartDesktopPortal(std::chrono::milliseconds limit = std::chrono::seconds(20));

    /// Points this process's Wayland and D-Bus clients at the session: XDG_RUNTIME_DIR,
    /// WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP
    /// (DISPLAY is cleared).
    void UseInThisProcess() const;

    /// Starts `argv` as a Wayland client of the session, its output to `logPath`; ended with
    /// the session. The process id, or -1.
    int Spawn(const std::vector<std::string>& argv, const std::string& logPath);
    /// Ends one client started by Spawn.
    void End(int pid);

    /// Where the surface of the window of process `pid` lies in the compositor's space
    /// (its buffer's top left, shadows included), found by a KWin script; false when KWin
    /// tells no such window within `limit`.
    bool WindowSurfaceOrigin(int pid, int* x, int* y,
                             std::chrono::milliseconds limit = std::chrono::seconds(5));

    [[nodiscard]] const std::string& RuntimeDir() const noexcept { return runtimeDir_; }
    [[nodiscard]] const std::string& WaylandDisplay() const noexcept { return waylandDisplay_; }
    [[nodiscard]] const std::string& XDisplay() const noexcept { return xDisplay_; }
    [[nodiscard]] const std::string& BusAddress() const noexcept { return busAddress_; }
    /// The environment (NAME=VALUE) of a client of the session.
    [[nodiscard]] std::vector<std::string> ClientEnvironment() const;
    /// What KWin wrote so far.
    [[nodiscard]] std::string Log() const;

private:
    // Runs `argv` as a client of the session and waits for it; its exit status and output.
    int Run(const std::vector<std::string>& argv, std::string* output = nullptr);
    struct Grant {
        std::string program, wayland, dbus;
    };
    std::vector<Grant> grants_;
    std::string error_;
    std::string runtimeDir_;
    double scale_ = 1.0;
    std::string waylandDisplay_ = "wayland-kwin";
    std::string xDisplay_;
    std::string busAddress_;
    int pid_ = -1;
    int scripts_ = 0;
    std::vector<int> clients_;
};

} // namespace brivanta::testing
