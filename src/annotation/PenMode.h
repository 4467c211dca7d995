// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/InkRenderer.h"
#include "annotation/StrokeStore.h"
#include "tracking/MouseEmulator.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace brivanta {

class CGrabberCallback;
class ActiveCalibration;
class ToolbarModel;
struct FrameHandlerState;
struct ModeFlags;
struct SettingsStore;

/// FeedStrokePoint's results.
namespace feed_result {
inline constexpr std::int32_t Final = 0;    ///< the final call of a stroke was handled
inline constexpr std::int32_t Skipped = 1;  ///< too close to the last point: not taken
inline constexpr std::int32_t Jump = 2;     ///< too far: end this stroke, begin one at the point
inline constexpr std::int32_t Accepted = 3; ///< append the point to the stroke
} // namespace feed_result

/// A jump of this many pixels or more in x or y between two points begins a new stroke.
inline constexpr std::int32_t kStrokeJump = 80;

/// What the drawing handlers ask of the rest of the program; each may be empty.
struct InkHooks {
    /// The mouse emulation's outside action for the stored zone (MouseEmulator::OutsideAction).
    std::function<void()> OutsideAction;
};

/// Pen mode: every frame of the pen's light becomes ink on the live screen and a point of the
/// stroke store.
///
/// The handler runs on the pen worker with FrameDispatchMutex held. Accepted points collect in
/// the PendingRun and are drawn a Bézier piece (three new points) at a time; the store gets
/// every accepted point for the redraw. ClearStrokeState may be called from any thread: the
/// handler applies it at the start of its next frame.
class PenMode {
public:
    /// Every borrowed object must outlive the handler; the main dialog owns it.
    PenMode(CGrabberCallback& grabber, const ActiveCalibration& calibration, const SettingsStore& settings,
            ToolbarModel& toolbar, ModeFlags& flags, FrameHandlerState& state, StrokeStore& store,
            InkRenderer& renderer, InkHooks hooks = {});
    ~PenMode();
    PenMode(const PenMode&) = delete;
    PenMode& operator=(const PenMode&) = delete;

    /// The pen-mode frame handler: takes one frame, draws what it adds and gives the frame
    /// back. 1 when a light was found, 0 otherwise (also when no frame was acquired).
    std::int32_t PenFrame();

    /// `FeedStrokePoint`: passes screen point (x, y) through the distance filter and the
    /// PendingRun, drawing finished runs. Returns a feed_result value.
    std::int32_t FeedStrokePoint(bool final, std::int32_t x, std::int32_t y);

    /// Forgets the stroke in progress (leaving pen mode): the PendingRun is emptied and the
    /// drawing context released before the next frame is handled. StrokeActive is the mode
    /// switch's to clear.
    void ClearStrokeState() noexcept { clearRequested_.store(true, std::memory_order_release); }

    /// The points not drawn yet (pen worker, or tests between frames).
    [[nodiscard]] std::span<const StrokePoint> PendingRun() const noexcept {
        return {run_.data(), static_cast<std::size_t>(runCount_)};
    }
    /// `LastStrokePoint`: the last screen point taken into the stroke.
    [[nodiscard]] StrokePoint LastStrokePoint() const noexcept { return last_; }
    /// True while the stroke in progress holds a drawing context that no redraw took away.
    [[nodiscard]] bool HoldsDrawContext() const noexcept;

private:
    void ApplyClearRequest();
    void TakeDrawContext();
    void ReleaseDrawContext();
    [[nodiscard]] InkPen CurrentPen() const;
    void DrawRun();
    void DrawPending();
    void DrawStrokeSegment(StrokePoint p1, StrokePoint& p2, bool start);
    void BeginStroke(StrokePoint p);
    void EndStroke();
    void HandOverToMouse();
    [[nodiscard]] bool OnVisibleToolbar(StrokePoint p) const;

    CGrabberCallback& grabber_;
    const ActiveCalibration& calibration_;
    const SettingsStore& settings_;
    ToolbarModel& toolbar_;
    ModeFlags& flags_;
    FrameHandlerState& state_;
    StrokeStore& store_;
    InkRenderer& renderer_;
    InkHooks hooks_;

    // Pen worker only.
    std::array<StrokePoint, 5> run_{}; // PendingRun: one cubic piece, room for the start dot
    std::int32_t runCount_ = 0;
    StrokePoint last_{};
    bool holdsContext_ = false; // DrawDC was taken for the stroke in progress
    std::uint32_t contextEpoch_ = 0;
    InkPen contextPen_{};        // the highlighter pen selected when DrawDC was taken
    bool drewThisFrame_ = false; // latency tracing: the frame put ink on the screen
    std::unique_ptr<FrameLatencyLog> latency_;
    // The same frames' latency to the handler taking them: the rest is the handler's own.
    std::unique_ptr<FrameLatencyLog> handlerLatency_;
    // ... and to the frame being in the ring for the worker (the frame sink's copy done).
    std::unique_ptr<FrameLatencyLog> publishLatency_;
    // Set by ClearStrokeState (any thread), taken by the handler.
    std::atomic<bool> clearRequested_{false};
};

} // namespace brivanta
