#include "capture/CameraWatchdog.h"

namespace brivanta {

void CameraWatchdog::OnWatchdogTimer() {
    if (port_.TakeFrameSeen())
        return;
    port_.StopTimer(WatchdogPort::Timer::Watchdog);
    port_.ShowConnected(false);
    port_.StartTimer(WatchdogPort::Timer::Reconnect, kRetryPeriod);
    if (port_.OperationMode() == 0 && !port_.CanvasOpen())
        port_.ShowToolbar(false);
    port_.SetCameraConnected(false);
}

void CameraWatchdog::OnReconnectTimer() {
    port_.StopTimer(WatchdogPort::Timer::Reconnect);
    if (!port_.RebuildCaptureGraph()) {
        port_.StartTimer(WatchdogPort::Timer::Reconnect, kRetryPeriod);
        return;
    }
    port_.ShowConnected(true);
    if (port_.OperationMode() == 0)
        port_.ShowToolbar(true);
    port_.StartTimer(WatchdogPort::Timer::Watchdog, kWatchPeriod);
    port_.Wait(kSettleTime);
    port_.WriteCameraOrientation();
    port_.SetCameraConnected(true);
}

} // namespace brivanta
