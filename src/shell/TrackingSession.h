// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/CalibrationCommand.h"
#include "calibration/CalibrationProcedure.h"
#include "capture/CameraWatchdog.h"
#include "platform/BridgeAccess.h"
#include "platform/TargetLayer.h"
#include "tracking/ModeController.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace brivanta {

class CDrawToolbarDlg;
class CProjectionMethodDlg;

/// The one place where the tracking half is put together: it builds the mode operations and
/// their workers, the calibration procedure and command, the camera watchdog with its timers
/// 1301 and 4369, the display-change handling and the environment check, and hands the
/// toolbar window what it shows (its visibility and the checked mode radio). The toolbar
/// window itself holds toolbar code only.
class TrackingSession final : public QObject, private WatchdogPort {
    Q_OBJECT
public:
    explicit TrackingSession(CDrawToolbarDlg& toolbar);
    ~TrackingSession() override;

    /// Starts tracking: mouse mode, the frame ring, the environment check, the camera
    /// watchdog. False when it could not start.
    [[nodiscard]] bool Start();

    /// The mode operations (mouse, pen, eraser, calibration) and their workers.
    ModeController& Modes() { return *modes_; }

    /// The calibration command (the tray menu's calibration entry).
    CalibrationCommand& Calibration() { return *command_; }

    /// Gives the calibration command its prompt and notice window, created after the session.
    void AttachProjectionDialog(CProjectionMethodDlg* dialog);

    /// Stops the camera watchdog's timers (at exit): a capture start still pending is
    /// dropped, and a camera that is settling is taken as connected at once.
    void KillTimers();

    /// Starts the reconnect timer, which rebuilds the capture graph when it fires.
    void StartReconnectTimer(int milliseconds);

    /// Ends the workers before the windows they use go away; false when one did not end.
    [[nodiscard]] bool ShutdownWorkers();

protected:
    /// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z in any of the program's windows: undo and redo of the
    /// ink (a text field keeps them for its own text).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateCalibration();
    void OnDisplayChange();
    void RunEnvironmentCheck();
    void ShowToolbarWindow(bool show);

    // The camera watchdog's view of the program.
    bool TakeFrameSeen() override;
    Rebuild RebuildCaptureGraph() override;
    Rebuild PollCaptureGraph() override;
    void CancelCaptureGraph() override;
    void StartTimer(Timer timer, std::chrono::milliseconds period) override;
    void StopTimer(Timer timer) override;
    QTimer& TimerOf(Timer timer);
    void ShowConnected(bool connected) override;
    void ShowToolbar(bool show) override;
    void WriteCameraOrientation() override;
    void SetCameraConnected(bool connected) override;
    void ReleaseHeldButton() override;
    std::int32_t OperationMode() const override;
    bool CanvasOpen() const override;

    QPointer<CDrawToolbarDlg> toolbar_;
    std::unique_ptr<BridgeAccess> bridge_;
    std::unique_ptr<TargetLayer> targets_; // before the procedure that draws on it
    QTimer staleTargets_;
    std::unique_ptr<CalibrationProcedure> procedure_;
    std::unique_ptr<CalibrationCommand> command_;
    std::unique_ptr<ModeController> modes_;
    QTimer watch_;     // timer 1301
    QTimer reconnect_; // timer 4369
    QTimer startPoll_; // follows a capture start without waiting for it
    QTimer settle_;    // the camera's settle second before its orientation is written
    CameraWatchdog watchdog_{*this};
};

} // namespace brivanta
