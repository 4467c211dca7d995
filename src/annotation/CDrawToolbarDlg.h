#pragma once

#include "platform/CommandTarget.h"
#include "settings/SettingsStore.h"

#include <QButtonGroup>
#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace brivanta {

struct PenSettings;

/// What the mode radios start; the program's composition hands them to the toolbar.
struct ToolbarModeStarts {
    std::function<void()> Mouse;
    std::function<void()> Pen;
    std::function<void()> Eraser;
};

/// The floating annotation toolbar: its buttons, its place on the screen and the pen state
/// it shows (kept in the application's ToolbarModel).
class CDrawToolbarDlg final : public QDialog, public CommandTarget {
    Q_OBJECT
public:
    static constexpr int kTimerKeepOnTop = 809;

    CDrawToolbarDlg();
    ~CDrawToolbarDlg() override;

    /// Takes the pen values from the settings and lays the buttons out. False when it could
    /// not start.
    bool Create();

    bool OnCommand(int id) override;

    /// What the mode radios start.
    void SetModeStarts(ToolbarModeStarts starts);

    /// Shows or hides the toolbar (docked when it appears).
    void ShowToolbar(bool show);
    /// Shows the given mode radio checked.
    void ShowCheckedRadio(std::int32_t radioId);
    /// Docks again when shown (after a display change).
    void Relayout();

    /// Starts the keep-on-top timer.
    void StartKeepOnTop();
    /// Stops the keep-on-top timer.
    void KillTimers();

    /// The pen values the user chose, as saved at exit; fallback holds the loaded values.
    PenSettings CurrentPenSettings(const PenSettings& fallback) const;

    /// The light was seen in a margin zone (1 left, 2 neither, 3 right) and went off.
    void OutsideGesture(int zone);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnKeepOnTop();
    void LayOutModeButtons();
    void Dock();

    ToolbarModeStarts starts_;
    QButtonGroup modeButtons_;
    QTimer keepOnTop_;
};

} // namespace brivanta
