// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/EraserMode.h"

#include "annotation/InkSighting.h"
#include "calibration/ActiveCalibration.h"
#include "annotation/ToolbarModel.h"
#include "platform/PenTipWindow.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"

#include <cstdlib>
#include <thread>

namespace brivanta {

// Erases along the path of the pen's light, one frame per call of EraserFrame: the light's
// position is sought through the current calibration, and what was sighted begins, extends or ends
// a stroke. Each erased point goes to the stroke store, the pen-tip window and the ClearSquare
// hook. Whether a stroke is in progress is kept in the shared FrameHandlerState, while last_ and
// side_ describe it here. A window that vanishes in mid-stroke starts a new record, and light on
// the visible toolbar is handed to the mouse.
EraserMode::EraserMode(CGrabberCallback& grabber, const ActiveCalibration& calibration,
                       const SettingsStore& settings, ToolbarModel& toolbar, ModeFlags& flags,
                       FrameHandlerState& state, StrokeStore& store, PenTipWindow& window,
                       std::atomic<bool>& modalActive, EraserHooks hooks, Sleeper sleeper)
    : grabber_(grabber), calibration_(calibration), settings_(settings), toolbar_(toolbar), flags_(flags),
      state_(state), store_(store), window_(window), modalActive_(modalActive),
      hooks_(std::move(hooks)), sleeper_(std::move(sleeper)) {}

void EraserMode::ClearStrokeState() {
    window_.Destroy();
    windowRefused_.store(false, std::memory_order_relaxed);
}

bool EraserMode::OnVisibleToolbar(StrokePoint p) const {
    return toolbar_.Visible() && toolbar_.ToolbarRect().Contains(p.x, p.y);
}

// Both stores are relaxed, so another thread may see the two flags change in either order.
void EraserMode::HandOverToMouse() {
    flags_.MouseActive.store(true, std::memory_order_relaxed);
    flags_.EraserActive.store(false, std::memory_order_relaxed);
}

// The point is the corner with the smallest coordinates, not the centre: a side of 30 at (100, 50)
// clears from (100, 50) to (130, 80). The side comes from the last BeginStroke.
void EraserMode::ClearUnder(StrokePoint p) const {
    if (hooks_.ClearSquare)
        hooks_.ClearSquare({p.x, p.y, p.x + side_, p.y + side_});
}

void EraserMode::BeginStroke(StrokePoint p) {
    const std::int32_t width = toolbar_.CurrentPenWidth();
    // Fixed for the whole stroke, so a pen width chosen while erasing counts only from the next
    // BeginStroke.
    side_ = EraserSquareSide(width);
    (void)store_.EraserStrokeStep(StrokeOp::StrokeBegin, width, p.x, p.y);
    // A window the server refuses is not asked for again in this stroke: each frame would
    // otherwise fail once more and start a record of its own.
    const bool created = window_.Create(side_);
    windowRefused_.store(!created, std::memory_order_relaxed);
    if (created) {
        // Moved before it is shown, so that it does not appear at an old position first.
        window_.MoveTo(p.x, p.y);
        window_.Show();
    }
    ClearUnder(p);
}

bool EraserMode::WindowLost() {
    return !windowRefused_.load(std::memory_order_relaxed) && !window_.Exists();
}

void EraserMode::EraseAt(StrokePoint p) {
    // Asked again although EraserFrame has just asked: ClearStrokeState may destroy the window
    // from another thread in between.
    if (WindowLost()) {
        // The window went away while erasing: a new eraser stroke and window start here.
        BeginStroke(p);
        return;
    }
    (void)store_.EraserStrokeStep(StrokeOp::StrokeAppend, 0, p.x, p.y);
    // Without a window the stroke still records the point and clears the square.
    if (!windowRefused_.load(std::memory_order_relaxed)) {
        window_.MoveTo(p.x, p.y);
        window_.Repaint();
    }
    ClearUnder(p);
}

void EraserMode::RemoveWindow() {
    if (!window_.Exists())
        return;
    if (hooks_.NotifyCanvas)
        hooks_.NotifyCanvas(kCanvasPenTipCode, 0);
    modalActive_.store(true);
    window_.Destroy();
    if (sleeper_)
        sleeper_(kPenTipRemovalWait);
    else
        std::this_thread::sleep_for(kPenTipRemovalWait);
    modalActive_.store(false);
    if (hooks_.NotifyCanvas)
        hooks_.NotifyCanvas(kCanvasPenTipCode, 1);
}

std::int32_t EraserMode::EraserFrame() {
    // A missing frame leaves the state untouched, so it does not end a stroke as a frame without
    // light does.
    const std::optional<FrameView> frame = grabber_.AcquireFrame();
    if (!frame)
        return 0;
    const FrameSlotReturn slot(grabber_);
    // Held for the whole frame, so that sighting and zone come from the same table even if the
    // calibration is replaced meanwhile.
    const std::shared_ptr<const CalibrationTable> table = calibration_.Current();
    const InkSighting seen = SightInk(*frame, *table, settings_.Threshold, CoarseScanVariant::Eraser);
    const bool strokeActive = state_.StrokeActive.load(std::memory_order_relaxed);
    switch (seen.What) {
    case InkSighting::Kind::NoLight:
        if (strokeActive) {
            (void)store_.EraserStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0);
            state_.StrokeActive.store(false, std::memory_order_relaxed);
            windowRefused_.store(false, std::memory_order_relaxed);
            RemoveWindow();
        } else if (state_.OutsideSeen.load(std::memory_order_relaxed) &&
                   state_.OutsideZone != outside_zone::Middle && hooks_.OutsideAction) {
            // Fires when the light goes out, not when it appears: an earlier frame saw it outside,
            // beyond the middle zone, and no stroke began since.
            hooks_.OutsideAction();
        }
        state_.OutsideSeen.store(false, std::memory_order_relaxed);
        return 0;
    case InkSighting::Kind::Outside:
        // During a stroke, light outside changes nothing: the stroke stays open and goes on from
        // last_ when the light returns.
        if (!strokeActive) {
            state_.OutsideSeen.store(true, std::memory_order_relaxed);
            state_.OutsideZone = table->ClassifyOutside(seen.Centre.x, seen.Centre.y);
        }
        return 1;
    case InkSighting::Kind::Hole:
        return 1;
    case InkSighting::Kind::Inside:
        break;
    }
    // Light that slides in from outside must not set off the outside action when it goes out
    // later.
    state_.OutsideSeen.store(false, std::memory_order_relaxed);
    const StrokePoint p{seen.Screen.x, seen.Screen.y};
    if (!strokeActive) {
        if (OnVisibleToolbar(p)) {
            HandOverToMouse();
            return 1;
        }
        state_.StrokeActive.store(true, std::memory_order_relaxed);
        BeginStroke(p);
        last_ = p;
        return 1;
    }
    if (OnVisibleToolbar(p)) {
        (void)store_.EraserStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0);
        // Destroyed directly, without the canvas notices and the wait of RemoveWindow, so the
        // mouse takes over at once.
        window_.Destroy();
        windowRefused_.store(false, std::memory_order_relaxed);
        state_.StrokeActive.store(false, std::memory_order_relaxed);
        HandOverToMouse();
        return 1;
    }
    if (WindowLost()) {
        // The window went away (or the mouse handed the light over): a new eraser stroke
        // begins at this point. A midpoint towards the last position would erase a square
        // the pen never passed.
        BeginStroke(p);
        last_ = p;
        return 1;
    }
    const StrokePoint l = last_;
    // From (100, 100) to (130, 110) the x step of 30 exceeds 20, so (115, 105) is erased first. A
    // step of exactly 20 gets no midpoint, and a longer one still gets only one.
    if (std::abs(p.x - l.x) > kEraserMidpointStep || std::abs(p.y - l.y) > kEraserMidpointStep)
        EraseAt({l.x + (p.x - l.x) / 2, l.y + (p.y - l.y) / 2});
    EraseAt(p);
    last_ = p;
    return 1;
}

} // namespace brivanta
