// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace brivanta::testing {

/// A session bus of the test's own (dbus-daemon --session), ended with this object: the
/// programs a test starts talk on it, never on the user's.
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    /// False (with the reason in Error()) when the daemon did not tell its address in time.
    bool Start(std::chrono::milliseconds limit = std::chrono::seconds(5));
    [[nodiscard]] const std::string& Error() const noexcept { return error_; }
    /// The value for DBUS_SESSION_BUS_ADDRESS.
    [[nodiscard]] const std::string& Address() const noexcept { return address_; }
    /// Points this process's next bus connections at it.
    void UseInThisProcess() const;

private:
    std::string error_;
    std::string dir_;
    std::string address_;
    int pid_ = -1;
};

/// The stand-in Screenshot portal (test-screenshot-portal, see ScreenshotPortalService.cpp)
/// on a bus, started with `args` ("--image", PATH; "--respond", "1"; "--silent"; "--kwin"),
/// its pictures and its request log in a directory of its own. Ended with this object.
class ScreenshotPortalProcess {
public:
    /// `busAddress`: the bus it serves on; `extraEnv`: NAME=VALUE entries beside it.
    ScreenshotPortalProcess(std::string busAddress, std::vector<std::string> args,
                            std::vector<std::string> extraEnv = {});
    ~ScreenshotPortalProcess();
    ScreenshotPortalProcess(const ScreenshotPortalProcess&) = delete;
    ScreenshotPortalProcess& operator=(const ScreenshotPortalProcess&) = delete;

    /// Starts it and waits until it owns org.freedesktop.portal.Desktop.
    bool Start(std::chrono::milliseconds limit = std::chrono::seconds(5));
    [[nodiscard]] const std::string& Error() const noexcept { return error_; }
    /// Where its pictures go.
    [[nodiscard]] const std::string& PictureDir() const noexcept { return dir_; }
    /// Its request log: "token=T interactive=0" per request, "closed T" per closed one.
    [[nodiscard]] std::string RequestLog() const;
    /// What it wrote on its standard output and error.
    [[nodiscard]] std::string Output() const;
    /// The program's path.
    static const char* Program();

private:
    std::string busAddress_;
    std::vector<std::string> args_;
    std::vector<std::string> extraEnv_;
    std::string error_;
    std::string dir_;
    int pid_ = -1;
};

} // namespace brivanta::testing
