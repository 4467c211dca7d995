#include "shell/CCorvantileDlg.h"

#include "annotation/CDrawToolbarDlg.h"
#include "capture/CGrabberCallback.h"
#include "platform/Log.h"
#include "platform/gst/CameraSourceGst.h"
#include "shell/CCorvantileApp.h"
#include "shell/CommandIds.h"
#include "shell/DialogUnits.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace brivanta {

CCorvantileDlg::CCorvantileDlg() : QDialog(nullptr) { LayOut(); }

CCorvantileDlg::~CCorvantileDlg() = default;

void CCorvantileDlg::LayOut() {
    // Dialog 102: a 336 x 226 unit black picture area, a red status line, a separator, OK.
    const DialogUnits du(font());
    setFixedSize(du.Size(350, 288));
    preview_ = new QFrame(this);
    preview_->setObjectName(QStringLiteral("IDC_1075"));
    preview_->setGeometry(du.Rect(7, 7, 336, 226));
    preview_->setAutoFillBackground(true);
    QPalette black = preview_->palette();
    black.setColor(QPalette::Window, Qt::black);
    preview_->setPalette(black);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("IDC_1076"));
    status_->setGeometry(du.Rect(7, 238, 336, 18));
    status_->setAlignment(Qt::AlignCenter);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setAttribute(Qt::WA_TranslucentBackground);
    status_->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0); background: transparent;"));

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(du.Rect(7, 261, 336, 2));

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setGeometry(du.Rect(293, 267, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CCorvantileDlg::accept);
}

bool CCorvantileDlg::Create() {
    CCorvantileApp& app = theApp;
    ready_.store(false, std::memory_order_relaxed);

    const std::string iconPath = app.ProgramDir + "Icon/Connect.ico";
    setWindowIcon(QIcon(QString::fromStdString(iconPath)));

    CaptureGraphOptions options;
    options.Sources = CameraSourceGst::Factory();
    // The picture area is a native window of its own, so the preview can draw into it.
    preview_->setAttribute(Qt::WA_NativeWindow);
    options.PreviewWindow = static_cast<NativeWindowId>(preview_->winId());
    graph_ = std::make_unique<CaptureGraph>(app.Settings, app.Catalog, *app.Platform.Boxes,
                                            std::move(options));
    const std::int32_t status = BuildCaptureGraph(true);
    CGrabberCallback::Instance().ClearFrameSeen();
    ready_.store(true, std::memory_order_relaxed);
    QThread::msleep(100);
    app.CameraConnected.store(status == capture_status::Ok);
    if (status != capture_status::Ok)
        ShowConnectionIcon(false);

    rightClick_.setObjectName(QStringLiteral("timer273"));
    connect(&rightClick_, &QTimer::timeout, this, [this] {
        if (mouse_)
            mouse_->RightClickTimer();
    });
    MouseHooks hooks;
    // These run on the mouse worker: each is queued to this thread, and none waits.
    hooks.ArmRightClickTimer = [this](std::chrono::milliseconds period) {
        QMetaObject::invokeMethod(this, [this, period] { rightClick_.start(period); },
                                  Qt::QueuedConnection);
    };
    hooks.SwitchToMouse = [] {
        if (CDrawToolbarDlg* toolbar = theApp.Toolbar.data())
            toolbar->Modes().RequestSwitchToMouse();
    };
    hooks.OutsideGesture = [this](std::int32_t zone) {
        QMetaObject::invokeMethod(this, [zone] {
            if (CDrawToolbarDlg* toolbar = theApp.Toolbar.data())
                toolbar->OutsideGesture(zone);
        }, Qt::QueuedConnection);
    };

    if (app.Platform.Injector)
        mouse_ = std::make_unique<MouseEmulator>(
            CGrabberCallback::Instance(), app.Calibration, app.Settings, app.ToolbarState,
            *app.Flags, HandlerState, *app.Platform.Injector, app.ScreenWidth, app.ScreenHeight,
            std::move(hooks));
    else
        Log(logcat::Tracking, "no input injection on this display: the pen cannot drive the mouse");

    status_->setText(QString::fromStdString(app.Catalog.CatalogText("CheckEnv Dialog", "NG-Message", 300)));
    setWindowTitle(QString::fromStdString(app.Catalog.CatalogText("String Table", "Dialog Caption", 100)));
    // The window must exist, hidden, so that a second start can find it by its title.
    winId();
    return true;
}

std::int32_t CCorvantileDlg::BuildCaptureGraph(bool showErrors) {
    return graph_ ? graph_->BuildCaptureGraph(showErrors) : capture_status::Fail;
}

void CCorvantileDlg::ShowConnectionIcon(bool connected) {
    // The notification-area icon comes with the tray; until then the state is logged.
    Log(logcat::Shell, connected ? "camera connected" : "camera disconnected");
}

bool CCorvantileDlg::OnCommand(int id) {
    switch (id) {
    case cmd::Ok:
        accept();
        return true;
    case cmd::Cancel:
        reject();
        return true;
    default:
        return false;
    }
}

void CCorvantileDlg::closeEvent(QCloseEvent* event) {
    // The Exit command destroys this window itself, later.
    event->ignore();
    hide();
    theApp.ExitWithoutAsking.store(true);
    theApp.ExitCommand();
}

void CCorvantileDlg::accept() {
    hide();
    theApp.ExitWithoutAsking.store(true);
    QTimer::singleShot(0, this, [this] { close(); });
}

void CCorvantileDlg::reject() { hide(); }

} // namespace brivanta
