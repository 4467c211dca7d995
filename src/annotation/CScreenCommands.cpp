// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/CScreenCommands.h"

#include "platform/Log.h"
#include "platform/ShellWords.h"
#include "platform/x11/DesktopWindowsX11.h"
#include "settings/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <random>

#include <unistd.h>

namespace brivanta {

namespace {

// The built-in English texts of the capture, for a language file without them.
constexpr const char* kSaveCaptionText = "Save As";
// Pairs of description and pattern, closed by an empty pair. The order matters, because Choice()
// reports the chosen filter by its position in this list.
constexpr const char* kFilterText =
    "JPEG (*.jpg)|*.jpg|Bitmap (*.bmp)|*.bmp|PNG (*.png)|*.png|TIFF (*.tif)|*.tif||";
// The %s here and the %d further down are plain marks for FilledIn, which replaces the first one
// it finds; these texts are not handed to a printf function.
constexpr const char* kSaveFailedText = "The capture could not be saved to %s.";
constexpr const char* kSavedText = "The capture was saved to %s.";
constexpr const char* kReplaceText = "%s already exists. Do you want to replace it?";
constexpr const char* kNameTooLongText =
    "The name is too long: a file name can have at most %d bytes here (a letter with an accent "
    "or of another script takes two or more). Please choose a shorter name.";

// The save dialog's filter in the usual form, "description|pattern|...||", as the toolkit's
// name filters "description (pattern)", in the same order. A description that shows its
// pattern already ("JPEG (*.jpg)") is not given it twice.
QStringList NameFilters(const std::string& filter) {
    // Splitting the built-in filter gives ten parts: four pairs and two empty strings from the
    // closing "||". The loop takes the pairs at 0, 2, 4 and 6 and stops at 8.
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList names;
    // The bound i + 1 also drops a last description that has no pattern after it.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break; // the closing "||"
        QString patterns = parts[i + 1].trimmed();
        // Qt lists the patterns of one filter with spaces between them, so "*.jpg;*.jpeg" becomes
        // "*.jpg *.jpeg".
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        QString description = parts[i].trimmed();
        const QString shown = QStringLiteral("(") + patterns + QLatin1Char(')');
        // "JPEG (*.jpg)" is cut to "JPEG" here and gets its "(*.jpg)" back below, while a bare
        // "JPEG" simply gains it. Both end up as the same filter.
        if (description.endsWith(shown))
            description = description.left(description.size() - shown.size()).trimmed();
        names << (description.isEmpty() ? shown : description + QLatin1Char(' ') + shown);
    }
    return names;
}

// A catalog text of the "String Table", or the built-in English one when the language file
// has none.
std::string TextOr(const TextCatalog& catalog, const char* key, const char* builtIn,
                   std::size_t size = 300) {
    // An empty text counts as missing, so a language file cannot blank out a message.
    std::string text = catalog.CatalogText("String Table", key, size);
    return text.empty() ? std::string(builtIn) : text;
}

// `text` with its first `mark` replaced by `value`: a language file's text is never a format.
std::string FilledIn(std::string text, std::string_view mark, const std::string& value) {
    // A text without the mark stays as it is, and the message then appears without the value.
    // Percent signs inside the value, such as in a file name, have no effect.
    if (const std::size_t at = text.find(mark); at != std::string::npos)
        text.replace(at, mark.size(), value);
    return text;
}

// The longest file name, in bytes, that the folder's file system takes.
std::size_t NameMax(const QString& folder) {
    // pathconf gives -1 for a folder that does not exist and also when there is no limit; both
    // fall back to 255 bytes.
    const long max = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return max > 0 ? static_cast<std::size_t>(max) : std::size_t{255};
}

// The toolkit's save dialog, which asks about the file that will really be written: the
// typed name with the extension that the save adds. It refuses a name that the file system
// cannot take, and says why, where the toolkit's own check says nothing.
class CaptureSaveDialog final : public QFileDialog {
public:
    // Keeps a reference to the catalog and a plain pointer to the message boxes, so both must
    // outlive the dialog. The boxes may be null; MayWrite then decides without asking.
    CaptureSaveDialog(QWidget* owner, const QString& caption, const QString& folder, QStringList names,
                      const TextCatalog& catalog, MessageBoxes* boxes)
        : QFileDialog(owner, caption, folder), names_(std::move(names)), catalog_(catalog), boxes_(boxes) {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        // Its own dialog: the same on every desktop, and it stays in this process. The
        // question about replacing a file is asked below, for the name that is written.
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::DontConfirmOverwrite);
        // The flag is set before the dialog is first shown, because changing window flags on a
        // visible window hides it.
        setWindowFlag(Qt::WindowStaysOnTopHint); // over the canvas
        if (!names_.isEmpty())
            setNameFilters(names_);
    }

    // The chosen path as file system bytes, with the filter's position counted from 1. With the
    // built-in filters "Bitmap (*.bmp)" is at index 1 and gives 2; 0 means that the selected
    // filter is not one of names_.
    SaveChoice Choice() const {
        const QStringList files = selectedFiles();
        const qsizetype index = names_.indexOf(selectedNameFilter());
        return SaveChoice{files.isEmpty() ? std::string() : QFile::encodeName(files.front()).toStdString(),
                          index >= 0 ? static_cast<int>(index) + 1 : 0};
    }

    // Returning without calling the base class keeps the dialog open, so after a refused name or a
    // "No" the user can correct it. The check runs on the path from CaptureTargetOf, not on the
    // typed text.
    void accept() override {
        const QStringList files = selectedFiles();
        // A folder's name opens the folder, as the toolkit does it.
        if (!files.isEmpty() && !QFileInfo(files.front()).isDir() && !MayWrite(CaptureTargetOf(Choice())))
            return;
        QFileDialog::accept();
    }

private:
    // Decides whether the dialog may close with this target. Without message boxes a name that is
    // too long is still refused, with only a log line, and an existing file is accepted without a
    // question.
    bool MayWrite(const CaptureTarget& target) const {
        MessageBoxes* boxes = boxes_;
        // Reverses the encodeName of Choice(), so names outside ASCII reach QFileInfo as they were
        // typed.
        const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(target.Path)));
        const std::size_t nameMax = NameMax(file.absolutePath());
        // The length is checked first: such a file cannot exist, so there would be nothing to ask
        // about replacing. The limit is that of the folder being written to, as it can differ
        // between file systems.
        if (CheckCaptureName(target.Path, nameMax) == CaptureNameProblem::TooLong) {
            Log(logcat::Ui, "save dialog: the name of " + target.Path + " is too long");
            if (boxes)
                (void)boxes->Show(FilledIn(TextOr(catalog_, "Msg_Name_TooLong", kNameTooLongText), "%d",
                                           std::to_string(nameMax)),
                                  {}, MessageButtons::Ok);
            return false;
        }
        // A folder of the name is no file to replace: the save says that it failed.
        if (file.exists() && !file.isDir() && boxes)
            return boxes->Show(FilledIn(TextOr(catalog_, "Msg_Replace", kReplaceText), "%s", target.Path), {},
                               MessageButtons::YesNo) == MessageResult::Yes;
        // Reached for a new name, for a name that is an existing folder, and for any name short
        // enough when there are no message boxes.
        return true;
    }

    QStringList names_;
    const TextCatalog& catalog_;
    MessageBoxes* boxes_;
};

// Where the save dialog opens: the user's pictures folder when there is one.
QString CaptureFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // writableLocation can name a folder that was never created, hence the second test. The home
    // folder is the fallback.
    if (!pictures.isEmpty() && QDir(pictures).exists())
        return pictures;
    return QDir::homePath();
}

} // namespace

// Connects the command logic in commands_ with the desktop: commands_ gets this object as its host
// and calls back into the methods below. These use a hook where one is set and otherwise do
// nothing or use the state kept here. desktop_ may be null when no connection could be opened;
// docks_ then stays null too, and the dock calls do nothing.
CScreenCommands::CScreenCommands(AnnotationContext program, ScreenCommandHooks hooks)
    : program_(std::move(program)), hooks_(std::move(hooks)), desktop_(DesktopWindowsX11::Open()),
      commands_(*this, program_.ToolbarState) {
    if (desktop_) {
        docks_ = std::make_unique<HiddenDocks>(*desktop_, HiddenDocks::DefaultStateFile());
        docks_->Show(); // what a Brivanta that died left hidden
    }
    // Twice a second the programs that have ended are collected and the canvas is checked. The
    // timer runs on this object's thread and also ticks inside the nested event loop of the save
    // dialog.
    reaper_.setInterval(500);
    connect(&reaper_, &QTimer::timeout, this, [this] {
        launcher_.Reap();
        commands_.WatchCanvas();
    });
    reaper_.start();
}

// Brings hidden docks back on a normal exit; the constructor does it for a run that ended without
// getting here.
CScreenCommands::~CScreenCommands() { ShowDocks(); }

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

// Blocks the calling thread without handling events. The time must not be negative, because the
// cast to an unsigned type would turn it into a very long sleep.
void CScreenCommands::Wait(std::chrono::milliseconds time) {
    QThread::msleep(static_cast<unsigned long>(time.count()));
}

void CScreenCommands::RepaintAll() {
    if (program_.Platform.Screen)
        program_.Platform.Screen->RepaintAll();
}

// Replaces the screenshot held from before. Without a screen the image is null and the answer is
// false.
bool CScreenCommands::TakeScreenshot() {
    screenshot_ = program_.Platform.Screen ? program_.Platform.Screen->Screenshot() : QImage();
    // SaveScreenshot reads the pixels as 32-bit words, so another format has to be converted here
    // first.
    if (!screenshot_.isNull() && screenshot_.format() != QImage::Format_RGB32)
        screenshot_ = screenshot_.convertToFormat(QImage::Format_RGB32);
    return !screenshot_.isNull();
}

bool CScreenCommands::SaveScreenshot(const std::string& path, std::int32_t format, std::int32_t quality) {
    if (screenshot_.isNull())
        return false;
    // An inch is 0.0254 metres: 3780 dots per metre give 96.012, rounded to 96. An image without a
    // resolution gives 0 and is saved with 96.
    const int dpiX = qRound(screenshot_.dotsPerMeterX() * 0.0254);
    const int dpiY = qRound(screenshot_.dotsPerMeterY() * 0.0254);
    // The bitmap only points at the pixels of screenshot_, which must therefore stay unchanged
    // until SaveScreenImage returns. The bytes per line are passed along because rows can be
    // longer than their pixels.
    const ScreenBitmap bitmap{reinterpret_cast<const std::uint32_t*>(screenshot_.constBits()),
                              screenshot_.width(), screenshot_.height(), screenshot_.bytesPerLine(),
                              dpiX > 0 ? dpiX : 96, dpiY > 0 ? dpiY : 96};
    return program_.SaveScreenImage(bitmap, path, format, quality) == 1;
}

// Assigning a null image lets go of the pixels; SaveScreenshot answers false until the next
// TakeScreenshot.
void CScreenCommands::DropScreenshot() { screenshot_ = QImage(); }

// The hook replaces the local flag completely. ClearPending and SetClearPending must be set
// together, or one side would use the owner's state and the other the flag here.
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

bool CScreenCommands::PenCanvasLayer() { return program_.Settings.PenCanvasLayer; }

std::int32_t CScreenCommands::JpegQuality() { return program_.Settings.JpegCompressRatio; }

std::string CScreenCommands::FilterText() { return TextOr(program_.Catalog, "Support File Format", kFilterText); }

// localtime_r fills a local buffer, so unlike localtime it shares no static result with other
// threads.
std::tm CScreenCommands::LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void CScreenCommands::SelectMode(std::int32_t id) {
    if (hooks_.SelectMode)
        hooks_.SelectMode(id);
}

void CScreenCommands::SetHandOverBlocked(bool on) { program_.Flags->HandOverBlocked.store(on); }

void CScreenCommands::SetModalActive(bool on) { program_.ModalActive.store(on); }

// Runs the dialog modally and gives nothing on Cancel or without a selected file. exec() handles
// events in a nested loop, so timers and canvas messages still arrive while it is open.
std::optional<SaveChoice> CScreenCommands::RunSaveDialog(const std::string& filter,
                                                         const std::string& defaultName) {
    QWidget* owner = hooks_.Toolbar ? hooks_.Toolbar() : nullptr;
    CaptureSaveDialog dialog(owner,
                             QString::fromStdString(TextOr(program_.Catalog, "Save Dialog Caption", kSaveCaptionText)),
                             CaptureFolder(), NameFilters(filter), program_.Catalog, program_.Platform.Boxes.get());
    dialog.selectFile(QString::fromStdString(defaultName));
    // Placed after the default name is selected and before exec(), so it opens in position. The
    // keyboard timers started here fire inside exec().
    PlaceSaveDialog(dialog);
    Log(logcat::Ui, "save dialog: " + defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.Choice();
}

// Works out the place in X pixels, as the monitor area is given, and converts the result back for
// Qt. The on-screen keyboard is in X pixels as well, so it can be placed directly. With an empty
// area the dialog keeps its default place.
void CScreenCommands::PlaceSaveDialog(QDialog& dialog) {
    const ScreenArea area = WorkMonitorArea();
    if (area.Empty())
        return;
    // The toolkit's units are X pixels divided by the scale.
    const qreal scale = dialog.devicePixelRatioF() > 0 ? dialog.devicePixelRatioF() : 1.0;
    // Both conversions cut off fractions. At scale 1.5, 380 units plus the 30 of the title make
    // 615 pixels, and 615 pixels turn back into 410 units.
    const auto toX = [scale](int v) { return static_cast<int>(v * scale); };
    const auto fromX = [scale](int v) { return static_cast<int>(v / scale); };
    // The frame's title bar, until the window manager tells it.
    constexpr int kTitleGuess = 30;
    // The dialog asks for at least 560 by 380 units, even if its own hint is smaller.
    const QSize hint = dialog.sizeHint().expandedTo(QSize(560, 380));
    // The namespace is needed because this method has the same name and would hide the free
    // function.
    const ScreenArea frame = brivanta::PlaceSaveDialog(
        area, toX(hint.width()), toX(hint.height() + kTitleGuess),
        toX(dialog.minimumSizeHint().height() + kTitleGuess));
    // resize() sets the size without the frame, so the guessed title bar comes off again: 410
    // units of frame leave 380. move() places the frame itself and needs no such correction.
    dialog.resize(fromX(frame.Width()), fromX(frame.Height()) - kTitleGuess);
    dialog.move(fromX(frame.left), fromX(frame.top));

    // The keyboard goes beside the dialog once the window manager has framed and placed it,
    // and once more a little later: a keyboard that has just started puts itself where it
    // was the last time.
    QPointer<QDialog> shown(&dialog);
    // Looks up the keyboard each time it runs, since the keyboard may start or close while the
    // dialog is open. The pointer copy is empty once the dialog is gone.
    const auto placeKeyboard = [this, shown, area, toX] {
        if (!shown || !shown->isVisible() || !desktop_)
            return;
        const std::optional<WindowId> keyboard = desktop_->FindWindowOfClass(kKeyboardClass);
        if (!keyboard)
            return;
        const QRect f = shown->frameGeometry();
        // Left plus width is used because QRect::right() is one less than that for historical
        // reasons, while this area wants the edge past the last pixel.
        const ScreenArea dialogArea{toX(f.left()), toX(f.top()), toX(f.left() + f.width()),
                                    toX(f.top() + f.height())};
        const ScreenArea place = PlaceKeyboardBeside(area, dialogArea);
        if (!place.Empty() && desktop_->MoveWindow(*keyboard, place))
            Log(logcat::Ui, "on-screen keyboard placed at " + AreaGeometryText(place) + ", the save dialog at " +
                                AreaGeometryText(dialogArea));
    };
    // With the dialog as context, a timer that has not fired yet is dropped when the dialog is
    // destroyed.
    QTimer::singleShot(400, &dialog, placeKeyboard);
    QTimer::singleShot(1500, &dialog, placeKeyboard);
}

// The monitor the program works on, in X pixels. If it is unknown, Qt's primary screen stands in,
// multiplied by its scale: a width of 1280 at 1.5 gives 1920. Without a screen the area is empty,
// which callers have to check.
ScreenArea CScreenCommands::WorkMonitorArea() const {
    if (const std::optional<MonitorInfo> monitor = program_.Platform.Monitor->Get())
        return monitor->Area;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        const qreal scale = screen->devicePixelRatio();
        return {static_cast<int>(g.left() * scale), static_cast<int>(g.top() * scale),
                static_cast<int>((g.left() + g.width()) * scale), static_cast<int>((g.top() + g.height()) * scale)};
    }
    return {};
}

// Without message boxes the failure is not shown at all.
void CScreenCommands::ShowSaveFailed(const std::string& path) {
    if (program_.Platform.Boxes)
        (void)program_.Platform.Boxes->Show(FilledIn(TextOr(program_.Catalog, "Msg_Save_Failed", kSaveFailedText), "%s", path), {},
                                          MessageButtons::Ok);
}

void CScreenCommands::ShowSaved(const std::string& path) {
    if (program_.Platform.Boxes)
        (void)program_.Platform.Boxes->Show(FilledIn(TextOr(program_.Catalog, "Msg_Saved", kSavedText), "%s", path), {},
                                          MessageButtons::Ok);
}

// Tells whether the keyboard's window is there and, when asked, restores it too. A restore that
// fails does not change the answer.
bool CScreenCommands::KeyboardWindowExists(bool restore) {
    if (!desktop_)
        return false;
    const std::optional<WindowId> window = desktop_->FindWindowOfClass(kKeyboardClass);
    if (window && restore)
        (void)desktop_->RestoreWindow(*window);
    return window.has_value();
}

// The "Soft Keyboard" setting wins over the default program. Only the default is looked for on the
// PATH first; a configured command goes straight to the launcher. No result means that nothing was
// started.
std::optional<ProgramId> CScreenCommands::StartKeyboard() {
    const ProfileFile settings(program_.SettingsPath);
    // The settings are opened anew for each start instead of using program_.Settings.
    const std::string command = settings.GetString(kSettingsSection, "Soft Keyboard", "", 1024);
    std::vector<std::string> args{kKeyboardProgram};
    if (!command.empty()) {
        // Split as a shell would, so quoted arguments keep their spaces. A command that cannot be
        // split is logged and does not fall back to the default keyboard.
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
    // The keyboard's own warnings (its settings, the accessibility bus) go to the debug log.
    const std::optional<int> pid = launcher_.Start(args, ChildOutput::Log);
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
    if (ScreenSurface* screen = program_.Platform.Screen.get())
        screen->ClearSeparateDrawing(screen->Bounds());
}

// The local state is cleared before CanvasActiveChanged is called, so a listener that asks back
// already finds no canvas in it.
void CScreenCommands::ForgetCanvas() {
    if (hooks_.ForgetCanvas)
        hooks_.ForgetCanvas();
    canvasActive_.store(false);
    canvasWindow_.store(0);
    if (hooks_.CanvasActiveChanged)
        hooks_.CanvasActiveChanged(false);
}

// Takes the canvas program's reports and turns them into local state and calls to commands_. A
// report whose seal commands_ does not accept changes nothing; it is logged unless it is Quit,
// which is expected here from our own broadcast.
void CScreenCommands::OnScreenDrawMessage(std::int32_t code, std::int32_t value, MessageSeal seal) {
    // Our own broadcast of 1 comes back to us without a seal too.
    if (!commands_.AcceptsCanvasReport(seal)) {
        if (code != screen_draw::Value(screen_draw::Code::Quit))
            LogDebug(logcat::Annotation, "ignoring canvas report " + std::to_string(code) +
                                             " that is not from the running canvas");
        return;
    }
    switch (static_cast<screen_draw::Code>(code)) {
    case screen_draw::Code::OnTop:
        canvasActive_.store(value != 0);
        if (hooks_.CanvasActiveChanged)
            hooks_.CanvasActiveChanged(value != 0);
        break;
    case screen_draw::Code::Window:
        // Zero stands for no window throughout this class, so a zero or negative value also
        // forgets the earlier one.
        canvasWindow_.store(value > 0 ? static_cast<WindowId>(value) : 0);
        break;
    case screen_draw::Code::Ready:
        // The toolbar appears only in operation mode 0, but commands_ hears of the ready canvas in
        // every mode.
        if (program_.Settings.OperationMode == 0)
            ShowToolbar(true);
        commands_.OnCanvasReady();
        break;
    case screen_draw::Code::Background:
        commands_.OnBackgroundPainted(value);
        break;
    default:
        break; // our own broadcast of 1, and codes for the canvas
    }
}

bool CScreenCommands::CanvasButtonChecked() {
    return hooks_.CanvasButtonChecked ? hooks_.CanvasButtonChecked() : canvasChecked_;
}

void CScreenCommands::SetCanvasButtonChecked(bool on) {
    if (hooks_.SetCanvasButtonChecked)
        hooks_.SetCanvasButtonChecked(on);
    // The local copy follows even when the hook has set the button.
    canvasChecked_ = on;
}

// Two 32-bit draws fill the upper and lower half: 1 and 2 give 0x100000002. Zero is drawn again,
// so a seal is never 0.
MessageSeal CScreenCommands::NewCanvasSeal() {
    std::random_device random;
    MessageSeal seal = 0;
    while (seal == 0)
        seal = MessageSeal{random()} << 32 | MessageSeal{random()};
    return seal;
}

// True only when a window was reported and can no longer be found. It is not the opposite of
// CanvasWindowExists(): with no window known or no desktop connection, both are false.
bool CScreenCommands::CanvasWindowGone() {
    const WindowId window = hooks_.CanvasWindow ? hooks_.CanvasWindow() : canvasWindow_.load();
    return window != 0 && desktop_ && !desktop_->TopLevelOf(window);
}

// Starts the canvas with the toolbar's window id as first argument and, when the monitor is known,
// its area as second. The seal, the display server and perhaps the background travel in the
// environment. Without a toolbar window nothing is started, since the canvas would have nowhere to
// report.
std::optional<ProgramId> CScreenCommands::StartCanvasProgram(MessageSeal seal) {
    QWidget* toolbar = hooks_.Toolbar ? hooks_.Toolbar() : nullptr;
    if (!toolbar) {
        Log(logcat::Annotation, "no toolbar window for the canvas to report to");
        return std::nullopt;
    }
    const std::string program = program_.ProgramDir + screen_draw::kCanvasProgram;
    // winId() creates the native window if the toolbar has none yet, so the id exists even before
    // the toolbar was first shown.
    const std::string window = std::to_string(static_cast<WindowId>(toolbar->winId()));
    std::vector<std::string> args{program, window};
    std::vector<std::string> environment;
    // The canvas covers the monitor the program works on.
    if (const std::optional<MonitorInfo> monitor = program_.Platform.Monitor->Get())
        args.push_back(AreaGeometryText(monitor->Area));
    // In the environment, which other users cannot read, not on the command line.
    char sealText[32];
    // A 64-bit seal takes at most 16 hexadecimal digits and the closing null, so the buffer has
    // room to spare.
    std::snprintf(sealText, sizeof sealText, "%llx", static_cast<unsigned long long>(seal));
    environment.push_back(std::string(kCanvasSealVariable) + "=" + sealText);
    environment.push_back(std::string(kCanvasDisplayServerVariable) + "=" +
                          DisplayServerName(program_.Platform.DisplayServer));
    // Photograph is passed by leaving the variable out.
    if (nextBackground_ != screen_draw::Background::Photograph)
        environment.push_back(std::string(screen_draw::kBackgroundVariable) + "=" +
                              std::to_string(static_cast<int>(nextBackground_)));
    const std::optional<int> pid = launcher_.Start(args, ChildOutput::Inherit, environment);
    if (!pid) {
        Log(logcat::Annotation, "the canvas program " + program + " could not be started");
        return std::nullopt;
    }
    Log(logcat::Annotation, "canvas started for window " + window);
    return pid;
}

// Does nothing until a canvas window is known. Must run on the user-interface thread; NotifyCanvas
// sees to that. A failed post is only logged, and the stored window id stays.
void CScreenCommands::SendCanvas(std::int32_t code, std::int32_t value) {
    const WindowId window = hooks_.CanvasWindow ? hooks_.CanvasWindow() : canvasWindow_.load();
    if (window == 0 || !program_.Platform.Windows)
        return;
    if (!program_.Platform.Windows->PostMessage(window, message::ScreenDraw, code, value))
        Log(logcat::Annotation, "the canvas window " + std::to_string(window) + " has gone");
}

// May be called from any thread. From another one the message is queued and the call returns
// before it is sent; the window is looked up at sending time, so it may have changed by then.
void CScreenCommands::NotifyCanvas(std::int32_t code, std::int32_t value) {
    // The X connection of the window system is the user-interface thread's.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, code, value] { SendCanvas(code, value); },
                                  Qt::QueuedConnection);
        return;
    }
    SendCanvas(code, value);
}

bool CScreenCommands::CanvasWindowExists() {
    const WindowId window = hooks_.CanvasWindow ? hooks_.CanvasWindow() : canvasWindow_.load();
    return window != 0 && desktop_ && desktop_->TopLevelOf(window).has_value();
}

// The automatic canvas counts only while the fixed canvas layer is off; with both settings on, the
// answer is false.
bool CScreenCommands::PenCanvasAuto() { return !program_.Settings.PenCanvasLayer && program_.Settings.PenCanvasAuto; }

// Used by the next StartCanvasProgram and kept for later starts until it is set again; a running
// canvas is not told.
void CScreenCommands::SetNextCanvasBackground(screen_draw::Background background) { nextBackground_ = background; }

std::vector<StrokeRecord> CScreenCommands::TakeCanvasStrokes() {
    StrokeStore* store = hooks_.Strokes ? hooks_.Strokes() : nullptr;
    return store ? store->TakeRecords(StrokeListId::Canvas) : std::vector<StrokeRecord>{};
}

// Without a stroke store the strokes handed in are dropped, here and in PutDesktopStrokes.
void CScreenCommands::PutCanvasStrokes(std::vector<StrokeRecord> strokes) {
    if (StrokeStore* store = hooks_.Strokes ? hooks_.Strokes() : nullptr)
        store->PutRecords(StrokeListId::Canvas, std::move(strokes));
}

void CScreenCommands::PutDesktopStrokes(std::vector<StrokeRecord> strokes) {
    if (StrokeStore* store = hooks_.Strokes ? hooks_.Strokes() : nullptr)
        store->PutRecords(StrokeListId::Desktop, std::move(strokes));
}

// A copy of the list for painting elsewhere; it is empty without a store, after a clean that is
// still pending, or when the store has no such list.
std::vector<StrokeRecord> CScreenCommands::CopyStrokes(StrokeListKind list) {
    StrokeStore* store = hooks_.Strokes ? hooks_.Strokes() : nullptr;
    const StrokeListId id = list == StrokeListKind::Canvas ? StrokeListId::Canvas : StrokeListId::Desktop;
    if (!store || store->ClearPending(id))
        return {}; // cleaned away: not what the screen shows
    std::optional<StrokeList> copy = store->CopyList(id);
    if (!copy)
        return {};
    for (StrokeRecord& r : copy->Records) {
        // Every copied stroke is marked closed, because one still being drawn will get no more
        // points in the copy. Its coverage is let go as well. The flag in the store's own record
        // stays as it was.
        r.Closed = true;
        r.Coverage.reset();
    }
    // A stroke being drawn has its points so far.
    return std::move(copy->Records);
}

void CScreenCommands::TakePageKeys(bool on) {
    // The keys are held only while wanted, since a grab keeps them from the other programs.
    if (!on) {
        pageKeys_.Release();
        return;
    }
    // The key handler can outlast this object in principle, so it holds a guarded pointer and does
    // nothing once that is empty.
    QPointer<CScreenCommands> self(this);
    if (pageKeys_.Grab([self](PageKey key) {
            if (!self)
                return;
            if (key == PageKey::Next)
                (void)self->commands_.NextPage();
            else
                (void)self->commands_.PreviousPage();
        }))
        Log(logcat::Annotation, "Page Down and Page Up turn the board's pages");
}

void CScreenCommands::BoardChanged() {
    if (hooks_.BoardChanged)
        hooks_.BoardChanged();
}

// Unlike SendCanvas this needs no known canvas window. The message also comes back to this
// program, where OnScreenDrawMessage drops it.
void CScreenCommands::BroadcastCanvasQuit() {
    if (program_.Platform.Windows)
        (void)program_.Platform.Windows->Broadcast(message::ScreenDraw,
                                                 screen_draw::Value(screen_draw::Code::Quit), 0);
}

} // namespace brivanta
