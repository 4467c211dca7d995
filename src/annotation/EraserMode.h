// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/PenMode.h"
#include "annotation/StrokeStore.h"
#include "platform/ScreenSurface.h"
#include "tracking/MouseEmulator.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace brivanta {

class CGrabberCallback;
class ActiveCalibration;
class PenTipWindow;
class ToolbarModel;
struct FrameHandlerState;
struct ModeFlags;
struct SettingsStore;

/// A step of more than this many pixels in x or y also erases the midpoint.
inline constexpr std::int32_t kEraserMidpointStep = 20;
/// How long the pen-tip window's removal holds ModalActive.
inline constexpr std::chrono::milliseconds kPenTipRemovalWait{100};
/// The canvas program's command that hides (value 0) or shows (1) its window while the
/// pen-tip window goes away.
inline constexpr std::int32_t kCanvasPenTipCode = 2;

/// What the eraser handler asks of the rest of the program; each may be empty.
struct EraserHooks {
    /// The mouse emulation's outside action for the stored zone.
    std::function<void()> OutsideAction;
    /// The toolbar's NotifyCanvas (code, value); does nothing while no canvas runs.
    std::function<void(std::int32_t code, std::int32_t value)> NotifyCanvas;
    /// Clears what the screen surface keeps apart from the windows (an overlay's ink) in the
    /// eraser's square at each eraser point; the pen-tip window alone cannot reach it there.
    std::function<void(const ScreenArea& square)> ClearSquare;
};

/// Eraser mode: the pen's light moves the pen-tip window, under which the windows repaint and
/// the ink disappears, and every position goes into the stroke store so that a redraw erases
/// the same squares.
///
/// The handler runs on the eraser worker with FrameDispatchMutex held. ClearStrokeState may
/// be called from any thread.
class EraserMode {
public:
    /// `modalActive` is the application's ModalActive flag. An empty `sleeper` sleeps.
    EraserMode(CGrabberCallback& grabber, const ActiveCalibration& calibration,
               const SettingsStore& settings, ToolbarModel& toolbar, ModeFlags& flags,
               FrameHandlerState& state, StrokeStore& store, PenTipWindow& window,
               std::atomic<bool>& modalActive, EraserHooks hooks = {}, Sleeper sleeper = {});
    EraserMode(const EraserMode&) = delete;
    EraserMode& operator=(const EraserMode&) = delete;

    /// The eraser-mode frame handler: 1 when a light was found, 0 otherwise.
    std::int32_t EraserFrame();

    /// Leaving eraser mode: the pen-tip window goes away at once (it would otherwise stay on
    /// the screen with no stroke to end it).
    void ClearStrokeState();

    /// `LastStrokePoint`: the last eraser position (eraser worker, or tests between frames).
    [[nodiscard]] StrokePoint LastStrokePoint() const noexcept { return last_; }

private:
    void BeginStroke(StrokePoint p);
    void EraseAt(StrokePoint p);
    void RemoveWindow();
    [[nodiscard]] bool WindowLost();
    void ClearUnder(StrokePoint p) const;
    void HandOverToMouse();
    [[nodiscard]] bool OnVisibleToolbar(StrokePoint p) const;

    CGrabberCallback& grabber_;
    const ActiveCalibration& calibration_;
    const SettingsStore& settings_;
    ToolbarModel& toolbar_;
    ModeFlags& flags_;
    FrameHandlerState& state_;
    StrokeStore& store_;
    PenTipWindow& window_;
    std::atomic<bool>& modalActive_;
    EraserHooks hooks_;
    Sleeper sleeper_;
    StrokePoint last_{}; // eraser worker only
    std::int32_t side_ = 0; // the square's side of the stroke in progress; eraser worker only
    // The pen-tip window of the stroke in progress could not be created: the stroke goes on
    // without it, in its record. Written by the eraser worker; cleared by ClearStrokeState
    // too, so that a stroke the mouse hands over later asks for a window again.
    std::atomic<bool> windowRefused_{false};
};

} // namespace brivanta
