// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InputInjector.h"
#include "platform/Monitors.h"
#include "platform/x11/X11Display.h"

#include <mutex>

namespace brivanta {

/// Mouse input through the XTest extension, on a connection of its own. Safe to call from
/// the tracking worker and the user-interface thread at once.
///
/// Normalised coordinates turn into pixels over the screen's size now: the connection
/// watches the root window, whose ConfigureNotify tells it that the screen was resized. The
/// points are those of the current monitor: a move goes to the monitor's origin plus the point
/// (normalised over the monitor's size), and CursorPos is relative to that origin.
class InputInjectorXTest final : public InputInjector {
public:
    /// Empty when there is no X server or it lacks XTest.
    static std::unique_ptr<InputInjectorXTest> Open(std::shared_ptr<const CurrentMonitor> monitor = nullptr);

    bool SendInput(const MouseInput& input) override;
    ScreenPoint CursorPos() override;

private:
    InputInjectorXTest(x11::DisplayPtr display, std::shared_ptr<const CurrentMonitor> monitor);
    // The monitor's area, the whole screen without one. Requires mutex_.
    ScreenArea MonitorArea() const;
    // Takes in the resizes that the server reported since the last call. Requires mutex_.
    void FollowScreenSize();

    std::mutex mutex_;
    x11::DisplayPtr display_;
    std::shared_ptr<const CurrentMonitor> monitor_;
    int width_ = 0;  // guarded by mutex_
    int height_ = 0; // guarded by mutex_
};

} // namespace brivanta
