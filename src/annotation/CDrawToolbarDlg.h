#pragma once

#include "shell/CommandTarget.h"
#include "shell/SettingsStore.h"

#include <QDialog>
#include <QTimer>

namespace brivanta {

struct PenSettings;

/// The floating annotation toolbar: owner of the selected mode, the pen state and the camera
/// watchdog's timers.
class CDrawToolbarDlg final : public QDialog, public CommandTarget {
    Q_OBJECT
public:
    // Timer ids as the rest of the program names them.
    static constexpr int kTimerKeepOnTop = 809;
    static constexpr int kTimerWatchdog = 1301;
    static constexpr int kTimerReconnect = 4369;

    CDrawToolbarDlg();

    /// Runs the toolbar's initialisation; false when it could not start.
    bool Create();

    bool OnCommand(int id) override;

    /// Stops the keep-on-top, watchdog and reconnect timers.
    void KillTimers();

    /// Starts the reconnect timer, which rebuilds the capture graph when it fires.
    void StartReconnectTimer(int milliseconds);

    /// The pen values the user chose, as saved at exit; fallback holds the loaded values.
    PenSettings CurrentPenSettings(const PenSettings& fallback) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QTimer keepOnTop_;
    QTimer watchdog_;
    QTimer reconnect_;
};

} // namespace brivanta
