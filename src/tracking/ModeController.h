// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/TrackingMode.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace brivanta {

class CGrabberCallback;
class ToolbarModel;
struct FrameHandlerState;
struct ModeFlags;
struct SettingsStore;

/// The four activities that own a worker thread.
enum class WorkerKind { Mouse = 0, Pen = 1, Eraser = 2, Calibration = 3 };

/// Scheduling of a worker thread: the pen worker started from the toolbar runs at the
/// highest priority the process may set, every other worker at the process's own.
enum class WorkerPriority { Normal, Highest };

/// Applies `priority` to the calling thread. Highest is a modest round-robin real-time
/// priority when the process may have one (root, CAP_SYS_NICE, or RLIMIT_RTPRIO above 0: then
/// at most that), otherwise the lowest nice value the limits allow; what it got is logged
/// once. Threads that a raised thread starts begin under normal scheduling. Normal goes back
/// to normal scheduling at the process's nice value.
void ApplyWorkerPriority(WorkerKind kind, WorkerPriority priority);

/// The per-frame handlers the workers run. Each one acquires its own frame and releases it.
/// An empty member takes a frame and gives it back, doing nothing with it.
struct FrameHandlers {
    /// The mouse handler (MouseEmulator::MouseFrame); 1 when a light was found.
    std::function<std::int32_t()> Mouse;
    /// The pen handler; 1 when a light was found.
    std::function<std::int32_t()> Pen;
    /// The eraser handler; 1 when a light was found.
    std::function<std::int32_t()> Eraser;
    /// One calibration step; it also clears the procedure's error flag first.
    std::function<void()> Calibration;
    /// Called by the mouse worker as it ends (another mode or the calibration took over, or
    /// the program is leaving), after its last handler call: a press the mouse handler held
    /// must end with it, since no dark frame will come to let go of it.
    std::function<void()> MouseEnded{};
};

/// What the mode operations ask of the windows and the canvas program. Every member may be
/// empty (nothing happens) until the window exists. They run on the thread that runs the
/// operation: the user-interface thread, unless PostToUiThread is empty and an operation is
/// requested from a worker (the end of a calibration, a right click in the outside zone).
struct ModeHooks {
    /// Start and end the frozen-screen canvas program.
    std::function<void()> StartCanvas;
    std::function<void()> EndCanvas;
    /// Show the desktop's dock windows (the taskbar) again.
    std::function<void()> ShowTaskbar;
    /// Enable or disable the toolbar's drawing buttons together.
    std::function<void(bool on)> EnableDrawingButtons;
    /// Show or hide the toolbar window (ToolbarModel::Visible is already updated).
    std::function<void(bool show)> ShowToolbar;
    /// A mode radio (1086 to 1088) was checked by an operation; the window shows it.
    std::function<void(std::int32_t radioId)> RadioChecked;
    /// Reads "Draw Sensitivity" from the settings file again into the settings store.
    std::function<void()> ReloadDrawSensitivity;
    /// Clears the pen and eraser handlers' per-stroke state. A mode start asks for it before
    /// its worker can run; it runs on a worker, holding FrameDispatchMutex, just before the
    /// next mouse, pen or eraser handler call (so never beside a handler, and never with the
    /// user-interface thread waiting for a worker).
    std::function<void()> ClearStrokeState;
    /// Invalidates and repaints the whole desktop (before and after a calibration).
    std::function<void()> RepaintDesktop;
    /// Runs `work` on the user-interface thread soon, without waiting for it. Used for the
    /// operations that workers request; empty runs them at once on the worker.
    std::function<void(std::function<void()> work)> PostToUiThread;
};

/// Applies a priority to the calling worker; tests record it instead.
using PrioritySetter = std::function<void(WorkerKind, WorkerPriority)>;

/// The toolbar's mode operations and the worker threads of the tracking modes.
///
/// A mode change never stops a thread: an operation sets the activity flags and, if that
/// mode's worker is not running, starts it; the old worker finishes the frame it is on and
/// ends at its loop test. Handlers hand over the same way from inside a worker, and the
/// worker that raised the new flag starts the new worker. FrameDispatchMutex keeps the
/// handlers of two workers from running at once during such a switch; the ring hands each
/// frame to one of them.
///
/// Lifetime: the threads share the flags and this controller's internal state through
/// std::shared_ptr, so nothing they hold can die under them; the handlers, the settings, the
/// grabber and the hooks must live until Shutdown() has returned true, which the destructor
/// calls.
class ModeController {
public:
    /// `flags` is the application's; the borrowed objects must outlive the controller.
    ModeController(std::shared_ptr<ModeFlags> flags, ToolbarModel& toolbar,
                   FrameHandlerState& state, const SettingsStore& settings,
                   CGrabberCallback& grabber, ModeHooks hooks = {});
    ~ModeController();
    ModeController(const ModeController&) = delete;
    ModeController& operator=(const ModeController&) = delete;

    /// Replaces the frame handlers; a worker picks them up at its next frame.
    void SetHandlers(FrameHandlers handlers);
    /// Replaces how workers apply their priority (for tests); empty restores the real one.
    void SetPrioritySetter(PrioritySetter setter);

    /// Mouse mode: does nothing unless radio 1086 is checked.
    void StartMouseMode();
    /// Pen mode: does nothing unless radio 1087 is checked. The pen worker it starts runs at
    /// the highest priority.
    void StartPenMode();
    /// Eraser mode: does nothing unless radio 1088 is checked.
    void StartEraserMode();
    /// Checks the radio of mode command `id` (32770, 32771, 32773; kSelectedModeId for the
    /// selected mode) and starts that mode. False, doing nothing, for any other id.
    bool SelectMode(std::int32_t id);
    /// Checks radio 1086 and starts mouse mode.
    void SwitchToMouse();
    /// The calibration command's start: calibration active, the three modes off, calibration
    /// done cleared, the ring enabled, the calibration worker started (unless one runs). When
    /// the procedure ends the worker requests SelectMode(kSelectedModeId).
    void StartCalibration();

    /// SelectMode / SwitchToMouse through ModeHooks::PostToUiThread, for callers on a worker.
    void RequestSelectMode(std::int32_t id);
    void RequestSwitchToMouse();

    /// The toolbar's worker running flags (a worker clears its own when it ends).
    [[nodiscard]] bool WorkerRunning(WorkerKind kind) const noexcept;

    /// `FrameDispatchMutex`: held by the workers around exactly one mouse, pen or eraser
    /// handler call. Others hold it to keep the handlers away (a calibration rebuild).
    [[nodiscard]] std::mutex& FrameDispatchMutex() noexcept;

    /// For process exit: refuses further starts, clears the four activity flags, shuts the
    /// frame ring down (which wakes every worker waiting for a frame) and waits at most
    /// `limit` for every worker to end. True when none runs any more; false (logged) when
    /// one is still inside a handler, which then must not find its objects destroyed.
    [[nodiscard]] bool Shutdown(std::chrono::milliseconds limit = std::chrono::seconds(3));

private:
    struct Core;

    void StartMouseModeLocked();
    void StartPenModeLocked();
    void StartEraserModeLocked();
    void SwitchFlags(TrackingMode mode, WorkerPriority priority);
    void Call(const std::function<void()>& hook) const;
    void Post(std::function<void()> work);

    std::shared_ptr<Core> core_;
    ToolbarModel& toolbar_;
    FrameHandlerState& state_;
    const SettingsStore& settings_;
    ModeHooks hooks_;
    std::mutex opsLock_; // one mode operation at a time (main thread and requesting workers)
    // Cleared by the destructor: work posted to the user-interface thread that runs later
    // finds it cleared and does nothing.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace brivanta
