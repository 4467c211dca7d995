// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateSessionBus.h"
#include "TestProcess.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace brivanta::testing {

namespace {

// A file that can't be opened reads as an empty string, so the start loops below can poll for
// output that does not exist yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string MakeDir(const char* pattern) {
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable copy of the
    // pattern; that copy is then the path returned.
    std::string d = pattern;
    if (!::mkdtemp(d.data()))
        return {};
    ::chmod(d.c_str(), 0700);
    return d;
}

void RemoveDir(const std::string& d) {
    // An empty path means no directory was ever made. Errors go into ec and are dropped, since
    // this runs in destructors.
    if (d.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
}

} // namespace

PrivateSessionBus::~PrivateSessionBus() {
    // pid_ is positive only between a successful fork and the moment Start reaps the child. The
    // child calls setsid, so its pid is also its group's id.
    if (pid_ > 0)
        EndGroup(pid_, pid_);
    RemoveDir(dir_);
}

bool PrivateSessionBus::Start(std::chrono::milliseconds limit) {
    dir_ = MakeDir("/tmp/brivanta-bus.XXXXXX");
    if (dir_.empty()) {
        error_ = "cannot make a directory for the bus";
        return false;
    }
    const std::string out = dir_ + "/address";
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        ::setsid();
        // With --nofork the daemon stays the forked child, so pid_ and the waitpid below refer to
        // the daemon itself.
        Exec({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
              "--address=unix:dir=" + dir_},
             {"PATH=/usr/local/bin:/usr/bin:/bin"}, out);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = ReadFile(out);
        const auto end = text.find('\n');
        const auto start = text.find("unix:");
        // The newline shows that the address line is complete; a half-written line is polled
        // again. "unix:path=/tmp/a,guid=1" plus a newline gives start 0 and end 23, so the newline
        // is left out.
        if (end != std::string::npos && start != std::string::npos && start < end) {
            address_ = text.substr(start, end - start);
            return true;
        }
        // WNOHANG gives 0 while the child runs. Once it has been reaped its pid may be reused, so
        // pid_ goes back to -1 and the destructor leaves it alone.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "dbus-daemon ended at start: " + text;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On a timeout pid_ stays set, so the destructor still ends the daemon.
    error_ = "dbus-daemon told no address";
    return false;
}

void PrivateSessionBus::UseInThisProcess() const {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

ScreenshotPortalProcess::ScreenshotPortalProcess(std::string busAddress, std::vector<std::string> args,
                                                 std::vector<std::string> extraEnv)
    : busAddress_(std::move(busAddress)), args_(std::move(args)), extraEnv_(std::move(extraEnv)) {}

ScreenshotPortalProcess::~ScreenshotPortalProcess() {
    if (pid_ > 0)
        EndGroup(pid_, pid_);
    RemoveDir(dir_);
}

const char* ScreenshotPortalProcess::Program() { return BRIVANTA_TEST_SCREENSHOT_PORTAL; }

bool ScreenshotPortalProcess::Start(std::chrono::milliseconds limit) {
    dir_ = MakeDir("/tmp/brivanta-portal.XXXXXX");
    if (dir_.empty()) {
        error_ = "cannot make the portal's directory";
        return false;
    }
    std::vector<std::string> argv{Program(), "--dir", dir_, "--log", dir_ + "/requests.log"};
    // The portal keeps the last value of a repeated option, so a "--dir" or "--log" in args_ would
    // win over these, while PictureDir() and RequestLog() would still look in dir_.
    argv.insert(argv.end(), args_.begin(), args_.end());
    std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin",
                                 "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "QT_QPA_PLATFORM=offscreen"};
    env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
    const std::string out = dir_ + "/output.log";
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        ::setsid();
        Exec(argv, env, out);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The portal prints this line only after registering its objects and its bus name, so
        // requests can be sent from here on.
        if (ReadFile(out).find("ready\n") != std::string::npos)
            return true;
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "the portal ended at start: " + ReadFile(out);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "the portal did not come up: " + ReadFile(out);
    return false;
}

// Empty until the portal has logged its first request; each call reads the file afresh, so a
// caller can poll it.
std::string ScreenshotPortalProcess::RequestLog() const { return ReadFile(dir_ + "/requests.log"); }

std::string ScreenshotPortalProcess::Output() const { return ReadFile(dir_ + "/output.log"); }

} // namespace brivanta::testing
