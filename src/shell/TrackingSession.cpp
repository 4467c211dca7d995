// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/TrackingSession.h"

#include "annotation/CDrawToolbarDlg.h"
#include "annotation/ToolbarIds.h"
#include "calibration/SensorOrientation.h"
#include "calibration/TargetPainter.h"
#include "capture/CGrabberCallback.h"
#include "capture/FrameRing.h"
#include "dialogs/CCheckEnvDlg.h"
#include "dialogs/CProjectionMethodDlg.h"
#include "platform/Log.h"
#include "platform/v4l2/BridgeAccessUvc.h"
#include "settings/ProfileFile.h"
#include "tracking/MouseEmulator.h"
#include "annotation/CBoardFiles.h"
#include "annotation/CScreenCommands.h"
#include "shell/CCorvantileApp.h"
#include "shell/CCorvantileDlg.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QGuiApplication>
#include <QScreen>

namespace brivanta {

TrackingSession::TrackingSession(CDrawToolbarDlg& toolbar) : toolbar_(&toolbar) {
    watch_.setObjectName(QStringLiteral("timer1301"));
    reconnect_.setObjectName(QStringLiteral("timer4369"));
    // The timers only pass their timeouts on; the watchdog decides what follows, and StartTimer
    // and StopTimer are its way back to them.
    connect(&watch_, &QTimer::timeout, this, [this] { watchdog_.OnWatchdogTimer(); });
    connect(&reconnect_, &QTimer::timeout, this, [this] { watchdog_.OnReconnectTimer(); });
    startPoll_.setObjectName(QStringLiteral("timerStartPoll"));
    settle_.setObjectName(QStringLiteral("timerSettle"));
    connect(&startPoll_, &QTimer::timeout, this, [this] { watchdog_.OnStartPollTimer(); });
    connect(&settle_, &QTimer::timeout, this, [this] { watchdog_.OnSettleTimer(); });
}

TrackingSession::~TrackingSession() {
    // The body runs before the members are destroyed, so the modes shut down while the calibration
    // procedure their handler points to still exists. modes_ is null when Start has not run.
    if (modes_)
        (void)modes_->Shutdown();
}

bool TrackingSession::Start() {
    CCorvantileApp& app = theApp;
    ToolbarModel& model = app.ToolbarState;

    ModeHooks hooks;
    hooks.ShowToolbar = [this](bool show) { ShowToolbarWindow(show); };
    hooks.RadioChecked = [this](std::int32_t id) {
        if (toolbar_)
            toolbar_->ShowCheckedRadio(id);
    };
    hooks.EnableDrawingButtons = [this](bool on) {
        if (toolbar_)
            toolbar_->EnableDrawingButtons(on);
    };
    hooks.RepaintDesktop = [] { theApp.Platform.Screen->RepaintAll(); };
    // The canvas follows the mode starts ("Pen Button Mode" 1): they set CanvasOpen first.
    hooks.StartCanvas = [] {
        if (theApp.Screens)
            theApp.Screens->SwitchCanvas();
    };
    hooks.EndCanvas = hooks.StartCanvas;
    hooks.ShowTaskbar = [] {
        if (theApp.Screens)
            theApp.Screens->ShowDocks();
    };
    hooks.ReloadDrawSensitivity = [] {
        const ProfileFile file(theApp.SettingsPath);
        theApp.Settings.DrawSensitivity = file.GetInt(kSettingsSection, "Draw Sensitivity", 10);
    };
    hooks.PostToUiThread = [this](std::function<void()> work) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    };
    CCorvantileDlg* dialog = app.MainDialog.data();
    InkSession* ink = dialog->Ink();
    if (ink)
        hooks.ClearStrokeState = [ink] { ink->ClearStrokeState(); };
    modes_ = std::make_unique<ModeController>(app.Flags, model, dialog->HandlerState, app.Settings,
                                              CGrabberCallback::Instance(), std::move(hooks));
    CreateCalibration();
    FrameHandlers handlers;
    if (MouseEmulator* mouse = dialog->Mouse()) {
        handlers.Mouse = [mouse] { return mouse->MouseFrame(); };
        // Switching modes with the pen pressed on the toolbar would leave the button down.
        handlers.MouseEnded = [mouse] { (void)mouse->ReleaseHeldButton(); };
    }
    handlers.Calibration = [procedure = procedure_.get()] { procedure->WorkerFrame(); };
    if (ink) {
        handlers.Pen = [ink] { return ink->PenFrame(); };
        handlers.Eraser = [ink] { return ink->EraserFrame(); };
    }
    modes_->SetHandlers(std::move(handlers));
    // Any monitor may be the one of the setting "Monitor": follow them all, and monitors that
    // come, go or become the primary one.
    const auto follow = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &TrackingSession::OnDisplayChange);
    };
    for (QScreen* screen : QGuiApplication::screens())
        follow(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, follow](QScreen* screen) {
        follow(screen);
        OnDisplayChange();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { OnDisplayChange(); });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] { OnDisplayChange(); });

    if (toolbar_) {
        // The stroke store and the screen commands plug into the remaining hooks.
        ToolbarHooks buttons;
        buttons.StartMouseMode = [this] { modes_->StartMouseMode(); };
        buttons.StartPenMode = [this] { modes_->StartPenMode(); };
        buttons.StartEraserMode = [this] { modes_->StartEraserMode(); };
        buttons.SelectMode = [this](TrackingMode mode) {
            (void)modes_->SelectMode(static_cast<std::int32_t>(mode));
        };
        if (ink) {
            StrokeStore& strokes = ink->Strokes();
            buttons.ClearPending = [&strokes] { return strokes.ClearPending(); };
            buttons.CanvasListActive = [&strokes] {
                return strokes.ActiveList() == StrokeListId::Canvas;
            };
            buttons.RedrawableStrokesExist = [&strokes] {
                return strokes.RedrawableListExists();
            };
            buttons.RedrawStrokes = [ink](bool canvasList) {
                (void)ink->RedrawStrokes(canvasList ? StrokeListId::Canvas : StrokeListId::Desktop);
            };
            buttons.SetReshowAfterRedraw = [ink](bool on) {
                ink->Redraw().SetReshowToolbarAfterRedraw(on);
            };
            buttons.Undo = [ink] { (void)ink->UndoInk(); };
            buttons.Redo = [ink] { (void)ink->RedoInk(); };
            buttons.CanUndo = [ink] { return ink->CanUndoInk(); };
            buttons.CanRedo = [ink] { return ink->CanRedoInk(); };
        }
        buttons.ScreenCommand = [](int id) { return theApp.Screens && theApp.Screens->OnCommand(id); };
        buttons.BoardCommand = [](int id) { return theApp.Boards && theApp.Boards->OnCommand(id); };
        // Closing the toolbar is the tray's Exit, with its question.
        buttons.CloseRequested = [] { theApp.ExitCommand(); };
        toolbar_->SetHooks(std::move(buttons));
        if (ink)
            qApp->installEventFilter(this);
        if (ink)
            ink->SetEnableRedrawButton([toolbar = toolbar_](bool on) {
                if (toolbar)
                    if (QAbstractButton* redraw = toolbar->Button(toolbar_id::RedrawScreen))
                        redraw->setEnabled(on);
            });
    }

    // The check owns the frames from the mouse worker's first one on: a pen lit at start must
    // not move the pointer before the check has begun.
    app.Flags->EnvironmentCheckActive.store(true);
    modes_->StartMouseMode();
    FrameRing::Instance().CreateSemaphores();
    RunEnvironmentCheck();

    WriteCameraOrientation();
    if (!app.Flags->CalibrationDone.load())
        watchdog_.Start();
    dialog->ShowConnectionIcon(true);
    return true;
}

bool TrackingSession::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    // A text field, a spin box or a combo box's editor undoes its own typing.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
                  qobject_cast<const QPlainTextEdit*>(focus) ||
                  qobject_cast<const QAbstractSpinBox*>(focus)))
        return QObject::eventFilter(watched, event);
    // The key's letter as the keyboard layout gives it.
    const int code = key->key();
    const char letter = code == Qt::Key_Z ? 'Z' : code == Qt::Key_Y ? 'Y' : '\0';
    const Qt::KeyboardModifiers mods = key->modifiers();
    const InkKeyCommand command =
        InkKeyOf(letter, mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::ShiftModifier),
                 mods.testFlag(Qt::AltModifier) || mods.testFlag(Qt::MetaModifier));
    InkSession* ink = theApp.MainDialog ? theApp.MainDialog->Ink() : nullptr;
    if (command == InkKeyCommand::None || !ink)
        return QObject::eventFilter(watched, event);
    if (!(command == InkKeyCommand::Undo ? ink->UndoInk() : ink->RedoInk()))
        Log(logcat::Annotation, command == InkKeyCommand::Undo ? "Ctrl+Z: nothing to undo"
                                                                : "redo key: nothing to redo");
    else
        Log(logcat::Annotation, command == InkKeyCommand::Undo ? "Ctrl+Z: undone" : "redo key: done again");
    if (toolbar_)
        toolbar_->UpdateUndoButtons();
    return true;
}

void TrackingSession::CreateCalibration() {
    CCorvantileApp& app = theApp;
    ProcedureHooks hooks;
    UseGrabberFrames(hooks, CGrabberCallback::Instance());
    // The targets are painted from the calibration worker. An overlay over every window
    // keeps them on top; drawn on the screen itself, a panel that repaints itself (a clock,
    // IceWM's taskbar) would paint over them: they get windows of their own then.
    targets_ = OpenTargetLayer();
    if (targets_) {
        // A stopped run (a notice over it, a new run) leaves its targets shown no longer.
        connect(&staleTargets_, &QTimer::timeout, this,
                [this] { targets_->ClearOlderThan(std::chrono::milliseconds(150)); });
        staleTargets_.start(50);
    }
    hooks.DrawTargets = [this](std::span<const TargetShape> shapes) {
        ScreenSurface& screen = *theApp.Platform.Screen;
        if (!targets_ || screen.KeepsDrawingApart()) {
            if (targets_)
                targets_->Clear(); // the surface changed during the run
            PaintTargets(screen, shapes);
            return;
        }
        PaintTargets(*targets_, theApp.Platform.Monitor ? theApp.Platform.Monitor->AreaOr({}) : ScreenArea{},
                     shapes);
    };
    hooks.Beep = [] {
        QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
    };
    hooks.RepaintDesktop = [this] {
        if (targets_)
            targets_->Clear();
        theApp.Platform.Screen->RepaintAll();
    };
    hooks.TurnedPicture = [this] { command_->RunFromWorker(); };
    hooks.PostToUiThread = [this](std::function<void()> work) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    };
    hooks.ReloadSettingsStore = [] { theApp.LoadSettings(); };
    procedure_ = std::make_unique<CalibrationProcedure>(app.Calibration, app.Settings, *app.Flags,
                                                        std::move(hooks));

    CalibrationCommandHooks commandHooks;
    commandHooks.StartWorker = [this] { modes_->StartCalibration(); };
    commandHooks.RepaintDesktop = [this] {
        if (targets_)
            targets_->Clear();
        theApp.Platform.Screen->RepaintAll();
    };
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

// Ties the dialog and the command to each other. Null detaches: the command's port is cleared and
// no dialog is touched. command_ is made in Start, so this may be called only after that.
void TrackingSession::AttachProjectionDialog(CProjectionMethodDlg* dialog) {
    command_->SetPort(dialog);
    if (dialog)
        dialog->SetCommand(command_.get());
}

void TrackingSession::OnDisplayChange() {
    CCorvantileApp& app = theApp;
    // Display signals can arrive when calibration has not been created or the main dialog is gone;
    // there is nothing to adjust then.
    if (!procedure_ || !app.MainDialog)
        return;
    // The hooks only say how each step is done; HandleDisplayChange decides which of them to use.
    DisplayChangeHooks hooks;
    hooks.ScreenSize = [] {
        // The monitor first: its place and size may have changed, or it may have gone.
        (void)SelectMonitor(theApp.Platform.Monitors.get(), *theApp.Platform.Monitor,
                            theApp.Settings.Monitor);
        // X pixels, as the injector, the surface and the targets use them.
        const ScreenArea bounds = theApp.Platform.Screen->Bounds();
        // The stored size and the returned point come from the same bounds, so the application and
        // the calibration work with one size.
        theApp.ScreenWidth = bounds.Width();
        theApp.ScreenHeight = bounds.Height();
        return PixelPoint{bounds.Width(), bounds.Height()};
    };
    hooks.RelayoutToolbar = [this] {
        if (toolbar_)
            toolbar_->Relayout();
    };
    hooks.RestartSelectedMode = [this] { modes_->SelectMode(kSelectedModeId); };
    (void)procedure_->HandleDisplayChange(app.MainDialog->HandlerState, hooks);
}

void TrackingSession::RunEnvironmentCheck() {
    CCorvantileApp& app = theApp;
    ShowToolbarWindow(false);
    app.Flags->EnvironmentCheckActive.store(true);
    CCheckEnvDlg check(app.Catalog);
    if (check.exec() == 0) {
        // Light in view: the pen stays without effect until the program ends.
        Log(logcat::Capture, "the camera sees bright light: tracking is off");
        // A camera whose exposure can be set may just see the room too brightly: offer to
        // adjust it, and check again once that is done.
        if (app.CameraHasControls()) {
            std::string question = ExpandLineBreaks(app.Catalog.CatalogText("String Table", "Msg_AdjustRoom", 400));
            if (question.empty())
                question = "The camera sees light where the pen is not. Adjust the camera to the "
                           "room now? (Turn the pen off first.)";
            if (app.Platform.Boxes->Show(question, "Brivanta", MessageButtons::YesNo) ==
                    MessageResult::Yes &&
                app.OpenCameraDialog(true) == RoomExposure::Outcome::Done) {
                RunEnvironmentCheck();
                return;
            }
        }
        app.ModalActive.store(true);
        if (app.MainDialog)
            app.MainDialog->ShowEnvironmentCheckFailed();
        return;
    }
    if (app.Settings.OperationMode == 0) {
        ShowToolbarWindow(true);
        if (toolbar_)
            toolbar_->StartKeepOnTop();
    } else if (app.Settings.OperationMode == 1) {
        ShowToolbarWindow(false);
        app.ToolbarState.SetHiddenByMode(true);
    }
    app.Flags->EnvironmentCheckActive.store(false);
}

void TrackingSession::ShowToolbarWindow(bool show) {
    if (toolbar_)
        toolbar_->ShowToolbar(show);
}

// Reads the grabber's mark and clears it, so a later true means that another frame has come since.
bool TrackingSession::TakeFrameSeen() {
    CGrabberCallback& grabber = CGrabberCallback::Instance();
    const bool seen = grabber.FrameSeen();
    grabber.ClearFrameSeen();
    return seen;
}

namespace {

// Any status other than Ok and Pending counts as failed, so a further error code needs no case
// here.
WatchdogPort::Rebuild AsRebuild(std::int32_t status) {
    switch (status) {
    case capture_status::Ok:
        return WatchdogPort::Rebuild::Running;
    case capture_status::Pending:
        return WatchdogPort::Rebuild::Pending;
    default:
        return WatchdogPort::Rebuild::Failed;
    }
}

// Null when the main dialog is gone or has no capture graph; the callers turn that into Failed or
// do nothing.
CaptureGraph* Capture() {
    return theApp.MainDialog ? theApp.MainDialog->Capture() : nullptr;
}

} // namespace

// The watchdog's rebuilds run on this thread and never wait for the camera: a source that
// does not open (a FIFO without writer, a network camera that does not answer) would freeze
// the toolbar, the tray and the dialogs for the whole start limit at every retry.
WatchdogPort::Rebuild TrackingSession::RebuildCaptureGraph() {
    // Only begins the build. A Pending answer is followed up through PollCaptureGraph, which
    // reports Running or Failed once the outcome is known.
    CaptureGraph* graph = Capture();
    return graph ? AsRebuild(graph->BeginCaptureGraph(false)) : Rebuild::Failed;
}

WatchdogPort::Rebuild TrackingSession::PollCaptureGraph() {
    CaptureGraph* graph = Capture();
    // A graph that has disappeared during a pending build gives Failed, so the polling can end.
    return graph ? AsRebuild(graph->PollCaptureGraph()) : Rebuild::Failed;
}

void TrackingSession::CancelCaptureGraph() {
    if (CaptureGraph* graph = Capture())
        graph->CancelPendingBuild();
}

QTimer& TrackingSession::TimerOf(Timer timer) {
    switch (timer) {
    case Timer::Watchdog:
        return watch_;
    case Timer::Reconnect:
        return reconnect_;
    case Timer::StartPoll:
        return startPoll_;
    case Timer::Settle:
        break;
    }
    // Settle reaches this return through its break, which gives the function a result on every
    // path.
    return settle_;
}

void TrackingSession::StartTimer(Timer timer, std::chrono::milliseconds period) {
    // Starting a QTimer that is already running restarts it, so the new period counts from now.
    TimerOf(timer).start(period);
}

void TrackingSession::StopTimer(Timer timer) { TimerOf(timer).stop(); }

void TrackingSession::ShowConnected(bool connected) {
    if (theApp.MainDialog)
        theApp.MainDialog->ShowConnectionIcon(connected);
}

void TrackingSession::ShowToolbar(bool show) { ShowToolbarWindow(show); }

void TrackingSession::WriteCameraOrientation() {
    // The capture may have chosen another camera since the last write: ask that one.
    const std::optional<VideoInputDevice> device =
        theApp.MainDialog ? theApp.MainDialog->CaptureDevice() : std::nullopt;
    // The assignment destroys the previous bridge, to which command_ may still point. The new
    // pointer therefore has to be handed over right after it.
    bridge_ = OpenCameraBridge(device);
    if (command_)
        command_->SetBridge(bridge_.get());
    // A "Camera Pipeline" source has no camera behind it to write to (the bridge's debug line
    // says so): only a camera that refused is worth a warning.
    if (!WriteSensorOrientation(*bridge_, theApp.Settings.Flip))
        (device ? Log : LogDebug)(logcat::Calibration,
                                  "the camera's picture orientation could not be written");
}

void TrackingSession::SetCameraConnected(bool connected) {
    theApp.CameraConnected.store(connected);
}

void TrackingSession::ReleaseHeldButton() {
    MouseEmulator* mouse = theApp.MainDialog ? theApp.MainDialog->Mouse() : nullptr;
    if (mouse && mouse->ReleaseHeldButton())
        Log(logcat::Shell, "the camera went while the pen held the left button: let go of it");
}

std::int32_t TrackingSession::OperationMode() const { return theApp.Settings.OperationMode; }

bool TrackingSession::CanvasOpen() const { return theApp.ToolbarState.CanvasOpen(); }

// Goes through the watchdog rather than stopping the four timers here, because the watchdog
// decides when they run.
void TrackingSession::KillTimers() { watchdog_.Stop(); }

void TrackingSession::StartReconnectTimer(int milliseconds) {
    // Starts no timer itself: the delay goes to the watchdog as a request for a rebuild.
    watchdog_.RequestRebuild(std::chrono::milliseconds(milliseconds));
}

// True when Start has not run and there is nothing to stop, otherwise the controller's answer.
// modes_ is kept, so the destructor calls Shutdown once more.
bool TrackingSession::ShutdownWorkers() { return !modes_ || modes_->Shutdown(); }

} // namespace brivanta
