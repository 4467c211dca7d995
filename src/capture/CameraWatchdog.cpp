// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CameraWatchdog.h"

namespace brivanta {

using Timer = WatchdogPort::Timer;
using Rebuild = WatchdogPort::Rebuild;

void CameraWatchdog::OnWatchdogTimer() {
    if (pending_)
        return; // the rebuild under way decides
    if (settling_)
        FinishSettle(); // its second is up too: it came first when it blocked the thread
    if (port_.TakeFrameSeen())
        return;
    port_.StopTimer(Timer::Watchdog);
    port_.ReleaseHeldButton();
    port_.ShowConnected(false);
    port_.StartTimer(Timer::Reconnect, kRetryPeriod);
    if (port_.OperationMode() == 0 && !port_.CanvasOpen())
        port_.ShowToolbar(false);
    port_.SetCameraConnected(false);
}

void CameraWatchdog::OnReconnectTimer() {
    port_.StopTimer(Timer::Reconnect);
    // A new rebuild overtakes one still starting (the port releases it) and a settle of the
    // graph it replaces: its own success settles again.
    if (pending_) {
        port_.StopTimer(Timer::StartPoll);
        pending_ = false;
    }
    if (settling_) {
        port_.StopTimer(Timer::Settle);
        settling_ = false;
    }
    Follow(port_.RebuildCaptureGraph());
}

void CameraWatchdog::OnStartPollTimer() {
    if (!pending_) {
        port_.StopTimer(Timer::StartPoll);
        return;
    }
    const Rebuild result = port_.PollCaptureGraph();
    if (result == Rebuild::Pending)
        return;
    port_.StopTimer(Timer::StartPoll);
    pending_ = false;
    Follow(result);
}

void CameraWatchdog::Follow(Rebuild result) {
    switch (result) {
    case Rebuild::Pending:
        pending_ = true;
        port_.StartTimer(Timer::StartPoll, kStartPollPeriod);
        return;
    case Rebuild::Failed:
        port_.StartTimer(Timer::Reconnect, kRetryPeriod);
        return;
    case Rebuild::Running:
        Connected();
        return;
    }
}

void CameraWatchdog::Connected() {
    port_.ShowConnected(true);
    if (port_.OperationMode() == 0)
        port_.ShowToolbar(true);
    port_.StartTimer(Timer::Watchdog, kWatchPeriod);
    // The camera settles before its orientation is written.
    settling_ = true;
    port_.StartTimer(Timer::Settle, kSettleTime);
}

void CameraWatchdog::OnSettleTimer() {
    if (settling_)
        FinishSettle();
    else
        port_.StopTimer(Timer::Settle);
}

void CameraWatchdog::FinishSettle() {
    port_.StopTimer(Timer::Settle);
    settling_ = false;
    port_.WriteCameraOrientation();
    port_.SetCameraConnected(true);
}

void CameraWatchdog::Stop() {
    for (const Timer timer : {Timer::Watchdog, Timer::Reconnect, Timer::StartPoll})
        port_.StopTimer(timer);
    if (pending_) {
        pending_ = false;
        port_.CancelCaptureGraph();
    }
    if (settling_)
        FinishSettle();
}

} // namespace brivanta
