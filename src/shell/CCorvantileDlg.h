// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/InkSession.h"
#include "capture/CaptureGraph.h"
#include "shell/CTrayIcon.h"
#include "platform/CommandTarget.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/MouseEmulator.h"

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <memory>

class QLabel;
class QFrame;
class QMenu;

namespace brivanta {

/// The hidden main dialog: owner of the capture graph and the frame handlers. It is shown only
/// when the environment check fails, with its status text and the camera picture.
class CCorvantileDlg final : public QDialog, public CommandTarget {
    Q_OBJECT
public:
    // Control ids of the dialog.
    static constexpr int kIdPreviewArea = 1075;
    static constexpr int kIdStatusText = 1076;
    static constexpr int kTimerRightClick = 273;
    /// Window-menu ids from cmd::AboutSystemMenu (16) to this one open the about box.
    static constexpr int kSysCommandAboutLast = 31;

    CCorvantileDlg();
    ~CCorvantileDlg() override;

    /// Runs the dialog's initialisation; false when the dialog could not start.
    bool Create();

    bool OnCommand(int id) override;

    /// Builds (or rebuilds) the capture graph; 0 means it runs.
    std::int32_t BuildCaptureGraph(bool showErrors);

    /// The capture graph itself (the watchdog's rebuilds that do not wait); null before Create().
    CaptureGraph* Capture() const { return graph_.get(); }

    /// The camera the last capture build chose; empty for none or a "Camera Pipeline" source.
    std::optional<VideoInputDevice> CaptureDevice() const;

    /// Gives the camera back the control values it had before the program changed them.
    void RestoreCameraControls() {
        if (graph_)
            graph_->RestoreCameraControls();
    }

    /// The area that shows the camera picture.
    QFrame* PreviewArea() const { return preview_; }

    /// Shows whether the camera is connected: the Connect or the Disconnect icon, with its
    /// tooltip, in the notification area.
    void ShowConnectionIcon(bool connected);

    /// Removes the notification-area icon (at exit); later ShowConnectionIcon calls do nothing.
    void RemoveTrayIcon();

    /// The environment check failed: shows this dialog with the red "NG-Message".
    void ShowEnvironmentCheckFailed();

    /// The notification-area icon; exists once Create() has run.
    CTrayIcon* Tray() const { return tray_.get(); }

    /// Window-menu commands: ids 16 to 31 open the about box; true when handled.
    bool OnSysCommand(int id);

    /// The frame handlers' shared state (held button, stroke in progress, outside sighting).
    FrameHandlerState HandlerState;

    /// The mouse handler; exists once Create() has run.
    MouseEmulator* Mouse() const { return mouse_.get(); }

    /// The ink: the stroke lists, the pen and eraser handlers and the redraw; exists once
    /// Create() has run.
    InkSession* Ink() const { return ink_.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void accept() override;
    void reject() override;

private:
    void LayOut();
    void CreateWindowMenu();
    void CreateTrayIcon();
    void CreateInk();
    /// Asked before the tray menu opens: with 0 it takes the popup menu afresh and answers 1.
    int BeforeTrayMenu(int code);
    /// The calibration command of the tray menu.
    void DoCalibration();
    /// Without a notification area (at start, or when it goes away) this dialog shows itself
    /// with the tray menu's commands as buttons and says why; it looks again every 2 s.
    void WatchNotificationArea();
    void OfferCommandsWithoutTray();

    std::atomic<bool> ready_{false};
    std::unique_ptr<CaptureGraph> graph_;
    std::unique_ptr<MouseEmulator> mouse_;
    std::unique_ptr<InkSession> ink_;
    QTimer rightClick_; // timer 273: armed from the mouse worker, ticks here
    QFrame* preview_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* noTrayPanel_ = nullptr; // the tray menu's commands, shown without a tray
    QTimer trayWatch_;
    QTimer keepInk_; // paints the ink again where windows repainted over it
    bool trayMissing_ = false;

    // The notification area: the backend outlives the icon that uses it.
    std::unique_ptr<TrayBackend> trayBackend_;
    std::unique_ptr<CTrayIcon> tray_;
    PopupMenu trayMenuResource_;          // menu 152, its first (and only) submenu
    const PopupMenu* trayMenu_ = nullptr; // the popup menu shown on a right click
    int iconConnected_ = -1;
    int iconDisconnected_ = -1;
    // This desktop gives a dialog no window menu of its own: a context menu stands in.
    QMenu* windowMenu_ = nullptr;
};

} // namespace brivanta
