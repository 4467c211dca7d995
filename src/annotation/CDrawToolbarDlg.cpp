#include "annotation/CDrawToolbarDlg.h"

#include "calibration/SensorOrientation.h"
#include "calibration/TargetPainter.h"
#include "capture/CGrabberCallback.h"
#include "capture/FrameRing.h"
#include "dialogs/CCheckEnvDlg.h"
#include "dialogs/CProjectionMethodDlg.h"
#include "platform/v4l2/BridgeAccessUvc.h"
#include "platform/Log.h"
#include "shell/CCorvantileApp.h"
#include "shell/CCorvantileDlg.h"
#include "settings/ProfileFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QThread>

namespace brivanta {

CDrawToolbarDlg::CDrawToolbarDlg() : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
    // A window without a title would carry the program's name, which a second start looks
    // for to find the main dialog.
    setWindowTitle(QStringLiteral("Draw Toolbar"));
    keepOnTop_.setObjectName(QStringLiteral("timer809"));
    watch_.setObjectName(QStringLiteral("timer1301"));
    reconnect_.setObjectName(QStringLiteral("timer4369"));
    connect(&keepOnTop_, &QTimer::timeout, this, &CDrawToolbarDlg::OnKeepOnTop);
    connect(&watch_, &QTimer::timeout, this, [this] { watchdog_.OnWatchdogTimer(); });
    connect(&reconnect_, &QTimer::timeout, this, [this] { watchdog_.OnReconnectTimer(); });
}

CDrawToolbarDlg::~CDrawToolbarDlg() {
    if (modes_)
        (void)modes_->Shutdown();
}

bool CDrawToolbarDlg::Create() {
    CCorvantileApp& app = theApp;
    ToolbarModel& model = app.ToolbarState;
    model.SetCurrentPenColor(static_cast<std::uint32_t>(app.Settings.PenColor.get()));
    model.SetCurrentPenWidth(app.Settings.PenWidth);
    model.SetPenTransparent(app.Settings.Transparency != 0);
    model.SetCanvasOpen(false);
    model.SetSelectedMode(TrackingMode::Mouse);
    model.CheckRadio(mode_radio::Mouse);
    LayOutModeButtons();

    ModeHooks hooks;
    hooks.ShowToolbar = [this](bool show) { ShowToolbar(show); };
    hooks.RadioChecked = [this](std::int32_t id) {
        if (QAbstractButton* b = modeButtons_.button(id))
            b->setChecked(true);
    };
    hooks.RepaintDesktop = [] { theApp.Platform.Screen->RepaintAll(); };
    hooks.ReloadDrawSensitivity = [] {
        const ProfileFile file(theApp.SettingsPath);
        theApp.Settings.DrawSensitivity = file.GetInt(kSettingsSection, "Draw Sensitivity", 10);
    };
    hooks.PostToUiThread = [this](std::function<void()> work) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    };
    CCorvantileDlg* dialog = app.MainDialog.data();
    modes_ = std::make_unique<ModeController>(app.Flags, model, dialog->HandlerState, app.Settings,
                                              CGrabberCallback::Instance(), std::move(hooks));
    CreateCalibration();
    FrameHandlers handlers;
    if (MouseEmulator* mouse = dialog->Mouse())
        handlers.Mouse = [mouse] { return mouse->MouseFrame(); };
    handlers.Calibration = [procedure = procedure_.get()] { procedure->WorkerFrame(); };
    modes_->SetHandlers(std::move(handlers));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::geometryChanged, this, &CDrawToolbarDlg::OnDisplayChange);

    modes_->StartMouseMode();
    FrameRing::Instance().CreateSemaphores();
    RunEnvironmentCheck();

    WriteCameraOrientation();
    if (!app.Flags->CalibrationDone.load())
        watchdog_.Start();
    dialog->ShowConnectionIcon(true);
    return true;
}

void CDrawToolbarDlg::CreateCalibration() {
    CCorvantileApp& app = theApp;
    ProcedureHooks hooks;
    UseGrabberFrames(hooks, CGrabberCallback::Instance());
    // The targets are painted from the calibration worker, straight onto the screen.
    hooks.DrawTargets = [](std::span<const TargetShape> shapes) {
        PaintTargets(*theApp.Platform.Screen, shapes);
    };
    hooks.Beep = [] {
        QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
    };
    hooks.RepaintDesktop = [] { theApp.Platform.Screen->RepaintAll(); };
    hooks.TurnedPicture = [this] { command_->RunFromWorker(); };
    procedure_ = std::make_unique<CalibrationProcedure>(app.Calibration, app.Settings, *app.Flags,
                                                        std::move(hooks));

    CalibrationCommandHooks commandHooks;
    commandHooks.StartWorker = [this] { modes_->StartCalibration(); };
    commandHooks.RepaintDesktop = [] { theApp.Platform.Screen->RepaintAll(); };
    commandHooks.ClearPenDown = [] {
        if (theApp.MainDialog)
            theApp.MainDialog->HandlerState.StrokeActive = false;
    };
    commandHooks.PostToUiThread = [this](std::function<void()> work) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    };
    command_ = std::make_unique<CalibrationCommand>(*procedure_, *app.Flags, app.Settings,
                                                    app.Catalog, app.SettingsPath,
                                                    std::move(commandHooks));
}

void CDrawToolbarDlg::AttachProjectionDialog(CProjectionMethodDlg* dialog) {
    command_->SetPort(dialog);
    if (dialog)
        dialog->SetCommand(command_.get());
}

void CDrawToolbarDlg::OnDisplayChange() {
    CCorvantileApp& app = theApp;
    if (!procedure_ || !app.MainDialog)
        return;
    DisplayChangeHooks hooks;
    hooks.ScreenSize = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize size = screen ? screen->geometry().size() : QSize();
        theApp.ScreenWidth = size.width();
        theApp.ScreenHeight = size.height();
        return PixelPoint{size.width(), size.height()};
    };
    hooks.RelayoutToolbar = [this] {
        if (isVisible())
            Dock();
    };
    hooks.RestartSelectedMode = [this] { modes_->SelectMode(kSelectedModeId); };
    hooks.FrameDispatch = &modes_->FrameDispatchMutex();
    (void)procedure_->HandleDisplayChange(app.MainDialog->HandlerState, hooks);
}

void CDrawToolbarDlg::RunEnvironmentCheck() {
    CCorvantileApp& app = theApp;
    ShowToolbar(false);
    app.Flags->EnvironmentCheckActive.store(true);
    CCheckEnvDlg check(app.Catalog);
    if (check.exec() == 0) {
        // Light in view: the pen stays without effect until the program ends.
        Log(logcat::Capture, "the camera sees bright light: tracking is off");
        app.ModalActive.store(true);
        if (app.MainDialog)
            app.MainDialog->show();
        return;
    }
    if (app.Settings.OperationMode == 0) {
        ShowToolbar(true);
        keepOnTop_.start(100);
    } else if (app.Settings.OperationMode == 1) {
        ShowToolbar(false);
    }
    app.Flags->EnvironmentCheckActive.store(false);
}

void CDrawToolbarDlg::LayOutModeButtons() {
    // The mode radios; the pen colour, width and screen buttons come with the annotation.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    const struct {
        std::int32_t id;
        const char* text;
    } radios[] = {{mode_radio::Mouse, "Mouse"}, {mode_radio::Pen, "Pen"}, {mode_radio::Eraser, "Eraser"}};
    for (const auto& r : radios) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromLatin1(r.text));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(64);
        column->addWidget(button);
        modeButtons_.addButton(button, r.id);
    }
    modeButtons_.setExclusive(true);
    modeButtons_.button(mode_radio::Mouse)->setChecked(true);
    connect(&modeButtons_, &QButtonGroup::idClicked, this, [this](int id) {
        theApp.ToolbarState.CheckRadio(id);
        if (id == mode_radio::Mouse)
            modes_->StartMouseMode();
        else if (id == mode_radio::Pen)
            modes_->StartPenMode();
        else
            modes_->StartEraserMode();
    });
    setFixedSize(sizeHint());
}

void CDrawToolbarDlg::Dock() {
    // At the chosen side of the work area, vertically centred.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = frameGeometry().size();
    const int x = theApp.Settings.Side == 0 ? area.left() : area.right() + 1 - size.width();
    move(x, area.top() + (area.height() - size.height()) / 2);
}

void CDrawToolbarDlg::ShowToolbar(bool show) {
    theApp.ToolbarState.SetVisible(show);
    if (show && !isVisible())
        Dock();
    setVisible(show);
    if (show) {
        const QRect r = frameGeometry();
        theApp.ToolbarState.SetToolbarRect({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
    }
}

bool CDrawToolbarDlg::OnCommand(int) { return false; }

void CDrawToolbarDlg::OutsideGesture(int zone) {
    Log(logcat::Annotation, "edge gesture in zone " + std::to_string(zone));
}

void CDrawToolbarDlg::OnKeepOnTop() {
    if (!theApp.ModalActive.load() && isVisible())
        raise();
}

bool CDrawToolbarDlg::TakeFrameSeen() {
    CGrabberCallback& grabber = CGrabberCallback::Instance();
    const bool seen = grabber.FrameSeen();
    grabber.ClearFrameSeen();
    return seen;
}

bool CDrawToolbarDlg::RebuildCaptureGraph() {
    return theApp.MainDialog && theApp.MainDialog->BuildCaptureGraph(false) == 0;
}

void CDrawToolbarDlg::StartTimer(Timer timer, std::chrono::milliseconds period) {
    (timer == Timer::Watchdog ? watch_ : reconnect_).start(period);
}

void CDrawToolbarDlg::StopTimer(Timer timer) {
    (timer == Timer::Watchdog ? watch_ : reconnect_).stop();
}

void CDrawToolbarDlg::ShowConnected(bool connected) {
    if (theApp.MainDialog)
        theApp.MainDialog->ShowConnectionIcon(connected);
}

void CDrawToolbarDlg::Wait(std::chrono::milliseconds time) {
    QThread::msleep(static_cast<unsigned long>(time.count()));
}

void CDrawToolbarDlg::WriteCameraOrientation() {
    // The capture may have chosen another camera since the last write: ask that one.
    bridge_ = OpenCameraBridge(theApp.MainDialog ? theApp.MainDialog->CaptureDevice()
                                                 : std::optional<VideoInputDevice>());
    if (command_)
        command_->SetBridge(bridge_.get());
    if (!WriteSensorOrientation(*bridge_, theApp.Settings.Flip))
        Log(logcat::Calibration, "the camera's picture orientation could not be written");
}

void CDrawToolbarDlg::SetCameraConnected(bool connected) { theApp.CameraConnected.store(connected); }

std::int32_t CDrawToolbarDlg::OperationMode() const { return theApp.Settings.OperationMode; }

void CDrawToolbarDlg::KillTimers() {
    keepOnTop_.stop();
    watch_.stop();
    reconnect_.stop();
}

void CDrawToolbarDlg::StartReconnectTimer(int milliseconds) {
    watchdog_.RequestRebuild(std::chrono::milliseconds(milliseconds));
}

PenSettings CDrawToolbarDlg::CurrentPenSettings(const PenSettings& fallback) const {
    const ToolbarModel& model = theApp.ToolbarState;
    PenSettings pen = fallback;
    pen.PenColor = static_cast<std::int32_t>(model.CurrentPenColor());
    pen.PenWidth = model.CurrentPenWidth();
    pen.Transparency = model.PenTransparent();
    return pen;
}

bool CDrawToolbarDlg::ShutdownWorkers() { return !modes_ || modes_->Shutdown(); }

void CDrawToolbarDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
    theApp.ExitWithoutAsking.store(true);
    theApp.ExitCommand();
}

} // namespace brivanta
