// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>

namespace brivanta::testing {

/// A headless weston of the test's own, with a private session bus and a runtime directory
/// of its own: a compositor that offers none of wlroots' protocols (no layer shell, no
/// virtual pointer, no screen copy). Ended, with what it started, by its process group.
class WestonSession {
public:
    WestonSession() = default;
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    /// False (with the reason in Error()) when its socket did not come in time.
    bool Start(std::chrono::milliseconds limit = std::chrono::seconds(10));
    [[nodiscard]] const std::string& Error() const noexcept { return error_; }
    /// Points this process's Wayland clients at it.
    void UseInThisProcess() const;

private:
    std::string error_;
    std::string runtimeDir_;
    int pid_ = -1;
};

} // namespace brivanta::testing
