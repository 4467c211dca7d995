#pragma once

#include <chrono>
#include <string>

namespace brivanta::testing {

/// The compositing managers a test can run on its display.
enum class CompositorKind {
    PicomXrender, ///< picom --backend xrender, without a configuration file
    PicomFullFrames, ///< the same, repainting whole frames (--no-use-damage), as GL compositors do
    Xcompmgr,        ///< xcompmgr -n
};

/// "picom-xrender", "picom-full-frames", "xcompmgr": for test names and messages.
std::string CompositorName(CompositorKind kind);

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

} // namespace brivanta::testing
