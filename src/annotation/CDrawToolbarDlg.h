#pragma once

#include "calibration/CalibrationCommand.h"
#include "calibration/CalibrationProcedure.h"
#include "capture/CameraWatchdog.h"
#include "platform/BridgeAccess.h"
#include "platform/CommandTarget.h"
#include "settings/SettingsStore.h"
#include "tracking/ModeController.h"

#include <QButtonGroup>
#include <QDialog>
#include <QTimer>

#include <memory>

namespace brivanta {

class CProjectionMethodDlg;
struct PenSettings;

/// The floating annotation toolbar: owner of the mode operations and the worker threads,
/// the pen state and the camera watchdog's timers.
class CDrawToolbarDlg final : public QDialog, public CommandTarget, private WatchdogPort {
    Q_OBJECT
public:
    // Timer ids as the rest of the program names them.
    static constexpr int kTimerKeepOnTop = 809;
    static constexpr int kTimerWatchdog = 1301;
    static constexpr int kTimerReconnect = 4369;

    CDrawToolbarDlg();
    ~CDrawToolbarDlg() override;

    /// Runs the toolbar's initialisation: mouse mode, the frame ring, the environment check,
    /// the camera watchdog. False when it could not start.
    bool Create();

    bool OnCommand(int id) override;

    /// The mode operations (mouse, pen, eraser, calibration) and their workers.
    ModeController& Modes() { return *modes_; }

    /// The calibration command (the tray menu's calibration entry).
    CalibrationCommand& Calibration() { return *command_; }

    /// Gives the calibration command its prompt and notice window, created after the toolbar.
    void AttachProjectionDialog(CProjectionMethodDlg* dialog);

    /// Stops the keep-on-top, watchdog and reconnect timers.
    void KillTimers();

    /// Starts the reconnect timer, which rebuilds the capture graph when it fires.
    void StartReconnectTimer(int milliseconds);

    /// The pen values the user chose, as saved at exit; fallback holds the loaded values.
    PenSettings CurrentPenSettings(const PenSettings& fallback) const;

    /// The light was seen in a margin zone (1 left, 2 neither, 3 right) and went off.
    void OutsideGesture(int zone);

    /// Ends the workers before the windows they use go away; false when one did not end.
    [[nodiscard]] bool ShutdownWorkers();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnKeepOnTop();
    void RunEnvironmentCheck();
    void LayOutModeButtons();
    void Dock();
    void CreateCalibration();
    void OnDisplayChange();

    // The camera watchdog's view of the program.
    bool TakeFrameSeen() override;
    bool RebuildCaptureGraph() override;
    void StartTimer(Timer timer, std::chrono::milliseconds period) override;
    void StopTimer(Timer timer) override;
    void ShowConnected(bool connected) override;
    void ShowToolbar(bool show) override;
    void Wait(std::chrono::milliseconds time) override;
    void WriteCameraOrientation() override;
    void SetCameraConnected(bool connected) override;
    std::int32_t OperationMode() const override;

    std::unique_ptr<BridgeAccess> bridge_;
    std::unique_ptr<CalibrationProcedure> procedure_;
    std::unique_ptr<CalibrationCommand> command_;
    std::unique_ptr<ModeController> modes_;
    QButtonGroup modeButtons_;
    QTimer keepOnTop_;
    QTimer watch_;
    QTimer reconnect_;
    CameraWatchdog watchdog_{*this};
};

} // namespace brivanta
