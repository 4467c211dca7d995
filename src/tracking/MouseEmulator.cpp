// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/MouseEmulator.h"

#include "annotation/ToolbarModel.h"
#include "calibration/ActiveCalibration.h"
#include "calibration/CalibrationTable.h"
#include "capture/CGrabberCallback.h"
#include "platform/CameraSource.h"
#include "platform/Log.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"
#include "tracking/SpotLocator.h"
#include "tracking/SpotMapping.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace brivanta {

namespace {

// The mouse handler spends these waits while it still holds its frame. A first press 100 pixels
// away at a speed of 10 takes 11 glide steps, so 11 + 1 + 100 = 112 ms of waiting before the
// button goes down.
constexpr std::chrono::milliseconds kGlideStepWait{1};
constexpr std::chrono::milliseconds kBeforeMoveWait{1};
constexpr std::chrono::milliseconds kBeforePressWait{100};
constexpr std::int32_t kRightClickStill = 5; // pixels, exclusive

// Left squared, so callers must compare it with a squared limit. The coordinates are widened
// before the subtraction so that the differences cannot overflow 32 bits.
std::int64_t SquaredDistance(ScreenPoint a, ScreenPoint b) {
    const std::int64_t dx = std::int64_t{a.x} - b.x;
    const std::int64_t dy = std::int64_t{a.y} - b.y;
    return dx * dx + dy * dy;
}

// The point at `along` on the straight line from a0 to a1, projected onto the other axis
// (b0 to b1); truncated toward zero. A line without length stays at b0.
std::int32_t OnLine(std::int32_t along, std::int32_t a0, std::int32_t a1, std::int32_t b0,
                    std::int32_t b1) {
    // Guards the division below. GlideTo passes the longer axis as a, so no length here means the
    // pointer is already on the target in both axes.
    if (a1 == a0)
        return b0;
    // From (0, 0) to (10, 4), along = 3 gives t = 0.3 and 1.2, which becomes 1.
    const double t = static_cast<double>(along - a0) / static_cast<double>(a1 - a0);
    return static_cast<std::int32_t>(static_cast<double>(b0) + t * static_cast<double>(b1 - b0));
}

// The histogram costs 65536 32-bit counters, 256 KiB, however long the run is; storing each sample
// would grow without limit.
constexpr std::size_t kLatencyBuckets = 65536; // whole microseconds; the last one is open-ended

// Nearest-rank positions (1-based) of the median and the 99th percentile among n samples.
std::uint64_t MedianRank(std::uint64_t n) {
    // For 300 samples this is rank 150, and for a single sample rank 1; callers subtract 1 to
    // index a sorted array.
    return (n + 1) / 2;
}
std::uint64_t P99Rank(std::uint64_t n) {
    // 99 % of n, rounded up in integers: 300 samples give 29799 / 100 = 297, one sample gives 198
    // / 100 = 1.
    return (99 * n + 99) / 100;
}

std::string LatencyLine(const std::string& target, const std::string& what, std::uint64_t count, std::int64_t median,
                        std::int64_t p99, std::int64_t max) {
    return "frame latency to " + target + ", " + what + ": count " +
           std::to_string(count) + ", median " + std::to_string(median) + " us, p99 " +
           std::to_string(p99) + " us, max " + std::to_string(max) + " us";
}

// Rounds half up (1499 ns is 1 us, 1500 ns is 2 us). This holds for values from 0 on, which Add
// guarantees by clamping.
std::int64_t Micros(std::int64_t nanoseconds) {
    return (nanoseconds + 500) / 1000;
}

} // namespace

FrameLatencyLog::FrameLatencyLog(std::string target)
    : target_(std::move(target)), runBuckets_(kLatencyBuckets, 0) {
    window_.reserve(kWindow);
}

FrameLatencyLog::~FrameLatencyLog() {
    if (runCount_ == 0)
        return;
    // Walks the buckets, adding up counts until the rank is covered. With two samples at 3 us and
    // two at 5 us, the median rank 2 yields 3 and the p99 rank 4 yields 5. Results stop at 65535
    // us, while the maximum is kept in nanoseconds and can be far larger.
    const auto at = [this](std::uint64_t rank) {
        std::uint64_t seen = 0;
        for (std::size_t us = 0; us < runBuckets_.size(); ++us) {
            seen += runBuckets_[us];
            if (seen >= rank)
                return static_cast<std::int64_t>(us);
        }
        return static_cast<std::int64_t>(runBuckets_.size() - 1);
    };
    Log(logcat::Tracking, LatencyLine(target_, "whole run", runCount_, at(MedianRank(runCount_)),
                                      at(P99Rank(runCount_)), Micros(runMax_)));
}

void FrameLatencyLog::Add(std::chrono::nanoseconds latency) {
    // A negative value would become a huge bucket index in the cast below.
    const std::int64_t ns = std::max<std::int64_t>(0, latency.count());
    window_.push_back(ns);
    const auto bucket = std::min<std::int64_t>(Micros(ns), kLatencyBuckets - 1);
    ++runBuckets_[static_cast<std::size_t>(bucket)];
    ++runCount_;
    runMax_ = std::max(runMax_, ns);
    // A window that never fills gets no summary of its own, but its samples are already in the
    // whole-run counts.
    if (window_.size() < kWindow)
        return;
    // Sorting in place loses the arrival order, which is harmless because the window is emptied
    // right after the summary.
    std::sort(window_.begin(), window_.end());
    const std::uint64_t n = window_.size();
    Log(logcat::Tracking,
        LatencyLine(target_, "last " + std::to_string(n) + " frames", n, Micros(window_[MedianRank(n) - 1]),
                    Micros(window_[P99Rank(n) - 1]), Micros(window_.back())));
    window_.clear();
}

MouseEmulator::MouseEmulator(CGrabberCallback& grabber, const ActiveCalibration& calibration,
                             const SettingsStore& settings, ToolbarModel& toolbar, ModeFlags& flags,
                             FrameHandlerState& state, InputInjector& injector, MouseHooks hooks,
                             Sleeper sleeper)
    : grabber_(grabber), calibration_(calibration), settings_(settings), toolbar_(toolbar),
      flags_(flags), state_(state), injector_(injector), hooks_(std::move(hooks)),
      sleeper_(std::move(sleeper)) {}

// Destroying latency_ logs the whole-run summary if any frame was timed.
MouseEmulator::~MouseEmulator() = default;

ScreenPoint MouseEmulator::Screen::Normalise(ScreenPoint p) const noexcept {
    return {NormaliseCoordinate(p.x, width), NormaliseCoordinate(p.y, height)};
}

MouseEmulator::Screen MouseEmulator::ScreenNow() const {
    // Holding the table in a local keeps width and height from the same mapping, even if another
    // one is published between the two reads.
    const auto table = calibration_.Current();
    return {table->ScreenWidth, table->ScreenHeight};
}

ScreenPoint MouseEmulator::Normalise(ScreenPoint p) const {
    return ScreenNow().Normalise(p);
}

void MouseEmulator::Wait(std::chrono::milliseconds time) {
    if (sleeper_)
        sleeper_(time);
    else
        std::this_thread::sleep_for(time);
}

// Times at most one injector call per frame. The clock is read before the call, so the injection
// itself is not counted, and the sample is added afterwards, so sorting and logging never delay
// the event. A non-null trace requires latency_ to exist, which MouseFrame ensures.
void MouseEmulator::Inject(const MouseInput& in, FrameTrace* trace) {
    if (trace == nullptr || trace->taken) {
        injector_.SendInput(in);
        return;
    }
    trace->taken = true;
    const auto now = std::chrono::steady_clock::now();
    injector_.SendInput(in);
    latency_->Add(now - trace->arrival);
}

void MouseEmulator::SendMove(ScreenPoint normalised, FrameTrace* trace) {
    MouseInput in;
    in.dx = normalised.x;
    in.dy = normalised.y;
    in.dwFlags = mouse_flags::Move | mouse_flags::Absolute;
    Inject(in, trace);
}

// The flags carry no Move, so a press depends on an earlier SendMove to put the pointer in place.
void MouseEmulator::SendButton(std::uint32_t flag, ScreenPoint normalised, FrameTrace* trace) {
    MouseInput in;
    in.dx = normalised.x;
    in.dy = normalised.y;
    in.dwFlags = flag | mouse_flags::Absolute;
    Inject(in, trace);
}

// LeftButtonHeld records that a left-up is still owed. ReleaseLeft and ReleaseHeldButton both
// settle that debt.
void MouseEmulator::PressLeft(FrameTrace* trace) {
    SendButton(mouse_flags::LeftDown, {0, 0}, trace);
    state_.LeftButtonHeld.store(true, std::memory_order_relaxed);
}

void MouseEmulator::ReleaseLeft(ScreenPoint normalised, FrameTrace* trace) {
    // The exchange lets just one caller see true, so when the worker and ReleaseHeldButton
    // compete, a single left-up is sent.
    if (state_.LeftButtonHeld.exchange(false, std::memory_order_relaxed))
        SendButton(mouse_flags::LeftUp, normalised, trace);
}

bool MouseEmulator::ReleaseHeldButton() {
    // Returns before touching StrokeActive, because a stroke can be active without a button:
    // MouseFrame sets it when handing a new light to a drawing mode.
    if (!state_.LeftButtonHeld.exchange(false, std::memory_order_relaxed))
        return false;
    // Where the pointer is: the last position belongs to the mouse worker.
    SendButton(mouse_flags::LeftUp, {0, 0});
    state_.StrokeActive.store(false, std::memory_order_relaxed);
    return true;
}

void MouseEmulator::RightClickAtCursor(const Screen& screen, FrameTrace* trace) {
    // The cursor is read once so that down and up carry the same position.
    const ScreenPoint at = screen.Normalise(injector_.CursorPos());
    SendButton(mouse_flags::RightDown, at, trace);
    SendButton(mouse_flags::RightUp, at);
}

std::optional<TrackingMode> MouseEmulator::HandOverTarget(ScreenPoint screen) const {
    if (flags_.HandOverBlocked.load(std::memory_order_relaxed) || toolbar_.MenuOpen())
        return std::nullopt;
    const TrackingMode selected = toolbar_.SelectedMode();
    if (selected == TrackingMode::Mouse)
        return std::nullopt;
    // Light on the visible toolbar stays with the mouse, so its buttons can be pressed while a
    // drawing mode is selected. The test needs screen pixels, not normalised coordinates.
    if (toolbar_.Visible() && toolbar_.ToolbarRect().Contains(screen.x, screen.y))
        return std::nullopt;
    return selected;
}

// Anything but Pen starts the eraser, so Mouse must not be passed; HandOverTarget never returns
// it.
void MouseEmulator::HandOver(TrackingMode to) {
    flags_.MouseActive.store(false, std::memory_order_relaxed);
    if (to == TrackingMode::Pen)
        flags_.PenActive.store(true, std::memory_order_relaxed);
    else
        flags_.EraserActive.store(true, std::memory_order_relaxed);
}

// StrokeActive decides between starting a press, continuing a drag and releasing. Once a frame is
// acquired, each return path must call ReleaseFrame exactly once.
std::int32_t MouseEmulator::MouseFrame() {
    const std::optional<FrameView> frame = grabber_.AcquireFrame();
    if (!frame)
        return 0;
    // Latency tracing: the first injector call for this frame takes the frame's time from the
    // frame sink. Untraced frames (the epoch) are not counted.
    FrameTrace traced;
    FrameTrace* trace = nullptr;
    if (LatencyTraceOn()) {
        traced.arrival = grabber_.AcquiredArrivalTime();
        if (traced.arrival != std::chrono::steady_clock::time_point{}) {
            if (!latency_)
                latency_ = std::make_unique<FrameLatencyLog>();
            trace = &traced;
        }
    }

    // One mapping for the whole frame: a rebuild meanwhile publishes a new one for the next.
    const std::shared_ptr<const CalibrationTable> mapping = calibration_.Current();
    // The reference stays valid because `mapping` shares ownership of the table until the function
    // returns, long glides included.
    const CalibrationTable& table = *mapping;
    const Screen screenSize{table.ScreenWidth, table.ScreenHeight};
    const PixelRect scan = table.ScanRect();
    const CameraRect rect{scan.left, scan.top, scan.right, scan.bottom};
    const std::uint8_t threshold = settings_.Threshold;
    const std::optional<CameraPoint> hit =
        CoarseScan(*frame, rect, threshold, CoarseScanVariant::Mouse);

    if (hit) {
        // The coarse hit is just a bright grid pixel; the box counts pixels from threshold + 20
        // on. With a threshold of 200 and nothing above 205, there is a hit but the box stays
        // empty.
        const SpotBox box = LocateSpot(*frame, rect, *hit, threshold);
        // The empty box maps nowhere: its centre (500, 500) never turns into a press.
        const MappedSpot spot = MapSpot(*frame, box, table);
        const CameraPoint centre = spot.Centre;
        const LookupResult& mapped = spot.Mapped;

        if (mapped.Status == LookupStatus::Outside) {
            // During a stroke, light outside changes nothing: the button stays down until a dark
            // frame. Otherwise only the zone is noted, and its action waits for the light to go
            // off.
            if (!toolbar_.MenuOpen() && !state_.StrokeActive.load(std::memory_order_relaxed)) {
                state_.OutsideSeen.store(true, std::memory_order_relaxed);
                state_.OutsideZone = table.ClassifyOutside(centre.x, centre.y);
            }
            grabber_.ReleaseFrame();
            return 1;
        }
        if (mapped.Status == LookupStatus::Unknown) {
            // A hole in the table: there is no screen point to go to. Sending the (-1, -1)
            // entry would throw the pointer into the corner, so the frame changes nothing.
            grabber_.ReleaseFrame();
            return 1;
        }

        // Pixels serve the toolbar test, the distances and LastPress; the normalised target serves
        // the events and LastPosition. The two must not be mixed.
        const ScreenPoint screen{mapped.Point.x, mapped.Point.y};
        const ScreenPoint target = screenSize.Normalise(screen);
        // Compared with squared distances, so a setting of 100 means 10 pixels. At 0 the press in
        // place never happens.
        const std::int64_t deadZone = settings_.MouseSensitivity;

        if (!state_.StrokeActive.load(std::memory_order_relaxed)) {
            if (const auto to = HandOverTarget(screen)) {
                // The drawing mode takes the light as its stroke; no button is pressed.
                state_.StrokeActive.store(true, std::memory_order_relaxed);
                HandOver(*to);
                grabber_.ReleaseFrame();
                return 1;
            }
            // This short path skips the glide, the waits and the timer, and leaves LastPress
            // alone. MouseRestart forces the long path once.
            if (!flags_.MouseRestart.load(std::memory_order_relaxed) &&
                SquaredDistance(screen, state_.LastPress) < deadZone) {
                // Press in place: the light came back where the last press was.
                SendMove(state_.LastPosition, trace);
                PressLeft(trace);
                state_.StrokeActive.store(true, std::memory_order_relaxed);
            } else {
                if (hooks_.ArmRightClickTimer)
                    hooks_.ArmRightClickTimer(kRightClickPeriod);
                state_.LastPress = screen;
                // The first glide step takes the trace, so the logged latency leaves out the rest
                // of the glide and the waits.
                GlideTo(screen, screenSize, trace);
                Wait(kBeforeMoveWait);
                SendMove(target, trace);
                Wait(kBeforePressWait);
                PressLeft(trace);
                // Set only after the press, so a RightClickTimer tick during the glide finds no
                // stroke and sends no click.
                state_.StrokeActive.store(true, std::memory_order_relaxed);
                flags_.MouseRestart.store(false, std::memory_order_relaxed);
            }
        } else {
            // Reached, for example, when a press began on the toolbar with the pen selected and
            // the light then slid off it. Here the mouse owns a pressed button, so it must be
            // released and the stroke ended.
            if (const auto to = HandOverTarget(screen)) {
                HandOver(*to);
                grabber_.ReleaseFrame();
                SendMove(target, trace);
                ReleaseLeft({0, 0}, trace);
                state_.StrokeActive.store(false, std::memory_order_relaxed);
                return 1;
            }
            // LastPress moves along with each move sent, so slow drift adds up instead of being
            // lost. With a setting of 25, a light 3 pixels away (9) sends nothing, but at 6 pixels
            // (36) the pointer follows.
            if (SquaredDistance(screen, state_.LastPress) >= deadZone) {
                state_.LastPress = screen;
                SendMove(target, trace);
            }
        }
        // Updated even when the dead zone suppressed the move, so a later press in place goes to
        // where the light was last seen.
        state_.LastPosition = target;
        grabber_.ReleaseFrame();
        return 1;
    }

    // No light in the frame.
    if (state_.StrokeActive.load(std::memory_order_relaxed)) {
        // Sends nothing if ReleaseHeldButton has already let go of the button.
        ReleaseLeft(state_.LastPosition, trace);
        state_.StrokeActive.store(false, std::memory_order_relaxed);
    } else if (state_.OutsideSeen.load(std::memory_order_relaxed)) {
        OutsideActionFor(screenSize, trace);
    }
    // Cleared after a stroke too; otherwise light that crossed the edge before pressing would
    // trigger the edge action on the next dark frame.
    state_.OutsideSeen.store(false, std::memory_order_relaxed);
    grabber_.ReleaseFrame();
    return 0;
}

void MouseEmulator::Glide(ScreenPoint target) {
    GlideTo(target, ScreenNow(), nullptr);
}

void MouseEmulator::GlideTo(ScreenPoint target, const Screen& screen, FrameTrace* trace) {
    const ScreenPoint from = injector_.CursorPos();
    // A step below one pixel would never reach the target.
    const std::int32_t step = std::max<std::int32_t>(1, settings_.MouseDownMoveSpeed);
    const std::int64_t dx = std::int64_t{target.x} - from.x;
    const std::int64_t dy = std::int64_t{target.y} - from.y;
    // Stepping along the longer axis keeps the other axis from moving further than the step in one
    // go.
    const bool alongY = std::llabs(dy) > std::llabs(dx);

    const std::int32_t a0 = alongY ? from.y : from.x;
    const std::int32_t a1 = alongY ? target.y : target.x;
    const std::int32_t b0 = alongY ? from.x : from.y;
    const std::int32_t b1 = alongY ? target.x : target.y;
    const bool forward = a1 > a0;
    // 64-bit so that a step past the end cannot overflow.
    for (std::int64_t a = a0; forward ? a <= a1 : a >= a1; a += forward ? step : -step) {
        const auto at = static_cast<std::int32_t>(a);
        const std::int32_t b = OnLine(at, a0, a1, b0, b1);
        SendMove(screen.Normalise(alongY ? ScreenPoint{b, at} : ScreenPoint{at, b}), trace);
        Wait(kGlideStepWait);
    }
    SendMove(screen.Normalise(target), trace);
}

void MouseEmulator::OutsideAction() {
    OutsideActionFor(ScreenNow(), nullptr);
}

void MouseEmulator::OutsideActionFor(const Screen& screen, FrameTrace* trace) {
    const std::int32_t zone = state_.OutsideZone;
    if (zone == outside_zone::TopOrBottom) {
        RightClickAtCursor(screen, trace);
        if (!flags_.MouseActive.load(std::memory_order_relaxed) && hooks_.SwitchToMouse)
            hooks_.SwitchToMouse();
        return;
    }
    if (settings_.OperationMode == 0 && hooks_.OutsideGesture)
        hooks_.OutsideGesture(zone);
}

void MouseEmulator::RightClickTimer() {
    state_.CursorNow = injector_.CursorPos();
    const ScreenPoint now = state_.CursorNow;
    const ScreenPoint before = state_.CursorBefore;
    // The reference changes only on a tick that does not click. From x = 100, ticks at 102 and 104
    // both click; 105 does not and becomes the new reference.
    if (std::abs(now.x - before.x) < kRightClickStill &&
        std::abs(now.y - before.y) < kRightClickStill &&
        state_.StrokeActive.load(std::memory_order_relaxed) &&
        toolbar_.SelectedMode() == TrackingMode::Mouse) {
        // Cursor before stays, so the next tick clicks again while the pen stays still.
        const ScreenPoint at = ScreenNow().Normalise(now);
        SendButton(mouse_flags::RightDown, at);
        SendButton(mouse_flags::RightUp, at);
        return;
    }
    state_.CursorBefore = now;
}

} // namespace brivanta
