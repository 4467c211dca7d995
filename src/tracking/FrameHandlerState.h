// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InputInjector.h"

#include <atomic>
#include <cstdint>

namespace brivanta {

/// The frame handlers' state that the main dialog owns and the mode starts reset.
///
/// Threads: the mouse fields are written by the mouse handler on the mouse worker; the mode
/// starts on the main thread clear StrokeActive and OutsideSeen; the right-click timer on the
/// main thread reads StrokeActive and owns the two cursor samples. Hence the two flags are
/// atomics (relaxed: they guard nothing) and the rest is plain, each with a single thread.
struct FrameHandlerState {
    /// `StrokeActive`: in mouse mode the left button is held by the mouse handler; in pen and
    /// eraser mode a stroke is in progress.
    std::atomic<bool> StrokeActive{false};
    /// `OutsideSeen`: the light was seen outside the calibrated region while no button was
    /// held; acted on when the light goes off.
    std::atomic<bool> OutsideSeen{false};
    /// The mouse handler has pressed the left button on the desktop and not yet let it go.
    /// Set and cleared by the mouse worker; taken (exchanged for false) by whoever releases
    /// the button for it: the camera watchdog on the main thread when frames stop, and the
    /// program's exit.
    std::atomic<bool> LeftButtonHeld{false};
    /// Zone code (outside_zone) of that sighting, 0 to 3. Mouse worker only.
    std::int32_t OutsideZone = 0;
    /// Screen pixel where the last press or move was sent. Mouse worker only.
    ScreenPoint LastPress{};
    /// Normalised position (0 to 65535) of the last light position. Mouse worker only.
    ScreenPoint LastPosition{};
    /// Cursor samples of the right-click timer, screen pixels. Main thread only.
    ScreenPoint CursorNow{};
    ScreenPoint CursorBefore{};
};

} // namespace brivanta
