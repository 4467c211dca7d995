// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CCorvantileApp.h"

#include "annotation/CDrawToolbarDlg.h"
#include "annotation/CBoardFiles.h"
#include "annotation/CScreenCommands.h"
#include "annotation/InkSession.h"
#include "annotation/ToolbarIds.h"
#include "capture/CGrabberCallback.h"
#include "dialogs/CAboutDlg.h"
#include "dialogs/CCameraDlg.h"
#include "dialogs/CDistanceDlg.h"
#include "dialogs/CMouseModeDlg.h"
#include "dialogs/CProjectionMethodDlg.h"
#include "platform/LockHolder.h"
#include "platform/Log.h"
#include "platform/ProgramDir.h"
#include "platform/qt/MonitorScreen.h"
#include "platform/qt/IconFile.h"
#include "platform/qt/ScreenSurfaceSwitch.h"
#include "shell/CCorvantileDlg.h"
#include "shell/CPresenterKeys.h"
#include "shell/CRemoteControl.h"
#include "shell/CommandIds.h"
#include "shell/RemoteClient.h"
#include "shell/TrackingSession.h"
#include "tracking/MouseEmulator.h"
#include "settings/ProfileFile.h"
#include "settings/Registry.h"
#include "settings/SettingsFileChoice.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace brivanta {

CCorvantileApp theApp;

CCorvantileApp::CCorvantileApp()
    : ignoredCommands_(logcat::Shell, std::chrono::seconds(2), 1, [this](std::chrono::milliseconds delay) {
          QTimer::singleShot(delay, qApp, [this] { ignoredCommands_.Flush(); });
      }) {}
CCorvantileApp::~CCorvantileApp() = default;

namespace {

// The class part of WM_CLASS that the toolkit gives this program's windows on X: the
// application name, which main() sets, so that it is the same whichever name started us.
std::string WindowClassName() { return QCoreApplication::applicationName().toStdString(); }

bool IsQuitSwitch(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) {
        if (!line.empty())
            line.push_back(' ');
        line += a;
    }
    std::transform(line.begin(), line.end(), line.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return line == "/q";
}

/// Holds message boxes back until start-up is done, so that no box stops the start with the
/// tray icon and the workers not yet there.
class DeferredMessageBoxes final : public MessageBoxes {
public:
    MessageResult Show(std::string_view text, std::string_view caption,
                       MessageButtons buttons) override {
        held_.push_back({std::string(text), std::string(caption), buttons});
        return MessageResult::Ok;
    }
    /// Shows the held boxes on `boxes` once the event loop runs.
    void ShowLater(MessageBoxes& boxes) {
        for (auto& box : held_)
            QTimer::singleShot(0, qApp, [&boxes, box] { boxes.Show(box.Text, box.Caption, box.Buttons); });
        held_.clear();
    }

private:
    struct Held {
        std::string Text;
        std::string Caption;
        MessageButtons Buttons;
    };
    std::vector<Held> held_;
};

/// Adds a note under the text of the first box shown through it, so that one box says both.
class NoteOnFirstBox final : public MessageBoxes {
public:
    NoteOnFirstBox(MessageBoxes& boxes, std::string note) : boxes_(boxes), note_(std::move(note)) {}
    MessageResult Show(std::string_view text, std::string_view caption,
                       MessageButtons buttons) override {
        if (note_.empty())
            return boxes_.Show(text, caption, buttons);
        const std::string joined = std::string(text) + "\n\n" + note_;
        note_.clear();
        return boxes_.Show(joined, caption, buttons);
    }
    /// The note when no box has taken it.
    const std::string& Unsaid() const { return note_; }

private:
    MessageBoxes& boxes_;
    std::string note_;
};

/// Qt's own texts (the standard buttons Yes, No, OK, Cancel) in the user's message language,
/// the one the language file was chosen for.
void LoadToolkitTranslations() {
    static QTranslator translator;
    QLocale locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            locale = QLocale(QString::fromLocal8Bit(value).section(QLatin1Char('.'), 0, 0));
            break;
        }
    }
    if (translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);
    else
        LogDebug(logcat::Shell, "no toolkit translation for " + locale.name().toStdString());
}

// What the screen commands ask of the toolbar window, the mode operations and the stroke
// store of the running program.
ScreenCommandHooks ScreenCommandHooksFor(QWidget* toolbar) {
    ScreenCommandHooks h;
    QPointer<QWidget> window(toolbar);
    h.Toolbar = [window] { return window.data(); };
    h.ShowToolbar = [](bool show) {
        if (theApp.Toolbar)
            theApp.Toolbar->ShowToolbar(show);
    };
    h.SelectMode = [](std::int32_t id) {
        if (theApp.Session)
            (void)theApp.Session->Modes().SelectMode(id);
    };
    h.EnableRedrawButton = [window](bool on) {
        if (auto* dialog = qobject_cast<CDrawToolbarDlg*>(window.data()))
            if (QAbstractButton* redraw = dialog->Button(toolbar_id::RedrawScreen))
                redraw->setEnabled(on);
    };
    // The stroke store and its redraw live in the main dialog's ink.
    const auto ink = []() -> InkSession* { return theApp.MainDialog ? theApp.MainDialog->Ink() : nullptr; };
    if (ink()) {
        h.ClearPending = [ink] { return ink() && ink()->Strokes().ClearPending(); };
        h.SetClearPending = [ink](bool on) {
            if (InkSession* i = ink())
                i->Strokes().SetClearPending(on);
        };
        h.SetReshowAfterRedraw = [ink](bool on) {
            if (InkSession* i = ink())
                i->Redraw().SetReshowToolbarAfterRedraw(on);
        };
        h.RedrawStrokes = [ink](StrokeListKind list) {
            if (InkSession* i = ink())
                (void)i->RedrawStrokes(list == StrokeListKind::Canvas ? StrokeListId::Canvas
                                                                      : StrokeListId::Desktop);
        };
        h.FreeCanvasList = [ink] {
            if (InkSession* i = ink())
                i->Strokes().FreeStrokeList(StrokeListId::Canvas);
        };
        h.DesktopListExists = [ink] { return ink() && ink()->Strokes().ListExists(StrokeListId::Desktop); };
        h.CanvasActiveChanged = [ink](bool on) {
            if (InkSession* i = ink())
                i->SetCanvasActive(on);
        };
        h.Strokes = [ink]() -> StrokeStore* {
            InkSession* i = ink();
            return i ? &i->Strokes() : nullptr;
        };
    }
    return h;
}

PlatformChoiceSettings ReadPlatformChoice(const std::string& settingsPath) {
    StartSettings start = ReadStartSettings(settingsPath);
    return {std::move(start.DisplayServer), std::move(start.Monitor), std::move(start.PointerRestoreToken),
            [settingsPath](const std::string& token) { (void)SavePointerRestoreToken(settingsPath, token); }};
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

bool CCorvantileApp::InitInstance(const std::vector<std::string>& args) {
    // Automation (OLE) registration has no counterpart on this desktop and is not built.
    if (HandleRemoteVerbs(args))
        return false;
    ProgramDir = ProgramDirectory();
    if (ProgramDir.empty()) {
        Log(logcat::Shell, "cannot find the program directory");
        return false;
    }
    const SettingsFileChoice settings = LocateSettingsFile(ProgramDir);
    SettingsPath = settings.Path;
    Log(logcat::Shell, "settings file " + SettingsPath + " (" + settings.Reason + ")");
    // The display server decides every platform piece, so its setting (and the output that
    // the Wayland surface goes on) is read before anything else.
    Platform = LoadDesktopPlatform(ReadPlatformChoice(SettingsPath));
    if (!Platform.Windows || !Platform.Receiver || !Platform.Screen) {
        Log(logcat::Shell, "cannot open the X display");
        return false;
    }
    DeferredMessageBoxes heldBoxes;
    SelectLanguage(Catalog, ProgramDir, UserDefaultLangId(), heldBoxes);
    LoadToolkitTranslations();

    // The X server's pixels: with a scale factor the toolkit's screen geometry is smaller.
    const ScreenArea bounds = Platform.Screen->Bounds();
    ScreenWidth = bounds.Width();
    ScreenHeight = bounds.Height();

    QuitRequest = IsQuitSwitch(args);
    IniPresent = FileExists(SettingsPath);
    // "/q" needs the catalog and the windows of the running instance, nothing else: it is
    // answered before the libraries and the settings, however large the settings file is.
    if (QuitRequest) {
        HandOverToRunningInstance();
        return false;
    }

    // The binding starts from a clean state of the application's flags.
    CameraConnected.store(false);
    ModalActive.store(false);
    ExitWithoutAsking.store(false);
    // Settings that can be kept nowhere are said once: with the first message of the start
    // (without a settings file, the libraries are looked for elsewhere and may be missing
    // for that very reason), or else once the program runs.
    if (!settings.Problem.empty())
        Log(logcat::Shell, settings.Problem);
    NoteOnFirstBox bindingBoxes(*Platform.Boxes, settings.Problem);
    if (!Libraries.BindSharedLibraries(ProgramDir, IniPresent, bindingBoxes))
        return false;
    if (!bindingBoxes.Unsaid().empty())
        heldBoxes.Show(bindingBoxes.Unsaid(), "Brivanta", MessageButtons::Ok);
    // Writes that a crash or kill cut short leave their temporary files beside the file.
    RemoveStaleTemporaryFiles(SettingsPath);
    if (const std::string user = RegistryFilePath(RegistryRoot::CurrentUser); !user.empty())
        RemoveStaleTemporaryFiles(user);
    LoadSettings();
    PlaceDialogsOn(Platform.Monitor);
    // Now the monitor of the setting "Monitor": its size is the screen size from here on.
    ScreenWidth = Platform.Screen->Bounds().Width();
    ScreenHeight = Platform.Screen->Bounds().Height();
    Libraries.BindDrawingLibrary(ProgramDir, Settings.DrawLineSmoothEnable, *Platform.Boxes);

    if (HandOverToRunningInstance())
        return false;

    // Another program may send only what a second start sends: the Exit command of "/q".
    // Every other command travels inside this process (menus, dialogs), never through the
    // X server, where any client could send it. An Exit that comes while the start is not
    // done (a start-up message box is open) is carried out once the start is over.
    Platform.Receiver->Subscribe(message::Command, [this](WindowId, std::int32_t id, std::int32_t lParam, MessageSeal) {
        if (id != cmd::Exit || lParam != 0) {
            (void)ignoredCommands_.Write("ignoring command " + std::to_string(id) +
                                         " sent by another program");
            return;
        }
        if (!started_) {
            exitPending_ = true;
            return;
        }
        RouteCommand(MainDialog.data(), *this, id);
    });
    MainDialog = new CCorvantileDlg();
    if (!MainDialog->Create())
        return false;
    // The canvas program's reports (our own broadcasts reach us too: they change nothing).
    Platform.Receiver->Subscribe(message::ScreenDraw,
                                 [this](WindowId, std::int32_t code, std::int32_t value, MessageSeal seal) {
                                     if (Screens)
                                         Screens->OnScreenDrawMessage(code, value, seal);
                                 });
    // A second start maps our hidden window from outside; let the toolkit know it is shown.
    Platform.Receiver->OnMapped([this](WindowId w) {
        if (MainDialog && MainDialog->internalWinId() == w && !MainDialog->isVisible()) {
            MainDialog->show();
            MainDialog->raise();
            MainDialog->activateWindow();
        }
    });

    LoadCalibration();

    Toolbar = new CDrawToolbarDlg(AnnotationParts());
    if (!Toolbar->Create())
        return false;
    Screens = std::make_unique<CScreenCommands>(AnnotationParts(), ScreenCommandHooksFor(Toolbar.data()));
    {
        QPointer<QWidget> owner(Toolbar.data());
        CBoardFiles::Hooks boardHooks;
        boardHooks.Owner = [owner] { return owner.data(); };
        boardHooks.SelectMode = [](std::int32_t id) {
            if (theApp.Session)
                (void)theApp.Session->Modes().SelectMode(id);
        };
        Boards = std::make_unique<CBoardFiles>(AnnotationParts(), *Screens, std::move(boardHooks));
    }
    Session = std::make_unique<TrackingSession>(*Toolbar);
    if (!Session->Start())
        return false;

    ProjectionDialog = new CProjectionMethodDlg(Catalog, Settings, SettingsPath);
    (void)ProjectionDialog->Create();
    Session->AttachProjectionDialog(ProjectionDialog.data());
    StartInkJournal();
    Remote = std::make_unique<CRemoteControl>(RemoteActionsOfProgram());
    (void)Remote->Publish();
    StartPresenterKeys();
    Log(logcat::Shell, "running");
    started_ = true;
    if (!startCalls_.empty())
        QTimer::singleShot(0, Remote.get(), [this] { Remote->RunLocally(std::exchange(startCalls_, {})); });
    reportedWriteFailures_ = ProfileFileWriteFailures();
    // The held notices (the language, the settings) wait until the icon is there and the pen works.
    heldBoxes.ShowLater(*Platform.Boxes);
    if (terminating_) // a signal came during the start
        return false;
    if (exitPending_)
        QTimer::singleShot(0, MainDialog.data(), [this] { RouteCommand(MainDialog.data(), *this, cmd::Exit); });
    return true;
}

AnnotationContext CCorvantileApp::AnnotationParts() {
    return {ToolbarState, Settings, Catalog, Platform, Flags, ModalActive, ProgramDir, SettingsPath,
            [this](const ScreenBitmap& bitmap, const std::string& path, std::int32_t format,
                   std::int32_t quality) { return Libraries.SaveScreenImage(bitmap, path, format, quality); }};
}

bool CCorvantileApp::HandOverToRunningInstance() {
    const auto handOver = [this] {
        // Only the main window of the copy that holds our lock, by its role, whatever title
        // the language file gave it: not the toolbar or a dialog of that copy, not the
        // toolkit's hidden group leader, not another program's window, not the other copy
        // of a second program directory.
        std::optional<std::int64_t> holder;
        if (const auto lockFile = InstanceLock::HeldLockFile(kInstanceMutexName))
            holder = LockHolderPid(*lockFile);
        const std::string windowClass = WindowClassName();
        const auto window =
            Platform.Windows->FindInstanceWindow({kMainWindowRole, windowClass, holder});
        if (!window) {
            Log(logcat::Shell, "another instance runs, but its main window was not found");
            if (QuitRequest)
                QuitFailed("Brivanta runs, but its main window was not found");
            return;
        }
        if (!QuitRequest)
            Platform.Windows->ShowAndRaise(*window);
        else if (!Platform.Windows->PostMessage(*window, message::Command, cmd::Exit, 0))
            QuitFailed("the exit request could not be sent to the running Brivanta");
    };
    if (InstanceLock::IsHeld(kInstanceMutexName)) {
        handOver();
        return true;
    }
    if (QuitRequest) {
        QuitFailed("Brivanta is not running");
        return true;
    }
    InstanceLock::Attempt lock = InstanceLock::Acquire(kInstanceMutexName);
    switch (lock.status) {
    case InstanceLock::Status::Taken:
        InstanceMutex = std::move(lock.lock);
        return false;
    case InstanceLock::Status::HeldElsewhere: // another start took it a moment ago
        handOver();
        return true;
    case InstanceLock::Status::Failed:
        break;
    }
    // Without the lock a second instance could start beside this one; refuse to run, and
    // say why rather than ending as if another instance ran.
    ExitCode = 1;
    Platform.Boxes->Show("Brivanta cannot make sure that it runs only once, so it does not start.\n" +
                             lock.problem,
                         "Brivanta", MessageButtons::Ok);
    return true;
}

bool CCorvantileApp::HandleRemoteVerbs(const std::vector<std::string>& args) {
    std::string cwd;
    if (char* here = ::getcwd(nullptr, 0)) {
        cwd = here;
        std::free(here);
    }
    RemoteVerbs verbs = ParseRemoteVerbs(args, cwd);
    if (!verbs.Problem.empty()) {
        std::fprintf(stderr, "Brivanta: %s (man brivanta lists the options)\n", verbs.Problem.c_str());
        ExitCode = 2;
        return true;
    }
    if (verbs.Calls.empty())
        return false;
    const bool held = InstanceLock::IsHeld(kInstanceMutexName);
    switch (SendRemoteCalls(verbs.Calls, held)) {
    case RemoteOutcome::Done:
        ExitCode = 0;
        return true;
    case RemoteOutcome::Refused:
        ExitCode = 1;
        return true;
    case RemoteOutcome::NotRunning:
        break;
    }
    if (verbs.StartsProgram && !held) {
        Log(logcat::Shell, "no Brivanta runs: starting, then taking the command line's options");
        startCalls_ = std::move(verbs.Calls);
        return false;
    }
    std::fprintf(stderr, held ? "Brivanta: Brivanta runs but does not answer on the session bus; nothing was done.\n"
                              : "Brivanta: Brivanta is not running; nothing was done.\n");
    std::fflush(stderr);
    ExitCode = 1;
    return true;
}

RemoteActions CCorvantileApp::RemoteActionsOfProgram() {
    RemoteActions a;
    a.State = [this] {
        RemoteState s;
        s.Mode = ToolbarState.SelectedMode();
        s.Color = PenColorToRgb(ToolbarState.CurrentPenColor());
        s.Width = ToolbarState.CurrentPenWidth();
        s.Highlighter = ToolbarState.PenTransparent();
        s.CameraConnected = CameraConnected.load();
        s.CanvasOpen = ToolbarState.CanvasOpen();
        if (Screens && ToolbarState.BoardShown()) {
            const ScreenCommands& c = Screens->Commands();
            s.Board = c.Book().CurrentBackground() == BoardBackground::Black ? BoardChoice::Black : BoardChoice::White;
            s.Page = static_cast<std::int32_t>(c.Book().Current()) + 1;
        }
        return s;
    };
    // A toolbar button's own click: refused as the button refuses a user, while it is off.
    const auto click = [this](int id, const char* what) -> std::optional<std::string> {
        if (!Toolbar)
            return std::string("the toolbar is not there");
        QAbstractButton* button = Toolbar->Button(id);
        if (!button)
            return std::string("the toolbar has no ") + what + " button";
        if (!button->isEnabled())
            return std::string("the toolbar's ") + what + " button is off now";
        button->click();
        return std::nullopt;
    };
    a.SetMode = [this, click](TrackingMode mode) -> std::optional<std::string> {
        if (auto refused = click(RadioOfMode(mode), mode == TrackingMode::Eraser ? "eraser" : "mode"))
            return refused;
        if (ToolbarState.SelectedMode() != mode)
            return std::string("the mode did not change (a calibration or a capture runs)");
        return std::nullopt;
    };
    a.SetColor = [this](std::uint32_t color) {
        if (Toolbar)
            Toolbar->ChoosePenColor(color);
    };
    a.SetWidth = [this](std::int32_t width) {
        if (Toolbar)
            Toolbar->ChoosePenWidth(width);
    };
    a.SetHighlighter = [this](bool on) {
        if (Toolbar)
            Toolbar->ChooseHighlighter(on);
    };
    a.CleanScreen = [click] { return click(toolbar_id::CleanScreen, "clean"); };
    a.RedrawScreen = [click] { return click(toolbar_id::RedrawScreen, "redraw"); };
    // Off while there is nothing to undo or redo.
    a.Undo = [click] { return click(toolbar_id::Undo, "undo"); };
    a.Redo = [click] { return click(toolbar_id::Redo, "redo"); };
    a.Capture = [this](const std::string& path) -> std::optional<std::string> {
        QAbstractButton* button = Toolbar ? Toolbar->Button(toolbar_id::ScreenCapture) : nullptr;
        if (!button || !button->isEnabled() || !Screens)
            return std::string("the toolbar's capture button is off in this mode");
        const auto format = CaptureFormatOfExtension(path);
        if (!format)
            return std::string("path: not a capture format");
        if (!Screens->Commands().CaptureToFile({path, *format}))
            return "the capture could not be written to " + path;
        return std::nullopt;
    };
    a.SetCanvas = [this, click](bool on) -> std::optional<std::string> {
        if (ToolbarState.CanvasOpen() == on)
            return std::nullopt;
        return click(toolbar_id::Canvas, "canvas");
    };
    a.SetBoard = [this](BoardChoice board) -> std::optional<std::string> {
        if (!Screens)
            return std::string("the screen commands are not there");
        ScreenCommands& c = Screens->Commands();
        if (board == BoardChoice::Off) {
            if (!c.BoardShown())
                return std::nullopt; // off already
            if (!c.CloseBoard())
                return std::string("the board could not be closed");
            return std::nullopt;
        }
        if (!c.ShowBoard(board == BoardChoice::Black ? BoardBackground::Black : BoardBackground::White))
            return std::string("the board could not be shown: the canvas program did not start");
        return std::nullopt;
    };
    a.TurnPage = [this](int step) -> std::optional<std::string> {
        if (!Screens || !Screens->Commands().BoardShown())
            return std::string("no board is shown");
        ScreenCommands& c = Screens->Commands();
        const bool turned = step > 0 ? c.NextPage() : step < 0 ? c.PreviousPage() : c.NewPage();
        if (!turned)
            return std::string(step > 0 ? "the board shows its last page" : step < 0 ? "the board shows its first page"
                                                                           : "the board has as many pages as it can");
        return std::nullopt;
    };
    a.Calibrate = [this] { RouteCommand(MainDialog.data(), *this, cmd::Calibration); };
    a.Exit = [this] { RouteCommand(MainDialog.data(), *this, cmd::Exit); };
    return a;
}

void CCorvantileApp::StartPresenterKeys() {
    if (!Platform.Keys) {
        Log(logcat::Shell, "global keys: none on this desktop (on Wayland the GlobalShortcuts portal is not used); "
                           "the presenter remote's keys are off");
        return;
    }
    // A key missing from the file keeps its default; one present but empty takes it away.
    ProfileFile file(SettingsPath);
    constexpr std::string_view kMissing = "\x01";
    const auto setting = [&file, kMissing](std::string_view key) -> std::optional<std::string> {
        std::string value = file.GetString(kSettingsSection, key, kMissing, 64);
        if (value == kMissing)
            return std::nullopt;
        return value;
    };
    const RemoteActions actions = RemoteActionsOfProgram();
    const auto run = [this, actions](KeyAction action) {
        std::optional<std::string> refused;
        switch (action) {
        case KeyAction::PenToggle:
            refused = actions.SetMode(ToggledMode(ToolbarState.SelectedMode()));
            break;
        case KeyAction::Clean:
            refused = actions.CleanScreen();
            break;
        }
        if (refused)
            Log(logcat::Shell, "global key: " + *refused);
    };
    // While a dialog of ours waits for the user (the capture's file name, the width), the
    // user types: the keys are held as in mouse mode.
    const auto heldFor = [this] {
        return QApplication::activeModalWidget() ? TrackingMode::Mouse : ToolbarState.SelectedMode();
    };
    PresenterKeys = std::make_unique<CPresenterKeys>(*Platform.Keys, ReadKeyBindings(setting), heldFor, run);
}

void CCorvantileApp::QuitFailed(const std::string& why) {
    ExitCode = 1;
    std::fprintf(stderr, "Brivanta /q: %s; nothing was asked to exit.\n", why.c_str());
    std::fflush(stderr);
}

bool CCorvantileApp::OnCommand(int id) {
    // The setup commands write their key straight into the settings file, then apply.
    const auto writeAndApply = [this](const char* key, std::int32_t value) {
        ProfileFile file(SettingsPath);
        if (!file.WriteInt(kSettingsSection, key, value))
            Log(logcat::Shell, std::string("cannot write \"") + key + "\" to " + SettingsPath);
        ApplySettingsChange();
    };
    // The toolbar's screen commands, when the toolbar window leaves them to us.
    if (Screens && Screens->OnCommand(id))
        return true;
    // The boards, from the tray menu and the toolbar's board menu.
    if (Boards && Boards->OnCommand(id))
        return true;
    switch (id) {
    case cmd::Exit:
        ExitCommand();
        return true;
    case cmd::About: {
        ModalActive.store(true);
        const QIcon icon = LoadIconFile(ProgramDir + "Icon/Connect.ico");
        CAboutDlg about(Catalog, icon);
        about.exec();
        ModalActive.store(false);
        return true;
    }
    case cmd::ProjectionDistance: {
        CDistanceDlg distance(Catalog, SettingsPath, [this] { ApplySettingsChange(); });
        distance.exec();
        return true;
    }
    case cmd::Camera:
        OpenCameraDialog(false);
        return true;
    case cmd::MouseMode: {
        CMouseModeDlg mode(Catalog, SettingsPath, [this] { ApplySettingsChange(); });
        mode.exec();
        return true;
    }
    case cmd::DistanceHigh:
        writeAndApply("Threshold", 150);
        return true;
    case cmd::DistanceMiddle:
        writeAndApply("Threshold", 210);
        return true;
    case cmd::DistanceLow:
        writeAndApply("Threshold", 230);
        return true;
    case cmd::MouseOnlyOn:
        writeAndApply("Operation Mode", 1);
        return true;
    case cmd::MouseOnlyOff:
        writeAndApply("Operation Mode", 0);
        return true;
    default:
        return false;
    }
}

std::optional<RoomExposure::Outcome> CCorvantileApp::OpenCameraDialog(bool adjustAtOnce) {
    if (!MainDialog)
        return std::nullopt;
    CaptureGraph* graph = MainDialog->Capture();
    CameraDialogParts parts;
    parts.ListDevices = [] { return ListVideoCaptureDevices(); };
    parts.CurrentDevice = [this] { return MainDialog ? MainDialog->CaptureDevice() : std::nullopt; };
    parts.ChooseCamera = [this](const VideoInputDevice& device) {
        // The same keys as ever: the list of preferred ids becomes this one camera's.
        ProfileFile file(SettingsPath);
        if (!file.WriteString(kSettingsSection, "VID", device.VendorId) ||
            !file.WriteString(kSettingsSection, "PID", device.ProductId))
            Log(logcat::Shell, "cannot write \"VID\"/\"PID\" to " + SettingsPath);
        ApplySettingsChange();
    };
    parts.Tap = &CGrabberCallback::Instance().Tap();
    parts.Controls = [this]() -> CameraControls* {
        CaptureGraph* g = MainDialog ? MainDialog->Capture() : nullptr;
        return g ? g->Controls() : nullptr;
    };
    parts.Keeper = graph ? &graph->ControlKeeper() : nullptr;
    parts.Threshold = [this] { return static_cast<std::uint8_t>(Settings.Threshold); };
    parts.CalibrationPoints = [this] {
        std::vector<PixelPoint> points;
        for (const StoredPoint& p : Settings.GridPoints)
            points.push_back({p.x, p.y});
        for (std::size_t i = 0; i < 4; ++i)
            points.push_back({Settings.SecondaryPoints[i].x, Settings.SecondaryPoints[i].y});
        return points;
    };
    parts.KeepAdjustment = [this](const std::vector<std::pair<CameraControlId, std::int32_t>>& values) {
        KeepRoomAdjustment(values);
    };
    ModalActive.store(true);
    CCameraDlg dialog(Catalog, std::move(parts));
    dialog.SetCloseWhenDone(adjustAtOnce);
    if (adjustAtOnce)
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.StartAdjustment(); });
    dialog.exec();
    ModalActive.store(false);
    const auto outcome = dialog.LastOutcome();
    // Remembered for this camera once it has run to an end, so that a calibration does not
    // begin with it again.
    if (outcome && *outcome != RoomExposure::Outcome::Cancelled) {
        ProfileFile file(SettingsPath);
        if (!file.WriteString(kSettingsSection, kRoomAdjustedKey, CameraIdentity()))
            Log(logcat::Shell, std::string("cannot write \"") + kRoomAdjustedKey + "\" to " + SettingsPath);
    }
    return outcome;
}

void CCorvantileApp::KeepRoomAdjustment(
    const std::vector<std::pair<CameraControlId, std::int32_t>>& values) {
    const CameraControlWishes wishes = RoomAdjustmentWishes(Settings.CameraControlValues, values);
    SettingsLocation where{SettingsPath, IniPresent, {}};
    if (!SaveCameraControlSettings(where, wishes))
        Log(logcat::Shell, "the room adjustment could not be kept in " + SettingsPath);
    LoadSettings();
    TellIfSettingsWereNotSaved();
}

bool CCorvantileApp::CameraHasControls() const {
    const CaptureGraph* graph = MainDialog ? MainDialog->Capture() : nullptr;
    return graph && graph->Controls() != nullptr;
}

std::string CCorvantileApp::CameraIdentity() const {
    if (!MainDialog)
        return {};
    if (const auto device = MainDialog->CaptureDevice()) {
        if (!device->VendorId.empty())
            return device->VendorId + ":" + device->ProductId + " " + device->Name;
        return device->Name;
    }
    return Settings.CameraPipeline.empty() ? std::string() : std::string("pipeline");
}

bool CCorvantileApp::RoomAdjustedForThisCamera() const {
    const std::string camera = CameraIdentity();
    return camera.empty() ||
           ProfileFile(SettingsPath).GetString(kSettingsSection, kRoomAdjustedKey, "", 300) == camera;
}

void CCorvantileApp::StartInkJournal() {
    InkSession* ink = MainDialog ? MainDialog->Ink() : nullptr;
    if (!ink)
        return;
    const std::optional<std::string> path =
        JournalPath([](const char* name) -> const char* { return std::getenv(name); });
    if (!path) {
        Log(logcat::Annotation, "neither XDG_STATE_HOME nor HOME is an absolute path: the ink is not journaled");
        return;
    }
    std::string error;
    if (const std::optional<JournalContents> last = ReadJournalFile(*path, &error)) {
        if (last->End != JournalEnd::Complete)
            Log(logcat::Annotation, "the ink journal of the last session: " + last->Problem);
        // The desktop's ink alone comes back: the canvas's lay on a picture of the screen
        // that is gone with the canvas.
        std::vector<JournalRecord> desktop;
        for (const JournalRecord& r : last->Records)
            if (r.List == StrokeListId::Desktop || r.Kind == JournalRecordKind::SessionEnd)
                desktop.push_back(r);
        StrokeStore left;
        ReplayJournal(desktop, left);
        if (!last->Ended() && left.ListExists(StrokeListId::Desktop) &&
            !left.ClearPending(StrokeListId::Desktop)) {
            std::string text = Catalog.CatalogText("String Table", "Msg_RestoreInk", 300);
            if (text.empty())
                text = "Restore the ink of the last session?";
            ModalActive.store(true);
            const MessageResult answer = Platform.Boxes->Show(text, "Brivanta", MessageButtons::YesNo);
            ModalActive.store(false);
            if (answer == MessageResult::Yes) {
                ReplayJournal(desktop, ink->Strokes());
                (void)ink->RedrawStrokes(StrokeListId::Desktop);
                Log(logcat::Annotation, "brought back the ink of the last session");
            } else {
                Log(logcat::Annotation, "the ink of the last session is discarded");
            }
        }
    }
    if (!ink->StartJournal(*path, &error))
        Log(logcat::Annotation, "the ink is not journaled: " + error);
}

void CCorvantileApp::ExitCommand() {
    // A second Exit while the question is open (the menu again, another "/q") is the same
    // request: one question is enough.
    if (exitAsking_) {
        Log(logcat::Shell, "the exit question is already open");
        return;
    }
    ModalActive.store(true);
    const std::string text =
        ExpandLineBreaks(Catalog.CatalogText("String Table", "Msg_terminate", 300));
    if (!ExitWithoutAsking.load()) {
        exitAsking_ = true;
        const MessageResult answer = Platform.Boxes->Show(text, {}, MessageButtons::YesNo);
        exitAsking_ = false;
        if (answer != MessageResult::Yes) {
            ModalActive.store(false);
            return; // the ink stays on the screen: nothing was confirmed
        }
    }
    const bool workersEnded = Shutdown();
    ModalActive.store(false);
    if (!workersEnded) {
        Log(logcat::Shell, "a tracking worker did not end; leaving at once");
        std::fflush(nullptr);
        std::_Exit(0);
    }
    QCoreApplication::exit(0);
}

void CCorvantileApp::Terminate(int signal) {
    Log(logcat::Shell, "signal " + std::to_string(signal) + ": ending without asking");
    ExitWithoutAsking.store(true);
    terminating_ = true;
    // Every event loop ends, a dialog's or the exit question's too; the end itself runs once
    // the main loop is left (ExitInstance), and a start under way stops where it is.
    QCoreApplication::exit(0);
}

void CCorvantileApp::ReleaseHeldButton() {
    if (MainDialog && MainDialog->Mouse() && MainDialog->Mouse()->ReleaseHeldButton())
        Log(logcat::Shell, "let go of the left button that the pen held");
}

bool CCorvantileApp::Shutdown() {
    if (shutDown_)
        return true;
    shutDown_ = true;
    // The bus name goes first: a call that comes while the windows go finds no program.
    if (Remote)
        Remote->Withdraw();
    // The keys go back to the desktop at once.
    PresenterKeys.reset();
    Platform.Keys.reset();
    // Only now, leaving for good, do the strokes drawn on the screen disappear, and stay away.
    if (MainDialog)
        if (InkSession* ink = MainDialog->Ink())
            ink->StopKeepingInk();
    if (started_ && Platform.Screen)
        Platform.Screen->RepaintAll();
    // They are gone for good: the next start has nothing to bring back.
    if (InkSession* ink = MainDialog ? MainDialog->Ink() : nullptr)
        ink->EndJournal();
    // The watchdog first: a camera that is settling counts as connected, as it did when the
    // settle blocked this thread until it was over.
    if (Session)
        Session->KillTimers();
    const bool connected = CameraConnected.load();
    if (connected && started_)
        SaveSettings();
    // The camera's own exposure, gain and focus go back now, also when a worker hangs and the
    // process ends below without any destructor: the next program to use it must not find
    // it set for a projected picture.
    if (MainDialog)
        MainDialog->RestoreCameraControls();

    if (Toolbar)
        Toolbar->KillTimers();
    if (MainDialog)
        MainDialog->RemoveTrayIcon();
    // The workers use the windows' objects: end them before the windows go. One that does
    // not end (stuck in a handler) must not find them destroyed, so the caller then ends the
    // process without running any destructor.
    const bool workersEnded = !Session || Session->ShutdownWorkers();
    // A pen held on the wall holds the left button: let go of it, or the desktop would keep
    // it pressed after we are gone.
    ReleaseHeldButton();
    if (MainDialog && workersEnded) {
        MainDialog->hide();
        MainDialog->deleteLater();
        MainDialog = nullptr;
    }
    // A canvas left running would freeze the screen with nothing left to end it, also when
    // the camera has gone meanwhile.
    if ((connected || ToolbarState.CanvasOpen()) && Platform.Windows)
        Platform.Windows->Broadcast(message::ScreenDraw, 1, 0);
    if (Toolbar && workersEnded) {
        Toolbar->hide();
        Toolbar->deleteLater();
        Toolbar = nullptr;
    }
    return workersEnded;
}

void CCorvantileApp::LoadSettings() {
    SettingsLocation where{SettingsPath, IniPresent, [this] { return Libraries.CopyMachineKey(); }};
    brivanta::LoadSettings(Settings, where);
    if (Platform.ScreenChoice)
        Platform.ScreenChoice->SetPreference(Settings.ScreenSurface);
    (void)SelectMonitor(Platform.Monitors.get(), *Platform.Monitor, Settings.Monitor);
}

void CCorvantileApp::LoadCalibration() {
    CalibrationTable& points = Calibration.Points();
    points.LoadPoints(Settings);
    points.ScreenWidth = ScreenWidth;
    points.ScreenHeight = ScreenHeight;
    // A stored calibration reads its points back on the calibration worker, into a store of
    // its own: the application's store is reloaded on this thread afterwards.
    points.SetStorage({SettingsPath, IniPresent, [this]() -> const SettingsStore& {
                           SettingsLocation where{SettingsPath, IniPresent, {}};
                           brivanta::LoadSettings(calibrationReload_, where);
                           return calibrationReload_;
                       }});
    (void)Calibration.Rebuild(false);
}

void CCorvantileApp::SaveSettings() {
    SettingsLocation where{SettingsPath, IniPresent, {}};
    PenSettings pen{Settings.PenColor, Settings.PenWidth, Settings.Transparency != 0,
                    Settings.Flip != 0};
    if (Toolbar)
        pen = Toolbar->CurrentPenSettings(pen);
    brivanta::SaveSettings(where, pen);
}

void CCorvantileApp::ApplySettingsChange() {
    // Stays set after the change, so the keep-on-top timer leaves the screen alone until a
    // later modal step clears it.
    ModalActive.store(true);
    Platform.Screen->RepaintAll();
    SaveSettings();
    LoadSettings();
    if (Session)
        Session->StartReconnectTimer(1000);
    TellIfSettingsWereNotSaved();
}

void CCorvantileApp::TellIfSettingsWereNotSaved() {
    // The writes of one change (the dialog's key, then the toolbar's values) may all fail,
    // e.g. on a full disk: one message for all of them, not one for each.
    const std::uint64_t failures = ProfileFileWriteFailures();
    if (failures == reportedWriteFailures_)
        return;
    reportedWriteFailures_ = failures;
    Platform.Boxes->Show("The settings could not be saved, so this change is lost when "
                         "Brivanta ends.\n" + LastProfileWriteFailure(),
                         "Brivanta", MessageButtons::Ok);
}

int CCorvantileApp::ExitInstance() {
    // A signal, or a start that failed after the workers began, ends here without the Exit
    // command: the same end, once.
    if ((MainDialog || Toolbar || Session) && !Shutdown()) {
        Log(logcat::Shell, "a tracking worker did not end; leaving at once");
        std::fflush(nullptr);
        std::_Exit(ExitCode);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PresenterKeys.reset();
    Platform.Keys.reset();
    Remote.reset();
    InstanceMutex.reset();
    Libraries.UnbindLibraries();
    Session.reset();
    Boards.reset();
    Screens.reset();
    delete ProjectionDialog.data();
    delete Toolbar.data();
    delete MainDialog.data();
    // The pointer may hold a desktop session (the remote desktop portal) on a thread and a bus
    // connection of its own: it closes it while the application object still runs the bus.
    Platform.Injector.reset();
    return ExitCode;
}

} // namespace brivanta
