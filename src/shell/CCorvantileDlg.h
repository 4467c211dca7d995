#pragma once

#include "capture/CaptureGraph.h"
#include "shell/CommandTarget.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <mutex>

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

    CCorvantileDlg();
    ~CCorvantileDlg() override;

    /// Runs the dialog's initialisation; false when the dialog could not start.
    bool Create();

    bool OnCommand(int id) override;

    /// Builds (or rebuilds) the capture graph; 0 means it runs.
    std::int32_t BuildCaptureGraph(bool showErrors);

    /// The area that shows the camera picture.
    QFrame* PreviewArea() const { return preview_; }

    /// Held around one call of a frame handler, so two workers never run handlers at once.
    std::mutex FrameDispatchMutex;

protected:
    void closeEvent(QCloseEvent* event) override;
    void accept() override;
    void reject() override;

private:
    void LayOut();

    std::atomic<bool> ready_{false};
    std::unique_ptr<CaptureGraph> graph_;
    QFrame* preview_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace brivanta
