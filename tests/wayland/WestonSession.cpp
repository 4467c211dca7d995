// SPDX-License-Identifier: GPL-3.0-or-later
#include "WestonSession.h"
#include "TestProcess.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace brivanta::testing {

namespace {
// Runs weston in a process group and runtime directory of its own and tears both down in the
// destructor. Start forks, then polls for the socket file; `pid_` and `runtimeDir_` record what is
// left to clean up, also after a Start that failed. UseInThisProcess belongs after a successful
// Start, since it exports that directory and socket name.
constexpr const char* kSocket = "wayland-weston";
} // namespace

WestonSession::~WestonSession() {
    if (pid_ > 0)
        EndGroup(pid_, pid_);
    // Removed after the group has ended, as weston keeps its socket and log here; the error_code
    // overload reports failure without throwing from the destructor.
    if (!runtimeDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(runtimeDir_, ec);
    }
}

bool WestonSession::Start(std::chrono::milliseconds limit) {
    char dir[] = "/tmp/brivanta-weston.XXXXXX";
    if (!::mkdtemp(dir)) {
        error_ = "cannot make a runtime directory";
        return false;
    }
    runtimeDir_ = dir;
    ::chmod(dir, 0700);
    const std::string log = runtimeDir_ + "/weston.log";
    // Set before the fork, so that a weston outliving dbus-run-session becomes this process's
    // child.
    ReapOrphans();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    // setsid gives the child a group whose id is its pid, which the destructor's EndGroup(pid_,
    // pid_) relies on.
    if (pid == 0) {
        ::setsid();
        Exec({"dbus-run-session", "--", "weston", "--backend=headless-backend.so",
              std::string("--socket=") + kSocket, "--idle-time=0"},
             {"HOME=" + runtimeDir_, "PATH=/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtimeDir_},
             log);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The child is reaped already, so the destructor must not signal a pid that may be in
            // use again.
            pid_ = -1;
            error_ = "weston ended at start";
            return false;
        }
        if (std::filesystem::exists(runtimeDir_ + "/" + kSocket))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "weston did not come up";
    return false;
}

void WestonSession::UseInThisProcess() const {
    ::setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", kSocket, 1);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    ::unsetenv("DISPLAY");
}

} // namespace brivanta::testing
