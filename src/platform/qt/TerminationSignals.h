// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

namespace brivanta {

/// SIGTERM, SIGINT and SIGHUP as a call on the thread that runs the event loop, so that the
/// program can end in order (let go of the pointer's button, end the canvas, show the panels
/// again) instead of being cut off with the state it holds on the X server. The handler only
/// writes the signal's number into a pipe that the event loop watches. A second signal of the
/// same kind ends the program at once, as it would without this.
///
/// One at a time per process; the handlers go back to the default actions when it is
/// destroyed.
class TerminationSignals {
public:
    /// Installs the handlers; `onSignal` gets the signal's number. Without a pipe (logged)
    /// nothing is installed and the signals keep their default actions.
    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    [[nodiscard]] bool Installed() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brivanta
