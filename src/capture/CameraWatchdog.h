// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>

namespace brivanta {

/// What the camera watchdog asks of the program around it. The toolbar implements it with
/// its timers; tests with a fake clock.
class WatchdogPort {
public:
    /// The watchdog's timers: the two of old, and two that keep the user-interface thread
    /// free while the capture starts and while the camera settles.
    enum class Timer { Watchdog = 1301, Reconnect = 4369, StartPoll = 4370, Settle = 4371 };
    /// How a rebuild of the capture stands.
    enum class Rebuild { Running, Failed, Pending };

    virtual ~WatchdogPort() = default;
    /// True when a frame arrived since the last call; clears the mark.
    virtual bool TakeFrameSeen() = 0;
    /// Begins a rebuild of the capture without any message and without waiting for it; a
    /// rebuild still pending is overtaken (released, never run).
    virtual Rebuild RebuildCaptureGraph() = 0;
    /// How the pending rebuild stands now, without waiting.
    virtual Rebuild PollCaptureGraph() = 0;
    /// Drops the pending rebuild (released without waiting).
    virtual void CancelCaptureGraph() = 0;
    /// Starts or restarts a timer; it fires every period until stopped.
    virtual void StartTimer(Timer timer, std::chrono::milliseconds period) = 0;
    virtual void StopTimer(Timer timer) = 0;
    /// The notification-area icon: connected or disconnected.
    virtual void ShowConnected(bool connected) = 0;
    virtual void ShowToolbar(bool show) = 0;
    /// Writes the camera's picture orientation for the current projection method.
    virtual void WriteCameraOrientation() = 0;
    virtual void SetCameraConnected(bool connected) = 0;
    /// Lets go of a pointer button that the pen holds pressed: without frames no dark one
    /// comes to release it.
    virtual void ReleaseHeldButton() = 0;
    /// "Operation Mode": 0 shows the toolbar, 1 keeps it hidden.
    virtual std::int32_t OperationMode() const = 0;
    /// The frozen-screen canvas covers the screen (`CanvasOpen`).
    virtual bool CanvasOpen() const = 0;
};

/// Notices a camera that stopped delivering and rebuilds its capture until it comes back.
///
/// Connected: the watchdog timer ticks every second and clears the frame mark; a tick that
/// finds no mark means a whole second without a frame: disconnected, the icon and the
/// toolbar follow (except over the frozen-screen canvas, which swallows every click and hides
/// the panels: the toolbar is then the user's only way back to the live desktop), and the
/// reconnect timer tries a silent rebuild every three seconds until one succeeds.
///
/// Nothing here waits: a rebuild whose start takes time is followed by the start-poll timer
/// until it has settled (within the capture's start limit), and the camera's settle second
/// before its orientation is written is a timer too. While a rebuild is pending the watchdog
/// timer's ticks are left alone (the rebuild's outcome decides), and a tick that comes as the
/// settle second ends finishes the settle first, so the steps keep the order they had when
/// the rebuild and the settle blocked the thread.
class CameraWatchdog {
public:
    static constexpr std::chrono::milliseconds kWatchPeriod{1000};
    static constexpr std::chrono::milliseconds kRetryPeriod{3000};
    static constexpr std::chrono::milliseconds kSettleTime{1000};
    static constexpr std::chrono::milliseconds kStartPollPeriod{100};

    explicit CameraWatchdog(WatchdogPort& port) : port_(port) {}

    /// Starts watching (the toolbar's initialisation, unless a calibration has ended).
    void Start() { port_.StartTimer(WatchdogPort::Timer::Watchdog, kWatchPeriod); }

    /// A rebuild soon, e.g. after a settings change.
    void RequestRebuild(std::chrono::milliseconds delay) {
        port_.StartTimer(WatchdogPort::Timer::Reconnect, delay);
    }

    /// Shutdown: every timer stops and a pending rebuild is dropped. A settle under way is
    /// finished at once (the orientation, then the camera connected), as the exit found it
    /// when the settle blocked the thread.
    void Stop();

    void OnWatchdogTimer();
    void OnReconnectTimer();
    void OnStartPollTimer();
    void OnSettleTimer();

    [[nodiscard]] bool RebuildPending() const noexcept { return pending_; }
    [[nodiscard]] bool Settling() const noexcept { return settling_; }

private:
    void Follow(WatchdogPort::Rebuild result);
    void Connected();
    void FinishSettle();

    WatchdogPort& port_;
    bool pending_ = false;  // a rebuild is starting; the start-poll timer follows it
    bool settling_ = false; // connected again; the settle timer runs
};

} // namespace brivanta
