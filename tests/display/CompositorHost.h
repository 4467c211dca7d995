// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace brivanta::testing {

/// The compositing managers a test can run on its display.
enum class CompositorKind {
    PicomXrender, ///< picom --backend xrender, without a configuration file
    PicomFullFrames, ///< the same, repainting whole frames (--no-use-damage), as GL compositors do
    Xcompmgr,        ///< xcompmgr -n
};

/// "picom-xrender", "picom-full-frames", "xcompmgr": for test names and messages.
std::string CompositorName(CompositorKind kind);

/// The same with "_" for "-", as a test's name may hold it: "picom_xrender", ...
std::string CompositorTestName(CompositorKind kind);

/// True while some client owns the screen's compositing-manager selection _NET_WM_CM_S0.
bool CompositorRunning();

/// A compositing manager started by the test (and only by it: the constructor fails the
/// test when one already runs). Ended by its process id.
class CompositorHost {
public:
    explicit CompositorHost(CompositorKind kind);
    ~CompositorHost(); // Stop()
    CompositorHost(const CompositorHost&) = delete;
    CompositorHost& operator=(const CompositorHost&) = delete;

    /// It owns the selection; false when it never came up within the limit.
    bool WaitRunning(std::chrono::milliseconds limit = std::chrono::seconds(5));

    /// Ends it and waits until the selection has no owner any more.
    void Stop();

    /// What it wrote to its standard error.
    std::string Log() const;

private:
    int pid_ = -1;
    std::string logPath_;
};

/// A small window that paints itself in another colour 30 times a second, as a video or a
/// clock does: a compositing manager paints the screen again for it each time. It is not
/// managed by the window manager; `below` puts it under every other window, as a desktop's
/// own animated picture is.
class BusyWindow {
public:
    BusyWindow(int x, int y, int width, int height, bool below = false);
    ~BusyWindow(); // stops and destroys the window
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread painter_;
};

} // namespace brivanta::testing
