#pragma once

#include <chrono>
#include <cstdint>

namespace brivanta {

/// What the camera watchdog asks of the program around it. The toolbar implements it with
/// its two timers; tests with a fake clock.
class WatchdogPort {
public:
    enum class Timer { Watchdog = 1301, Reconnect = 4369 };

    virtual ~WatchdogPort() = default;
    /// True when a frame arrived since the last call; clears the mark.
    virtual bool TakeFrameSeen() = 0;
    /// Rebuilds the capture without any message; true when it runs again.
    virtual bool RebuildCaptureGraph() = 0;
    virtual void StartTimer(Timer timer, std::chrono::milliseconds period) = 0;
    virtual void StopTimer(Timer timer) = 0;
    /// The notification-area icon: connected or disconnected.
    virtual void ShowConnected(bool connected) = 0;
    virtual void ShowToolbar(bool show) = 0;
    /// Blocks the caller for the given time (the camera settles before its orientation is
    /// written).
    virtual void Wait(std::chrono::milliseconds time) = 0;
    /// Writes the camera's picture orientation for the current projection method.
    virtual void WriteCameraOrientation() = 0;
    virtual void SetCameraConnected(bool connected) = 0;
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
/// reconnect timer tries a silent rebuild every three seconds until
/// one succeeds.
class CameraWatchdog {
public:
    static constexpr std::chrono::milliseconds kWatchPeriod{1000};
    static constexpr std::chrono::milliseconds kRetryPeriod{3000};
    static constexpr std::chrono::milliseconds kSettleTime{1000};

    explicit CameraWatchdog(WatchdogPort& port) : port_(port) {}

    /// Starts watching (the toolbar's initialisation, unless a calibration has ended).
    void Start() { port_.StartTimer(WatchdogPort::Timer::Watchdog, kWatchPeriod); }

    /// A rebuild soon, e.g. after a settings change.
    void RequestRebuild(std::chrono::milliseconds delay) {
        port_.StartTimer(WatchdogPort::Timer::Reconnect, delay);
    }

    void OnWatchdogTimer();
    void OnReconnectTimer();

private:
    WatchdogPort& port_;
};

} // namespace brivanta
