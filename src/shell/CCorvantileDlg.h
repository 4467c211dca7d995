#pragma once

#include "capture/CaptureGraph.h"
#include "shell/CommandTarget.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/MouseEmulator.h"

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <memory>

class QLabel;
class QFrame;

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

    CCorvantileDlg();
    ~CCorvantileDlg() override;

    /// Runs the dialog's initialisation; false when the dialog could not start.
    bool Create();

    bool OnCommand(int id) override;

    /// Builds (or rebuilds) the capture graph; 0 means it runs.
    std::int32_t BuildCaptureGraph(bool showErrors);

    /// The area that shows the camera picture.
    QFrame* PreviewArea() const { return preview_; }

    /// Shows whether the camera is connected (the notification-area icon).
    void ShowConnectionIcon(bool connected);

    /// The frame handlers' shared state (held button, stroke in progress, outside sighting).
    FrameHandlerState HandlerState;

    /// The mouse handler; exists once Create() has run.
    MouseEmulator* Mouse() const { return mouse_.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void accept() override;
    void reject() override;

private:
    void LayOut();

    std::atomic<bool> ready_{false};
    std::unique_ptr<CaptureGraph> graph_;
    std::unique_ptr<MouseEmulator> mouse_;
    QTimer rightClick_; // timer 273: armed from the mouse worker, ticks here
    QFrame* preview_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace brivanta
