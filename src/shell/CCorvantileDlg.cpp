// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CCorvantileDlg.h"

#include "annotation/CScreenCommands.h"

#include "annotation/CDrawToolbarDlg.h"
#include "capture/CGrabberCallback.h"
#include "dialogs/CAboutDlg.h"
#include "platform/qt/TrayBackendQt.h"
#include "platform/Log.h"
#include "platform/gst/CameraSourceGst.h"
#include "shell/CCorvantileApp.h"
#include "shell/CommandIds.h"
#include "shell/TrackingSession.h"
#include "platform/qt/DialogUnits.h"
#include "platform/qt/IconFile.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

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
    // Red on the dialog's own background (a translucent widget turns black on X11 without a
    // compositor, hiding the text).
    QPalette red = status_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    status_->setPalette(red);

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

    CreateWindowMenu();
    const std::string iconPath = app.ProgramDir + "Icon/Connect.ico";
    setWindowIcon(LoadIconFile(iconPath));
    CreateTrayIcon();
    // The window must exist, hidden, with its role, so that a second start can find it, also
    // while a start-up message of the camera is still open.
    setWindowRole(QString::fromUtf8(kMainWindowRole.data(), static_cast<qsizetype>(kMainWindowRole.size())));
    // A language file without the caption (damaged, or cut short) still names the window.
    setWindowTitle(WindowTitle(app.Catalog.CatalogText("String Table", "Dialog Caption", 100), "Brivanta"));
    winId();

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
        if (TrackingSession* session = theApp.Session.get())
            session->Modes().RequestSwitchToMouse();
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
            *app.Flags, HandlerState, *app.Platform.Injector, std::move(hooks));
    else
        Log(logcat::Tracking, "no input injection on this display: the pen cannot drive the mouse");
    CreateInk();

    // The status line stays empty until a check has failed: a second start shows this
    // dialog too, and must not warn of light that is not there.
    status_->clear();
    return true;
}

void CCorvantileDlg::CreateInk() {
    CCorvantileApp& app = theApp;
    InkSessionHooks hooks;
    hooks.OutsideAction = [this] {
        if (mouse_)
            mouse_->OutsideAction();
    };
    hooks.ShowToolbar = [](bool show) {
        if (CDrawToolbarDlg* toolbar = theApp.Toolbar.data())
            toolbar->ShowToolbar(show);
    };
    hooks.PostToUiThread = [this](std::function<void()> work) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    };
    hooks.NotifyCanvas = [](std::int32_t code, std::int32_t value) {
        if (theApp.Screens)
            theApp.Screens->NotifyCanvas(code, value);
    };
    const InkSessionParts parts{CGrabberCallback::Instance(), app.Calibration, app.Settings,
                                app.ToolbarState, *app.Flags, HandlerState, *app.Platform.Screen,
                                app.Platform.PenTip.get(), app.Libraries.Drawing(),
                                app.ModalActive};
    ink_ = std::make_unique<InkSession>(parts, std::move(hooks));
    // On a desktop without a compositing manager a window that passes over the ink, or
    // repaints under it, wipes it: the keeper looks for that and paints it again.
    connect(&keepInk_, &QTimer::timeout, this, [this] {
        if (ink_)
            (void)ink_->KeepInk();
    });
    keepInk_.start(InkKeeper::kIntervalMs);
}

std::int32_t CCorvantileDlg::BuildCaptureGraph(bool showErrors) {
    return graph_ ? graph_->BuildCaptureGraph(showErrors) : capture_status::Fail;
}

void CCorvantileDlg::CreateWindowMenu() {
    const std::string about = theApp.Catalog.CatalogText("String Table", "Menu_About", 300);
    if (about.empty())
        return;
    // X11 window managers give a window no menu that a program may extend, so the item the
    // window menu would carry (id 16) sits in the dialog's context menu instead.
    windowMenu_ = new QMenu(this);
    windowMenu_->setObjectName(QStringLiteral("WindowMenu"));
    windowMenu_->addSeparator();
    QAction* item = windowMenu_->addAction(QString::fromStdString(about));
    item->setData(cmd::AboutSystemMenu);
    connect(item, &QAction::triggered, this, [this] { (void)OnSysCommand(cmd::AboutSystemMenu); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { windowMenu_->popup(mapToGlobal(at)); });
}

void CCorvantileDlg::CreateTrayIcon() {
    CCorvantileApp& app = theApp;
    // Menu 152: calibration, projection distance, about, exit, with separators between.
    trayMenuResource_.Items = {{cmd::Calibration, "Do &Calibration"},
                               {0, {}},
                               {cmd::ProjectionDistance, "Projection &Distance"},
                               {cmd::Camera, "Ca&mera..."},
                               {0, {}},
                               {cmd::About, "&About"},
                               {0, {}},
                               {cmd::Exit, "&Exit"}};
    trayMenu_ = &trayMenuResource_;
    const auto text = [&app](const char* key) {
        return app.Catalog.CatalogText("String Table", key, 150);
    };
    trayMenuResource_.SetText(cmd::Calibration, text("Menu_Calibration"));
    trayMenuResource_.SetText(cmd::ProjectionDistance, text("Menu_ProjectionDistance"));
    trayMenuResource_.SetText(cmd::Camera, text("Menu_Camera"));
    trayMenuResource_.SetText(cmd::About, text("Menu_About"));
    trayMenuResource_.SetText(cmd::Exit, text("Menu_Exit"));
    // The menu has no mouse-mode or threshold items: their texts and check marks have
    // nowhere to go.

    // The host's messages reach the icon directly; no registered message is needed here.
    trayBackend_ = std::make_unique<TrayBackendQt>();
    tray_ = std::make_unique<CTrayIcon>(*trayBackend_, app.ModalActive);
    TrayMenuInfo info;
    info.Owner = [this](int command) {
        // Posted, as a menu's command is: it runs once the menu's own loop has ended.
        QMetaObject::invokeMethod(
            this, [this, command] { (void)RouteCommand(this, theApp, command); },
            Qt::QueuedConnection);
    };
    info.Menu = trayMenu_;
    info.PreMenu = [this](int code) { return BeforeTrayMenu(code); };
    tray_->SetMenuInfo(std::move(info));
    trayBackend_->SetMessageHandler(
        [this](int id, TrayMessage message) { (void)tray_->OnTrayNotify(id, message); });

    const std::string connectTip = app.Catalog.CatalogText("String Table", "Connect Tooltips", 200);
    iconConnected_ = tray_->AddIconFromFile(app.ProgramDir + "Icon/Connect.ico", connectTip);
    const std::string disconnectTip =
        app.Catalog.CatalogText("String Table", "Disconnect Tooltips", 200);
    iconDisconnected_ =
        tray_->AddIconFromFile(app.ProgramDir + "Icon/Disconnect.ico", disconnectTip);
    (void)tray_->ShowIcon(iconConnected_);
    WatchNotificationArea();
}

void CCorvantileDlg::WatchNotificationArea() {
    const DialogUnits du(font());
    noTrayPanel_ = new QWidget(this);
    noTrayPanel_->setObjectName(QStringLiteral("NoTrayCommands"));
    noTrayPanel_->setGeometry(du.Rect(7, 286, 336, 44));
    auto* column = new QVBoxLayout(noTrayPanel_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* notice = new QLabel(noTrayPanel_);
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    std::string text = theApp.Catalog.CatalogText("String Table", "Msg_NoTray", 300);
    if (text.empty())
        text = "No notification area was found. The commands of Brivanta's tray menu are here.";
    notice->setText(QString::fromStdString(text));
    column->addWidget(notice);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    for (const PopupMenuItem& item : trayMenuResource_.Items) {
        if (item.Separator())
            continue;
        auto* button = new QPushButton(QString::fromStdString(item.Text), noTrayPanel_);
        button->setObjectName(QStringLiteral("Command%1").arg(item.Command));
        const int command = item.Command;
        connect(button, &QPushButton::clicked, this,
                [this, command] { (void)RouteCommand(this, theApp, command); });
        row->addWidget(button);
    }
    noTrayPanel_->hide();

    const auto look = [this] {
        const bool missing = !trayBackend_->HostPresent();
        if (missing && !trayMissing_)
            OfferCommandsWithoutTray();
        else if (!missing && trayMissing_)
            Log(logcat::Shell, "a notification area is there again: the tray icon shows the menu");
        trayMissing_ = missing;
    };
    connect(&trayWatch_, &QTimer::timeout, this, look);
    trayWatch_.start(2000);
    look();
}

void CCorvantileDlg::OfferCommandsWithoutTray() {
    Log(logcat::Shell, "no notification area found: the main dialog offers the tray menu's commands");
    const DialogUnits du(font());
    setFixedSize(du.Size(350, 336));
    noTrayPanel_->show();
    show();
    raise();
    // Where the command buttons sit in the dialog, for whoever presses them from outside (tests).
    noTrayPanel_->layout()->activate();
    for (const QPushButton* button : noTrayPanel_->findChildren<QPushButton*>()) {
        const QRect r(button->mapTo(this, QPoint(0, 0)), button->size());
        LogDebug(logcat::Shell, "command button " + button->objectName().mid(7).toStdString() +
                                    " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) +
                                    " " + std::to_string(r.width()) + "x" +
                                    std::to_string(r.height()));
    }
}

int CCorvantileDlg::BeforeTrayMenu(int code) {
    if (code != 0)
        return 0;
    trayMenu_ = &trayMenuResource_;
    return 1;
}

void CCorvantileDlg::ShowConnectionIcon(bool connected) {
    Log(logcat::Shell, connected ? "camera connected" : "camera disconnected");
    if (tray_)
        (void)tray_->ShowIcon(connected ? iconConnected_ : iconDisconnected_);
}

void CCorvantileDlg::RemoveTrayIcon() {
    if (tray_)
        (void)tray_->ShowIcon(-1);
}

bool CCorvantileDlg::OnSysCommand(int id) {
    if (id < cmd::AboutSystemMenu || id > kSysCommandAboutLast)
        return false;
    CSystemAboutDlg about(theApp.Catalog, windowIcon());
    about.exec();
    return true;
}

void CCorvantileDlg::DoCalibration() {
    Log(logcat::Calibration, "calibration requested");
    // A camera that was never adjusted to the room sees white windows as the pen: the
    // calibration begins with the adjustment.
    if (theApp.CameraHasControls() && !theApp.RoomAdjustedForThisCamera()) {
        Log(logcat::Calibration, "the camera was never adjusted to the room: that comes first");
        (void)theApp.OpenCameraDialog(true);
    }
    if (TrackingSession* session = theApp.Session.get())
        session->Calibration().Run();
}

std::optional<VideoInputDevice> CCorvantileDlg::CaptureDevice() const {
    return graph_ ? graph_->CaptureDevice() : std::nullopt;
}

bool CCorvantileDlg::OnCommand(int id) {
    switch (id) {
    case cmd::Calibration:
        DoCalibration();
        return true;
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

void CCorvantileDlg::ShowEnvironmentCheckFailed() {
    status_->setText(
        QString::fromStdString(theApp.Catalog.CatalogText("CheckEnv Dialog", "NG-Message", 300)));
    show();
    raise();
}

void CCorvantileDlg::closeEvent(QCloseEvent* event) {
    // The Exit command destroys this window itself, later. Leaving from this window asks
    // first, as the tray's Exit does: strokes on the screen go with the program.
    event->ignore();
    theApp.ExitCommand();
}

void CCorvantileDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The camera picture is drawn only while someone can see it.
    if (graph_)
        graph_->SetPreviewActive(true);
}

void CCorvantileDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (graph_)
        graph_->SetPreviewActive(false);
}

void CCorvantileDlg::accept() { QTimer::singleShot(0, this, [this] { close(); }); }

void CCorvantileDlg::reject() { hide(); }

} // namespace brivanta
