// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

namespace brivanta {

/// The application's activity flags, shared by the main thread and every worker.
///
/// Each flag is polled, never waited on: a worker tests its flag once per frame, so a late
/// read costs one frame at most. None of them guards other data (the frames are ordered by
/// the ring's semaphores, the handlers by FrameDispatchMutex), so relaxed loads and stores
/// are enough. The application owns one instance for the life of the process, held by a
/// std::shared_ptr that the worker threads share.
struct ModeFlags {
    /// The mouse worker keeps looping. Written by the mode starts (main thread), the
    /// calibration start, the drawing handlers' hand-over to the mouse (pen and eraser
    /// workers) and the mouse handler's hand-over away from it (mouse worker); polled by the
    /// mouse worker's loop and by the pen and eraser workers' hand-over test.
    std::atomic<bool> MouseActive{false};
    /// The pen worker keeps looping. Written by the mode starts, the calibration start and the
    /// mouse handler's hand-over; polled by the pen worker's loop and the mouse worker.
    std::atomic<bool> PenActive{false};
    /// The eraser worker keeps looping. Written and polled like PenActive.
    std::atomic<bool> EraserActive{false};
    /// The calibration worker keeps looping. Written by the calibration start and the mode
    /// starts (main thread) and by a display change; polled by the calibration worker.
    std::atomic<bool> CalibrationActive{false};
    /// The calibration procedure has ended. Written by the calibration step (calibration
    /// worker) and cleared by the calibration start; polled by the calibration worker's loop
    /// and by the toolbar's initialisation.
    std::atomic<bool> CalibrationDone{false};
    /// The mouse worker tests frames with FrameHasLight instead of running the mouse handler.
    /// Written by the toolbar's initialisation around the environment check (main thread);
    /// polled by the mouse worker.
    std::atomic<bool> EnvironmentCheckActive{false};
    /// The next press glides whatever the dead zone says. Set by the mouse worker when it
    /// starts, cleared by the mouse handler's first press (both on the mouse worker).
    std::atomic<bool> MouseRestart{false};
    /// The mouse handler must not hand over to pen or eraser. Written by the toolbar's screen
    /// capture save and soft-keyboard launch (main thread); polled by the mouse handler.
    std::atomic<bool> HandOverBlocked{false};
};

} // namespace brivanta
