// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InputInjector.h"
#include "tracking/TrackingMode.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brivanta {

class ActiveCalibration;
class CGrabberCallback;
class CalibrationTable;
class ToolbarModel;
struct FrameHandlerState;
struct ModeFlags;
struct SettingsStore;

/// Waits the given time; the handlers' waits go through it so that tests do not sleep.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

/// Right-click timer id and period on the main dialog.
inline constexpr std::int32_t kRightClickTimerId = 273;
inline constexpr std::chrono::milliseconds kRightClickPeriod{400};

/// What the mouse handler asks of the windows. Each may be empty (nothing happens). All are
/// called on the mouse worker, so a Qt implementation must queue its work to the
/// user-interface thread and must not wait for it.
struct MouseHooks {
    /// (Re)starts timer 273 with the given period on the main dialog; its ticks call
    /// MouseEmulator::RightClickTimer() on the user-interface thread.
    std::function<void(std::chrono::milliseconds)> ArmRightClickTimer;
    /// The toolbar's SwitchToMouse().
    std::function<void()> SwitchToMouse;
    /// The toolbar's outside gesture with a zone code 1 to 3 (shows, hides or moves it).
    std::function<void(std::int32_t zone)> OutsideGesture;
};

/// Latency statistics of frame latency tracing (LatencyTraceOn()): how long frames took from
/// the frame sink to what a handler made of them (the mouse handler's first injector call,
/// the pen handler's drawn ink). Every kWindow samples
/// it logs a summary of those samples under brivanta.tracking, and one of the whole run when
/// it is destroyed: count, median, 99th percentile (nearest rank) and maximum in microseconds.
/// One thread at a time.
class FrameLatencyLog {
public:
    static constexpr std::size_t kWindow = 300; ///< samples per summary: 10 s at 30 fps

    /// `target` names what the latency runs to in the log lines ("the injector").
    explicit FrameLatencyLog(std::string target = "the injector");
    ~FrameLatencyLog();
    FrameLatencyLog(const FrameLatencyLog&) = delete;
    FrameLatencyLog& operator=(const FrameLatencyLog&) = delete;

    /// One frame's latency; a negative one counts as 0.
    void Add(std::chrono::nanoseconds latency);

private:
    std::string target_;
    std::vector<std::int64_t> window_; // this window's samples, nanoseconds
    // The whole run in microsecond buckets; the last bucket holds everything from its value on.
    std::vector<std::uint32_t> runBuckets_;
    std::uint64_t runCount_ = 0;
    std::int64_t runMax_ = 0; // nanoseconds
};

/// Mouse mode: the pen light drives the pointer.
///
/// Light on presses the left button at the light's screen point (gliding there on the first
/// press and whenever the light appears away from the last press), light moving drags, light
/// off releases. Light held still gives right clicks (RightClickTimer); light seen outside
/// the calibrated region gives the edge actions when it goes off (OutsideAction). With pen or
/// eraser selected on the toolbar, light away from the toolbar hands over to that mode.
///
/// Every borrowed object must outlive the emulator; the main dialog owns it.
class MouseEmulator {
public:
    /// Each frame takes the mapping that `calibration` publishes at that moment; its screen
    /// size (in screen pixels) is the range over which events are normalised to 0..65535, so
    /// a display change reaches the events with its rebuilt mapping. An empty `sleeper`
    /// sleeps for real.
    MouseEmulator(CGrabberCallback& grabber, const ActiveCalibration& calibration,
                  const SettingsStore& settings, ToolbarModel& toolbar, ModeFlags& flags,
                  FrameHandlerState& state, InputInjector& injector, MouseHooks hooks = {},
                  Sleeper sleeper = {});
    ~MouseEmulator();
    MouseEmulator(const MouseEmulator&) = delete;
    MouseEmulator& operator=(const MouseEmulator&) = delete;

    /// The mouse handler: takes one frame, turns it into input events and gives it back.
    /// 1 when a light was found in the frame, 0 otherwise (also when no frame was acquired).
    /// Runs on the mouse worker with FrameDispatchMutex held.
    std::int32_t MouseFrame();

    /// Moves the pointer from where it is now to screen pixel `target` in steps of "Mouse
    /// Down Move Speed" pixels along the longer axis (a speed below 1 counts as 1), waiting
    /// 1 ms after each step, and ends with a move to the target itself.
    void Glide(ScreenPoint target);

    /// The action of the stored outside zone when the light goes off: zone 0 right-clicks at
    /// the cursor (and returns to mouse mode if it is not active); zones 1 to 3 go to the
    /// toolbar's outside gesture when "Operation Mode" is 0.
    void OutsideAction();

    /// Timer 273's tick (user-interface thread): a right click at the cursor while the
    /// button is held in mouse mode and the cursor stayed within 5 pixels of the last sample.
    void RightClickTimer();

    /// Lets go of the left button if the mouse handler holds it pressed, and ends its drag:
    /// the next light presses anew. For the camera that stops delivering mid-drag (no dark
    /// frame will come to release it) and for the program's exit. Any thread; true when a
    /// button was released.
    bool ReleaseHeldButton();

    /// The normalised event coordinates (0..65535) of a screen pixel, over the screen size of
    /// the mapping in use now.
    [[nodiscard]] ScreenPoint Normalise(ScreenPoint p) const;

private:
    // The frame whose latency is still to be taken at the next injector call (tracing only).
    struct FrameTrace {
        std::chrono::steady_clock::time_point arrival;
        bool taken = false;
    };

    // The screen size that a frame's events are normalised over (its mapping's).
    struct Screen {
        std::int32_t width = 0;
        std::int32_t height = 0;
        [[nodiscard]] ScreenPoint Normalise(ScreenPoint p) const noexcept;
    };
    [[nodiscard]] Screen ScreenNow() const;

    void Inject(const MouseInput& in, FrameTrace* trace);
    void SendMove(ScreenPoint normalised, FrameTrace* trace = nullptr);
    void SendButton(std::uint32_t flag, ScreenPoint normalised, FrameTrace* trace = nullptr);
    void PressLeft(FrameTrace* trace);
    // The left button up, unless someone else has let go of it already.
    void ReleaseLeft(ScreenPoint normalised, FrameTrace* trace);
    void GlideTo(ScreenPoint target, const Screen& screen, FrameTrace* trace);
    void OutsideActionFor(const Screen& screen, FrameTrace* trace);
    void RightClickAtCursor(const Screen& screen, FrameTrace* trace = nullptr);
    void Wait(std::chrono::milliseconds time);
    // The drawing mode to hand over to, read once: a second read could see another mode.
    [[nodiscard]] std::optional<TrackingMode> HandOverTarget(ScreenPoint screen) const;
    void HandOver(TrackingMode to);

    CGrabberCallback& grabber_;
    const ActiveCalibration& calibration_;
    const SettingsStore& settings_;
    ToolbarModel& toolbar_;
    ModeFlags& flags_;
    FrameHandlerState& state_;
    InputInjector& injector_;
    MouseHooks hooks_;
    Sleeper sleeper_;
    std::unique_ptr<FrameLatencyLog> latency_; // made by the first traced frame; mouse worker
};

} // namespace brivanta
