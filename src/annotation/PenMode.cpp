// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/PenMode.h"

#include "annotation/InkSighting.h"
#include "calibration/ActiveCalibration.h"
#include "annotation/ToolbarModel.h"
#include "platform/CameraSource.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"

#include <cstdlib>

namespace brivanta {

PenMode::PenMode(CGrabberCallback& grabber, const ActiveCalibration& calibration,
                 const SettingsStore& settings, ToolbarModel& toolbar, ModeFlags& flags,
                 FrameHandlerState& state, StrokeStore& store, InkRenderer& renderer,
                 InkHooks hooks)
    : grabber_(grabber), calibration_(calibration), settings_(settings), toolbar_(toolbar), flags_(flags),
      state_(state), store_(store), renderer_(renderer), hooks_(std::move(hooks)) {}

PenMode::~PenMode() = default;

// The flag alone is not enough: once the store's epoch differs from the one noted in
// TakeDrawContext, the context counts as lost.
bool PenMode::HoldsDrawContext() const noexcept {
    return holdsContext_ && contextEpoch_ == store_.DrawContextEpoch();
}

void PenMode::ApplyClearRequest() {
    if (!clearRequested_.exchange(false, std::memory_order_acq_rel))
        return;
    runCount_ = 0;
    ReleaseDrawContext();
}

void PenMode::TakeDrawContext() {
    holdsContext_ = true;
    contextEpoch_ = store_.DrawContextEpoch();
    // The highlighter's pen is made when the context is taken and stays for the stroke.
    contextPen_ = {toolbar_.CurrentPenColor(), toolbar_.CurrentPenWidth(), true};
}

void PenMode::ReleaseDrawContext() {
    holdsContext_ = false;
}

// A transparent pen keeps the colour and width noted with the context, so a toolbar change waits
// until a context is next taken; an opaque pen reads the toolbar at each draw.
InkPen PenMode::CurrentPen() const {
    if (toolbar_.PenTransparent())
        return contextPen_;
    return {toolbar_.CurrentPenColor(), toolbar_.CurrentPenWidth(), false};
}

void PenMode::DrawRun() {
    if (runCount_ < 2)
        return;
    renderer_.DrawRun(CurrentPen(), PendingRun());
    drewThisFrame_ = true;
}

// Three or more points are drawn as one run and two as a segment; a single point draws nothing.
void PenMode::DrawPending() {
    if (runCount_ > 2) {
        DrawRun();
    } else if (runCount_ == 2) {
        StrokePoint end = run_[1];
        DrawStrokeSegment(run_[0], end, false);
    }
}

void PenMode::DrawStrokeSegment(StrokePoint p1, StrokePoint& p2, bool start) {
    const InkPen pen = CurrentPen();
    drewThisFrame_ = true;
    if (!start) {
        renderer_.DrawSegment(pen, p1, p2);
        return;
    }
    // After the dot the stroke moves on by one pixel each way. The new point joins the run and the
    // store and goes back through p2: a pen down at (100, 50) leaves the caller with (101, 51).
    renderer_.DrawStart(pen, p1, p2);
    const StrokePoint q{p2.x + 1, p2.y + 1};
    if (runCount_ < static_cast<std::int32_t>(run_.size()))
        run_[static_cast<std::size_t>(runCount_++)] = q;
    p2 = q;
    (void)store_.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, q.x, q.y);
}

std::int32_t PenMode::FeedStrokePoint(bool final, std::int32_t x, std::int32_t y) {
    const StrokePoint p{x, y};
    if (final) {
        if (runCount_ < static_cast<std::int32_t>(run_.size()))
            run_[static_cast<std::size_t>(runCount_++)] = p;
        DrawPending();
        return feed_result::Final; // the count stays: the next stroke empties the run
    }
    if (runCount_ == 0) {
        run_[0] = p;
        runCount_ = 1;
        return feed_result::Accepted;
    }
    const StrokePoint last = run_[static_cast<std::size_t>(runCount_ - 1)];
    const std::int64_t dx = std::int64_t{x} - last.x;
    const std::int64_t dy = std::int64_t{y} - last.y;
    if (std::llabs(dx) >= kStrokeJump || std::llabs(dy) >= kStrokeJump) {
        DrawPending();
        run_[0] = p;
        runCount_ = 1;
        return feed_result::Jump;
    }
    // A point is too close when it is close in both directions, or close altogether: a pen
    // moving along an axis stays close in the other one and must still be followed. A
    // skipped point does not move the run's last point: the distance keeps growing.
    const bool closeInBoth = std::llabs(dx) < settings_.DrawSensitivityX &&
                             std::llabs(dy) < settings_.DrawSensitivityY;
    if (closeInBoth || dx * dx + dy * dy < settings_.DrawSensitivity)
        return feed_result::Skipped;
    run_[static_cast<std::size_t>(runCount_++)] = p;
    if (runCount_ == 4) {
        DrawRun();
        run_[0] = run_[3];
        runCount_ = 1;
    }
    return feed_result::Accepted;
}

bool PenMode::OnVisibleToolbar(StrokePoint p) const {
    return toolbar_.Visible() && toolbar_.ToolbarRect().Contains(p.x, p.y);
}

void PenMode::HandOverToMouse() {
    // The toolbar keeps pen as its selected mode; the mouse worker is started by the worker
    // loop that sees the flag it raised.
    flags_.MouseActive.store(true, std::memory_order_relaxed);
    flags_.PenActive.store(false, std::memory_order_relaxed);
}

void PenMode::BeginStroke(StrokePoint p) {
    (void)store_.PenStrokeStep(StrokeOp::StrokeBegin, toolbar_.CurrentPenColor(),
                               toolbar_.CurrentPenWidth(), toolbar_.PenTransparent() ? 1 : 0, p.x,
                               p.y);
}

void PenMode::EndStroke() {
    (void)store_.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0);
    ReleaseDrawContext();
    state_.StrokeActive.store(false, std::memory_order_relaxed);
}

std::int32_t PenMode::PenFrame() {
    // Done before a frame is asked for, so a clear takes effect even when no frame is there.
    ApplyClearRequest();
    const std::optional<FrameView> frame = grabber_.AcquireFrame();
    if (!frame)
        return 0;
    const FrameSlotReturn slot(grabber_);
    drewThisFrame_ = false;
    std::chrono::steady_clock::time_point arrival{};
    std::chrono::steady_clock::time_point published{};
    std::chrono::steady_clock::time_point taken{};
    if (LatencyTraceOn()) {
        arrival = grabber_.AcquiredArrivalTime();
        published = grabber_.AcquiredPublishTime();
        taken = std::chrono::steady_clock::now();
    }

    // Holding the pointer keeps this table alive for the whole frame, and the sighting and the
    // outside zone both use it.
    const std::shared_ptr<const CalibrationTable> table = calibration_.Current();
    const InkSighting seen = SightInk(*frame, *table, settings_.Threshold, CoarseScanVariant::Pen);
    const bool strokeActive = state_.StrokeActive.load(std::memory_order_relaxed);
    std::int32_t result = 1;
    switch (seen.What) {
    case InkSighting::Kind::NoLight:
        if (strokeActive) {
            // The rest of the run is drawn, as long as a redraw did not take the context.
            if (HoldsDrawContext())
                (void)FeedStrokePoint(true, last_.x, last_.y);
            EndStroke();
        } else if (state_.OutsideSeen.load(std::memory_order_relaxed) &&
                   state_.OutsideZone != outside_zone::Middle && hooks_.OutsideAction) {
            // The action waits until a light seen outside has gone out; clearing OutsideSeen below
            // makes it run once per sighting.
            hooks_.OutsideAction();
        }
        state_.OutsideSeen.store(false, std::memory_order_relaxed);
        result = 0;
        break;
    case InkSighting::Kind::Outside:
        if (!strokeActive) {
            state_.OutsideSeen.store(true, std::memory_order_relaxed);
            state_.OutsideZone = table->ClassifyOutside(seen.Centre.x, seen.Centre.y);
        }
        break; // while drawing the frame is ignored: the stroke goes on
    case InkSighting::Kind::Hole:
        break; // no screen point to draw at
    case InkSighting::Kind::Inside: {
        state_.OutsideSeen.store(false, std::memory_order_relaxed);
        StrokePoint p{seen.Screen.x, seen.Screen.y};
        if (!strokeActive) {
            if (OnVisibleToolbar(p)) {
                HandOverToMouse();
                break;
            }
            if (!HoldsDrawContext())
                TakeDrawContext();
            state_.StrokeActive.store(true, std::memory_order_relaxed);
            BeginStroke(p);
            DrawStrokeSegment(p, p, true); // the start dot; p moves by (1, 1)
            // Empties the run, which may have just received the dot's end point, before that same
            // point is fed as its first.
            runCount_ = 0;
            (void)FeedStrokePoint(false, p.x, p.y);
            last_ = p;
            break;
        }
        if (OnVisibleToolbar(p)) {
            // The pending points stay undrawn on the screen; the store has them.
            EndStroke();
            HandOverToMouse();
            break;
        }
        if (!HoldsDrawContext()) {
            // A redraw took the drawing context (or the mouse handed the light over): a new
            // stroke begins here, without a start dot.
            TakeDrawContext();
            BeginStroke(p);
            runCount_ = 0;
            (void)FeedStrokePoint(false, p.x, p.y);
            last_ = p;
        }
        // After a restart just above, this feeds the same point again; its distance is 0, so a
        // sensitivity above 0 skips it.
        switch (FeedStrokePoint(false, p.x, p.y)) {
        case feed_result::Accepted:
            (void)store_.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, p.x, p.y);
            last_ = p;
            break;
        // FeedStrokePoint has already drawn the old run and put p first in the new one; the dot's
        // end becomes the second point. The context is kept, and with it the transparent pen's
        // colour and width.
        case feed_result::Jump:
            (void)store_.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0);
            BeginStroke(p);
            DrawStrokeSegment(p, p, true);
            last_ = p;
            break;
        default:
            break;
        }
        break;
    }
    }
    // With tracing off, arrival keeps its zero value and nothing is logged.
    if (drewThisFrame_ && arrival != std::chrono::steady_clock::time_point{}) {
        if (!latency_) {
            latency_ = std::make_unique<FrameLatencyLog>("the drawn ink");
            handlerLatency_ = std::make_unique<FrameLatencyLog>("the pen handler");
            publishLatency_ = std::make_unique<FrameLatencyLog>("the ring");
        }
        latency_->Add(std::chrono::steady_clock::now() - arrival);
        handlerLatency_->Add(taken - arrival);
        publishLatency_->Add(published - arrival);
    }
    return result;
}

} // namespace brivanta
