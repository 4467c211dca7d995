/*
 * Carries out, on the real desktop, what the ScreenCommands logic asks for through its port:
 * screenshots, dialogs, the keyboard and canvas programs, dock windows and stroke redraws. A
 * button press enters through OnCommand, goes to commands_, and comes back as calls to the private
 * overrides, which use theApp, the hooks or the launcher. Reports from the canvas program arrive
 * in OnScreenDrawMessage and set the atomics that SendCanvas and the any-thread getters read.
 * Where a hook is empty, the override does nothing, answers false or uses a local member.
 */
#include "annotation/CScreenCommands.h"

#include "annotation/CDrawToolbarDlg.h"
#include "annotation/InkSession.h"
#include "annotation/ToolbarIds.h"
#include "platform/Log.h"
#include "platform/ShellWords.h"
#include "platform/x11/DesktopWindowsX11.h"
#include "settings/ProfileFile.h"
#include "shell/CCorvantileApp.h"
#include "shell/CCorvantileDlg.h"
#include "shell/TrackingSession.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QThread>

#include <ctime>

namespace brivanta {

namespace {

// The save dialog's filter in the usual form, "description|pattern|...||", as the toolkit's
// name filters "description (pattern)", in the same order.
QStringList NameFilters(const std::string& filter) {
    // "Bitmap|*.bmp|JPEG|*.jpg;*.jpeg||" splits into six parts, the last two empty, and gives
    // "Bitmap (*.bmp)" and "JPEG (*.jpg *.jpeg)".
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList names;
    // Parts are taken in pairs, and a last part without a partner is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break; // the closing "||"
        QString patterns = parts[i + 1];
        // The toolkit separates the patterns of one filter by spaces, not semicolons.
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        names << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return names;
}

// Where the save dialog opens: the user's pictures folder when there is one.
QString CaptureFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists())
        return pictures;
    return QDir::homePath();
}

} // namespace

// commands_ receives *this while the object is still being built. It is the last member declared,
// so the others exist before it and outlive it.
CScreenCommands::CScreenCommands(ScreenCommandHooks hooks)
    : hooks_(std::move(hooks)), desktop_(DesktopWindowsX11::Open()),
      commands_(*this, theApp.ToolbarState) {
    if (desktop_) {
        // docks_ works through *desktop_ and is declared after it, so it is destroyed first. When
        // no desktop could be opened docks_ stays null, and ShowDocks and HideDocks do nothing.
        docks_ = std::make_unique<HiddenDocks>(*desktop_, HiddenDocks::DefaultStateFile());
        docks_->Show(); // what a Brivanta that died left hidden
    }
    reaper_.setInterval(1000);
    // Started programs are children of this process, and an ended child stays a zombie until it is
    // waited for. The timer collects them once a second without blocking the event loop.
    connect(&reaper_, &QTimer::timeout, this, [this] { launcher_.Reap(); });
    reaper_.start();
}

CScreenCommands::~CScreenCommands() { ShowDocks(); }

// The local check is flipped before the dispatch, so CanvasButtonChecked already answers with the
// state after the press. With a CanvasButtonChecked hook the local copy is left alone, because the
// hook answers instead.
bool CScreenCommands::OnCommand(int id) {
    // A push-like check box: every press turns its check over.
    if (id == screen_button::Canvas && !hooks_.CanvasButtonChecked)
        canvasChecked_ = !canvasChecked_;
    return commands_.OnCommand(id);
}

void CScreenCommands::ShowDocks() {
    if (docks_)
        docks_->Show();
}

void CScreenCommands::HideDocks() {
    if (docks_)
        docks_->Hide();
}

void CScreenCommands::ShowToolbar(bool show) {
    if (hooks_.ShowToolbar)
        hooks_.ShowToolbar(show);
}

// Blocks the calling thread. On the user-interface thread no Qt events run meanwhile, so queued
// NotifyCanvas calls and the reaper wait as well.
void CScreenCommands::Wait(std::chrono::milliseconds time) {
    QThread::msleep(static_cast<unsigned long>(time.count()));
}

void CScreenCommands::RepaintAll() {
    if (theApp.Platform.Screen)
        theApp.Platform.Screen->RepaintAll();
}

// The capture stays in screenshot_ until DropScreenshot or the next capture. A failed capture
// overwrites an earlier one with a null image, so SaveScreenshot cannot write an old picture by
// mistake.
bool CScreenCommands::TakeScreenshot() {
    screenshot_ = theApp.Platform.Screen ? theApp.Platform.Screen->Screenshot() : QImage();
    // SaveScreenshot reads the pixels as 32-bit words, so any other layout has to be converted
    // first.
    if (!screenshot_.isNull() && screenshot_.format() != QImage::Format_RGB32)
        screenshot_ = screenshot_.convertToFormat(QImage::Format_RGB32);
    return !screenshot_.isNull();
}

bool CScreenCommands::SaveScreenshot(const std::string& path, std::int32_t format, std::int32_t quality) {
    if (screenshot_.isNull())
        return false;
    // Converts dots per metre to dots per inch: 3780 * 0.0254 = 96.012, which rounds to 96. An
    // image without a resolution gives 0 and gets 96 below.
    const int dpiX = qRound(screenshot_.dotsPerMeterX() * 0.0254);
    const int dpiY = qRound(screenshot_.dotsPerMeterY() * 0.0254);
    // The bitmap only points into screenshot_, which must stay unchanged until the save returns.
    // constBits avoids the deep copy that bits could make of a shared image.
    const ScreenBitmap bitmap{reinterpret_cast<const std::uint32_t*>(screenshot_.constBits()),
                              screenshot_.width(), screenshot_.height(), screenshot_.bytesPerLine(),
                              dpiX > 0 ? dpiX : 96, dpiY > 0 ? dpiY : 96};
    // Only a result of 1 counts as saved.
    return theApp.Libraries.SaveScreenImage(bitmap, path, format, quality) == 1;
}

void CScreenCommands::DropScreenshot() { screenshot_ = QImage(); }

// This and SetClearPending fall back to clearPending_ independently. Hooks must supply both or
// neither, or the flag that is set is not the one that is read.
bool CScreenCommands::ClearPending() {
    return hooks_.ClearPending ? hooks_.ClearPending() : clearPending_.load();
}

void CScreenCommands::SetClearPending(bool on) {
    if (hooks_.SetClearPending)
        hooks_.SetClearPending(on);
    else
        clearPending_.store(on);
}

void CScreenCommands::SetReshowToolbarAfterRedraw(bool on) {
    if (hooks_.SetReshowAfterRedraw)
        hooks_.SetReshowAfterRedraw(on);
}

void CScreenCommands::RedrawStrokes(StrokeListKind list) {
    if (hooks_.RedrawStrokes)
        hooks_.RedrawStrokes(list);
}

void CScreenCommands::FreeCanvasList() {
    if (hooks_.FreeCanvasList)
        hooks_.FreeCanvasList();
}

bool CScreenCommands::DesktopListExists() { return hooks_.DesktopListExists && hooks_.DesktopListExists(); }

void CScreenCommands::EnableRedrawButton(bool on) {
    if (hooks_.EnableRedrawButton)
        hooks_.EnableRedrawButton(on);
}

bool CScreenCommands::PenCanvasLayer() { return theApp.Settings.PenCanvasLayer; }

std::int32_t CScreenCommands::JpegQuality() { return theApp.Settings.JpegCompressRatio; }

std::string CScreenCommands::FilterText() {
    return theApp.Catalog.CatalogText("String Table", "Support File Format", 300);
}

std::tm CScreenCommands::LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, whereas localtime would return a buffer shared by
    // the whole process.
    localtime_r(&now, &local);
    return local;
}

void CScreenCommands::SelectMode(std::int32_t id) {
    if (hooks_.SelectMode)
        hooks_.SelectMode(id);
}

void CScreenCommands::SetHandOverBlocked(bool on) { theApp.Flags->HandOverBlocked.store(on); }

void CScreenCommands::SetModalActive(bool on) { theApp.ModalActive.store(on); }

std::optional<SaveChoice> CScreenCommands::RunSaveDialog(const std::string& filter,
                                                         const std::string& defaultName) {
    // A null owner is allowed: the dialog then simply has no parent.
    QWidget* owner = hooks_.Toolbar ? hooks_.Toolbar() : nullptr;
    // The toolkit's own dialog: the same on every desktop, and it stays in this process.
    QFileDialog dialog(owner, QStringLiteral("Save As"), CaptureFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint); // over the canvas
    const QStringList names = NameFilters(filter);
    if (!names.isEmpty())
        dialog.setNameFilters(names);
    dialog.selectFile(QString::fromStdString(defaultName));
    Log(logcat::Ui, "save dialog: " + defaultName);
    // A cancelled dialog and an accepted one without a file both give no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const qsizetype index = names.indexOf(dialog.selectedNameFilter());
    // Filters are numbered from 1 in the order of the filter text: picking the second gives index
    // 1 and the number 2. The number 0 means the selected filter is not in the list, as when the
    // text held none.
    return SaveChoice{dialog.selectedFiles().front().toStdString(), index >= 0 ? static_cast<int>(index) + 1 : 0};
}

void CScreenCommands::ShowSaveFailed(const std::string& path) {
    std::string text = theApp.Catalog.CatalogText("String Table", "Msg_Save_Failed", 300);
    // The built-in text carries the same %s, so the replacement below serves both.
    if (text.empty())
        text = "The capture could not be saved to %s.";
    // Only the one place holder: a language file's text is never a format.
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, path);
    if (theApp.Platform.Boxes)
        (void)theApp.Platform.Boxes->Show(text, {}, MessageButtons::Ok);
}

// With restore set, a found window is also restored. The answer tells only whether the window
// exists, not whether restoring it worked.
bool CScreenCommands::KeyboardWindowExists(bool restore) {
    if (!desktop_)
        return false;
    const std::optional<WindowId> window = desktop_->FindWindowOfClass(kKeyboardClass);
    if (window && restore)
        (void)desktop_->RestoreWindow(*window);
    return window.has_value();
}

// The "Soft Keyboard" setting wins over the built-in program. Only the built-in name is looked up
// on the PATH beforehand; a configured command goes to the launcher as it is, and the launcher's
// result is what the caller gets. A setting that cannot be split into words ends the attempt, with
// no fallback to the built-in program.
std::optional<ProgramId> CScreenCommands::StartKeyboard() {
    const ProfileFile settings(theApp.SettingsPath);
    const std::string command = settings.GetString(kSettingsSection, "Soft Keyboard", "", 1024);
    std::vector<std::string> args{kKeyboardProgram};
    if (!command.empty()) {
        const auto words = SplitShellWords(command);
        if (!words) {
            Log(logcat::Annotation, "the \"Soft Keyboard\" setting is no command line: " + command);
            return std::nullopt;
        }
        args = *words;
    } else if (!FindOnPath(kKeyboardProgram)) {
        Log(logcat::Annotation, "no on-screen keyboard: onboard is not installed (package "
                                "\"onboard\"), and the \"Soft Keyboard\" setting names none");
        return std::nullopt;
    }
    const std::optional<int> pid = launcher_.Start(args);
    if (pid)
        Log(logcat::Annotation, "on-screen keyboard started: " + args.front());
    return pid;
}

bool CScreenCommands::ProgramRunning(ProgramId program) { return launcher_.Running(program); }

void CScreenCommands::EndKeyboard(ProgramId program) { launcher_.End(program); }

bool CScreenCommands::CanvasActive() {
    return hooks_.CanvasActive ? hooks_.CanvasActive() : canvasActive_.load();
}

void CScreenCommands::ClearSeparateDrawing() {
    if (ScreenSurface* screen = theApp.Platform.Screen.get())
        screen->ClearSeparateDrawing(screen->Bounds());
}

// The local state is cleared before CanvasActiveChanged is called, so a listener that asks
// CanvasIsActive or CanvasWindowId already finds no canvas.
void CScreenCommands::ForgetCanvas() {
    if (hooks_.ForgetCanvas)
        hooks_.ForgetCanvas();
    canvasActive_.store(false);
    canvasWindow_.store(0);
    if (hooks_.CanvasActiveChanged)
        hooks_.CanvasActiveChanged(false);
}

void CScreenCommands::OnScreenDrawMessage(std::int32_t code, std::int32_t value) {
    switch (static_cast<screen_draw::Code>(code)) {
    case screen_draw::Code::OnTop:
        // Stored before the hook runs, so that code called from the hook reads the new state.
        canvasActive_.store(value != 0);
        if (hooks_.CanvasActiveChanged)
            hooks_.CanvasActiveChanged(value != 0);
        break;
    case screen_draw::Code::Window:
        // Zero or a negative value is kept as 0, which SendCanvas takes to mean that there is
        // nobody to send to.
        canvasWindow_.store(value > 0 ? static_cast<WindowId>(value) : 0);
        break;
    case screen_draw::Code::Ready:
        if (theApp.Settings.OperationMode == 0)
            ShowToolbar(true);
        break;
    default:
        break; // our own broadcast of 1, and codes for the canvas
    }
}

// Leaves CanvasButtonChecked, CanvasActive, CanvasWindow and ForgetCanvas empty, so the object's
// own members answer for those.
ScreenCommandHooks CScreenCommands::ProgramHooks(QWidget* toolbar) {
    ScreenCommandHooks h;
    // The hooks can outlive the toolbar. A QPointer turns null when the widget is destroyed, and
    // the hooks then get no window instead of a dangling one.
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
    // Whether the stroke hooks exist is decided once, here, so the main dialog needs its ink
    // before this call. Otherwise they stay empty, and the pending-clear flag lives in
    // clearPending_. Each hook still looks the ink up again when it runs, because the main dialog
    // may be gone by then.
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
    }
    return h;
}

bool CScreenCommands::CanvasButtonChecked() {
    return hooks_.CanvasButtonChecked ? hooks_.CanvasButtonChecked() : canvasChecked_;
}

// The local copy is written even when a hook sets the real button, so it stays current for a
// reader without the matching hook.
void CScreenCommands::SetCanvasButtonChecked(bool on) {
    if (hooks_.SetCanvasButtonChecked)
        hooks_.SetCanvasButtonChecked(on);
    canvasChecked_ = on;
}

// True means only that the process was started. The canvas's own window becomes known later, when
// its Window report reaches OnScreenDrawMessage.
bool CScreenCommands::StartCanvasProgram() {
    QWidget* toolbar = hooks_.Toolbar ? hooks_.Toolbar() : nullptr;
    if (!toolbar) {
        Log(logcat::Annotation, "no toolbar window for the canvas to report to");
        return false;
    }
    const std::string program = theApp.ProgramDir + screen_draw::kCanvasProgram;
    // winId makes the toolbar a native window if it was not one yet. The id is passed as decimal
    // text.
    const std::string window = std::to_string(static_cast<WindowId>(toolbar->winId()));
    // The argument order is the program, the window id, then the monitor's area. The area is left
    // out when no monitor is known.
    std::vector<std::string> args{program, window};
    // The canvas covers the monitor the program works on.
    if (const std::optional<MonitorInfo> monitor = theApp.Platform.Monitor->Get())
        args.push_back(AreaGeometryText(monitor->Area));
    if (!launcher_.Start(args)) {
        Log(logcat::Annotation, "the canvas program " + program + " could not be started");
        return false;
    }
    Log(logcat::Annotation, "canvas started for window " + window);
    return true;
}

// Has to run on the user-interface thread; other threads go through NotifyCanvas. A failed post is
// only logged, and the stored window id stays until ForgetCanvas or another Window report.
void CScreenCommands::SendCanvas(std::int32_t code, std::int32_t value) {
    const WindowId window = hooks_.CanvasWindow ? hooks_.CanvasWindow() : canvasWindow_.load();
    if (window == 0 || !theApp.Platform.Windows)
        return;
    if (!theApp.Platform.Windows->PostMessage(window, message::ScreenDraw, code, value))
        Log(logcat::Annotation, "the canvas window " + std::to_string(window) + " has gone");
}

void CScreenCommands::NotifyCanvas(std::int32_t code, std::int32_t value) {
    // The X connection of the window system is the user-interface thread's.
    if (QThread::currentThread() != thread()) {
        // code and value are copied into the call, but the canvas window is looked up when it
        // runs, so a canvas that ended in between gets nothing. Qt drops the call if this object
        // is destroyed first.
        QMetaObject::invokeMethod(this, [this, code, value] { SendCanvas(code, value); },
                                  Qt::QueuedConnection);
        return;
    }
    SendCanvas(code, value);
}

// Needs no stored window id, so it can also reach a canvas that has not reported its window yet.
void CScreenCommands::BroadcastCanvasQuit() {
    if (theApp.Platform.Windows)
        (void)theApp.Platform.Windows->Broadcast(message::ScreenDraw,
                                                 screen_draw::Value(screen_draw::Code::Quit), 0);
}

} // namespace brivanta
