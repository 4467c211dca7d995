// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace brivanta::testing {

/// A headless sway of the test's own (pixman renderer, one 1024 x 768 output HEADLESS-1,
/// XWayland on), with a private session bus. sway refuses to run as root, so it runs as the
/// ordinary user kBrivantaSwayUser (made when missing) with a runtime directory of its own;
/// root reaches its sockets there all the same. Ending the session ends sway and everything
/// it started (one process group, ended by its id), then the clients the test started
/// through Spawn, and removes the runtime directory.
class SwaySession {
public:
    static constexpr const char* kUser = "brivanta-sway";

    /// `extraConfig`: lines for sway's configuration beyond the output and XWayland
    /// ("output HEADLESS-1 scale 2"). `outputs` headless outputs, HEADLESS-1 ... side by
    /// side from the left, each 1024 x 768.
    explicit SwaySession(std::string extraConfig = {}, int outputs = 1);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    /// Starts sway and waits for its Wayland and IPC sockets; false (with the reason in
    /// Error()) when it did not come up in time.
    bool Start(std::chrono::milliseconds limit = std::chrono::seconds(10));
    [[nodiscard]] const std::string& Error() const noexcept { return error_; }

    /// Points this process's Wayland clients at the session: XDG_RUNTIME_DIR and
    /// WAYLAND_DISPLAY (DISPLAY and the session type are cleared).
    void UseInThisProcess() const;

    /// Starts `argv` as a client of the session (as root, its output to `logPath`, with
    /// `environment`'s "NAME=value" entries beside the session's); ended with the session.
    /// The process id, or -1.
    int Spawn(const std::vector<std::string>& argv, const std::string& logPath,
              const std::vector<std::string>& environment = {});
    /// Ends one client started by Spawn.
    void End(int pid);

    /// What `swaymsg ARGS...` prints (the session's IPC socket), empty on failure.
    std::string SwayMsg(const std::vector<std::string>& args) const;

    /// XWayland's display (":N"), once sway has started it and let root in; empty when that
    /// did not happen within `limit`.
    std::string XDisplay(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    /// Types `text` on a virtual keyboard of the session (wtype): it goes to the surface
    /// that has the keyboard focus. True when wtype ran.
    bool Type(const std::string& text) const;

    /// Runs `grim PATH` against the session; true when the picture was written.
    bool Grim(const std::string& path) const;

    [[nodiscard]] const std::string& RuntimeDir() const noexcept { return runtimeDir_; }
    [[nodiscard]] const std::string& WaylandDisplay() const noexcept { return waylandDisplay_; }
    [[nodiscard]] const std::string& SwaySock() const noexcept { return swaySock_; }
    /// What sway wrote so far.
    std::string Log() const;

private:
    int Run(const std::vector<std::string>& argv, const std::string& outPath) const;
    std::string extraConfig_;
    int outputs_ = 1;
    std::string error_;
    std::string runtimeDir_;
    std::string waylandDisplay_;
    std::string swaySock_;
    int pid_ = -1;
    std::vector<int> clients_;
};

/// A client window of the session as `swaymsg -t get_tree` tells it.
struct SwayWindow {
    bool Found = false;
    int X = 0;      ///< the client area's left, in output pixels
    int Y = 0;      ///< its top
    int Width = 0;  ///< its size
    int Height = 0;
};

/// The window of the process `pid`.
SwayWindow FindSwayWindow(const SwaySession& session, int pid);

/// Whether sway's tree gives the window of the process `pid` the keyboard focus (false too
/// while an XWayland window that sway does not manage has it).
bool SwayFocused(const SwaySession& session, int pid);

/// Asks `done` every 50 ms until it says true (true) or `limit` has passed (false).
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));

} // namespace brivanta::testing
