// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ScreenCommands.h"

#include "platform/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace brivanta {

using namespace std::chrono_literals;

namespace {

// Where the file name starts in `path`: after its last slash.
std::size_t NameStart(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

} // namespace

CaptureFormat CaptureFormatOfFilter(int filterIndex) noexcept {
    switch (filterIndex) {
    case 2:
        return {0, ".bmp"};
    case 3:
        return {3, ".png"};
    case 4:
        return {2, ".tif"};
    default:
        return {1, ".jpg"};
    }
}

std::string WithCaptureExtension(std::string path, const CaptureFormat& format) {
    const std::size_t nameStart = NameStart(path);
    const std::size_t dot = path.find_last_of('.');
    // ".hidden" is a name without an extension, as the file dialogs see it.
    const bool hasExtension = dot != std::string::npos && dot > nameStart && dot + 1 < path.size();
    if (!hasExtension) {
        if (!path.empty() && path.back() == '.')
            path.pop_back();
        path += format.Extension;
    }
    return path;
}

std::optional<CaptureFormat> CaptureFormatOfExtension(std::string_view path) {
    const std::size_t nameStart = NameStart(path);
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || dot <= nameStart)
        return std::nullopt; // none, or a leading dot only
    std::string extension(path.substr(dot + 1));
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "jpg" || extension == "jpeg")
        return CaptureFormatOfFilter(1);
    if (extension == "bmp")
        return CaptureFormatOfFilter(2);
    if (extension == "png")
        return CaptureFormatOfFilter(3);
    if (extension == "tif" || extension == "tiff")
        return CaptureFormatOfFilter(4);
    return std::nullopt;
}

CaptureTarget CaptureTargetOf(const SaveChoice& choice) {
    const CaptureFormat chosen = CaptureFormatOfFilter(choice.FilterIndex);
    std::string path = WithCaptureExtension(choice.Path, chosen);
    // "board.png" typed while the filter says JPEG is a PNG file: the name is what the user
    // sees of the format.
    const std::optional<CaptureFormat> named = CaptureFormatOfExtension(path);
    return {std::move(path), named ? *named : chosen};
}

CaptureNameProblem CheckCaptureName(std::string_view path, std::size_t nameMax) {
    const std::string_view name = path.substr(NameStart(path));
    if (name.empty())
        return CaptureNameProblem::Empty;
    if (name.size() > nameMax)
        return CaptureNameProblem::TooLong;
    return CaptureNameProblem::None;
}

namespace {

// The keyboard's greatest height on an area: two fifths of it.
int KeyboardGreatestHeight(const ScreenArea& area) { return area.Height() * 2 / 5; }

} // namespace

ScreenArea PlaceSaveDialog(const ScreenArea& area, int width, int height, int minHeight) {
    const int w = std::clamp(width, 1, std::max(area.Width(), 1));
    const int least = std::min(std::max(minHeight, 1), area.Height());
    const int h = std::max(std::min(height, area.Height() - KeyboardLeastHeight(area)), least);
    // The keyboard takes the band under the dialog, up to its greatest height; the dialog
    // stands in the middle of what is left above that.
    const int keyboard = std::min(KeyboardGreatestHeight(area), area.Height() - h);
    const int top = area.top + std::max((area.Height() - keyboard - h) / 2, 0);
    const int left = area.left + (area.Width() - w) / 2;
    return {left, top, left + w, top + h};
}

ScreenArea PlaceKeyboardBeside(const ScreenArea& area, const ScreenArea& dialog) {
    const int dialogTop = std::clamp(dialog.top, area.top, area.bottom);
    const int dialogBottom = std::clamp(dialog.bottom, area.top, area.bottom);
    const int below = area.bottom - dialogBottom;
    const int above = dialogTop - area.top;
    const int band = std::max(below, above);
    if (band <= 0)
        return {};
    const int height = std::min(band, KeyboardGreatestHeight(area));
    const int width = std::min(area.Width(), height * 3);
    const int left = area.left + (area.Width() - width) / 2;
    const int top = below >= above ? area.bottom - height : area.top;
    return {left, top, left + width, top + height};
}

std::string DefaultCaptureName(const std::tm& local) {
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(name, sizeof name, "%04d-%02d-%02d-%02d-%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return name;
}

bool ScreenCommands::OnCommand(int id) {
    switch (id) {
    case screen_button::CleanScreen:
        CleanScreen();
        return true;
    case screen_button::ScreenCapture:
        ScreenCapture();
        return true;
    case screen_button::RedrawScreen:
        RedrawScreen();
        return true;
    case screen_button::SoftKeyboard:
        SoftKeyboard();
        return true;
    case screen_button::Canvas:
        SwitchCanvas();
        return true;
    default:
        return false;
    }
}

bool ScreenCommands::CanvasListActive() const {
    return (port_.PenCanvasLayer() || toolbar_.BoardShown()) && toolbar_.CanvasOpen() && port_.CanvasActive();
}

// Canvas ink is drawn again without a wipe, and pause is not used there. On the desktop the
// repaint removes the ink first; strokes drawn without the pause could be painted over by windows
// still repainting.
void ScreenCommands::RepaintInk(std::chrono::milliseconds pause) {
    if (CanvasListActive()) {
        port_.RedrawStrokes(StrokeListKind::Canvas);
        return;
    }
    port_.RepaintAll();
    port_.Wait(pause);
    port_.RedrawStrokes(StrokeListKind::Desktop);
}

void ScreenCommands::CleanScreen() {
    port_.RepaintAll();
    port_.SetClearPending(true);
    toolbar_.SetMenuOpen(false);
}

void ScreenCommands::RedrawScreen() {
    toolbar_.SetMenuOpen(true);
    port_.SetClearPending(false);
    // The toolbar stays hidden, with its reshow flag off, until the strokes are drawn and a last
    // pause has passed.
    port_.ShowToolbar(false);
    port_.SetReshowToolbarAfterRedraw(false);
    RepaintInk(400ms);
    port_.Wait(200ms);
    port_.ShowToolbar(true);
    port_.SetReshowToolbarAfterRedraw(true);
    toolbar_.SetMenuOpen(false);
}

bool ScreenCommands::WaitForKeyboardWindow(ProgramId program) {
    // Once there, its window is brought over the canvas: the keyboard is for the dialog.
    for (auto waited = 0ms; waited < kKeyboardWait; waited += kKeyboardPoll) {
        if (port_.KeyboardWindowExists(true))
            return true;
        if (!port_.ProgramRunning(program)) {
            Log(logcat::Annotation, "the on-screen keyboard ended before its window opened");
            return false;
        }
        port_.Wait(kKeyboardPoll);
    }
    if (port_.KeyboardWindowExists(true))
        return true;
    Log(logcat::Annotation, "the on-screen keyboard opened no window within " +
                                std::to_string(kKeyboardWait.count()) + " ms; going on without it");
    return false;
}

bool ScreenCommands::Photograph() {
    port_.ShowToolbar(false);
    port_.Wait(100ms);

    // The photograph shows the canvas without its band, and the ink on it.
    if (toolbar_.CanvasOpen()) {
        port_.SendCanvas(screen_draw::Value(screen_draw::Code::Frame), 0);
        port_.Wait(300ms);
        if (!port_.ClearPending()) {
            port_.SetReshowToolbarAfterRedraw(false);
            RepaintInk(100ms);
            port_.Wait(500ms);
            port_.SetReshowToolbarAfterRedraw(true);
        }
    }
    const bool photographed = port_.TakeScreenshot();
    if (!photographed)
        Log(logcat::Annotation, "the screen could not be photographed for the capture");
    if (toolbar_.CanvasOpen())
        port_.SendCanvas(screen_draw::Value(screen_draw::Code::Frame), 1);
    port_.ShowToolbar(true);
    return photographed;
}

bool ScreenCommands::SavePhotograph(const CaptureTarget& target, bool photographed) {
    const std::int32_t quality =
        target.Format.Code == CaptureFormatOfFilter(1).Code ? port_.JpegQuality() : kNoCaptureQuality;
    const bool saved = photographed && port_.SaveScreenshot(target.Path, target.Format.Code, quality);
    if (saved) {
        port_.SetClearPending(true); // the annotation is finished
        Log(logcat::Annotation, "capture saved to " + target.Path);
    } else {
        // The ink stays redrawable: nothing counts as saved.
        Log(logcat::Annotation, "the capture was not saved to " + target.Path);
    }
    return saved;
}

bool ScreenCommands::CaptureToFile(const CaptureTarget& target) {
    port_.SetHandOverBlocked(true);
    toolbar_.SetMenuOpen(true);
    const bool photographed = Photograph();
    port_.SetHandOverBlocked(false);
    const bool saved = SavePhotograph(target, photographed);
    port_.DropScreenshot();
    toolbar_.SetMenuOpen(false);
    return saved;
}

void ScreenCommands::ScreenCapture() {
    const TrackingMode remembered = toolbar_.SelectedMode();
    port_.SetHandOverBlocked(true);
    const bool photographed = Photograph();
    const std::string filter = port_.FilterText();

    // A keyboard for typing the file name with the pen.
    std::optional<ProgramId> startedKeyboard;
    if (!port_.KeyboardWindowExists(false)) {
        startedKeyboard = ShowSoftKeyboard();
        if (startedKeyboard)
            (void)WaitForKeyboardWindow(*startedKeyboard);
    }

    port_.SetHandOverBlocked(false);
    port_.SelectMode(static_cast<std::int32_t>(TrackingMode::Mouse)); // the pen works the dialog
    toolbar_.SetMenuOpen(false);

    const std::string defaultName = DefaultCaptureName(port_.LocalTime());
    toolbar_.SetMenuOpen(true);
    port_.SetModalActive(true);
    const std::optional<SaveChoice> choice = port_.RunSaveDialog(filter, defaultName);

    if (choice) {
        const CaptureTarget target = CaptureTargetOf(*choice);
        const bool saved = SavePhotograph(target, photographed);
        if (!saved)
            port_.ShowSaveFailed(target.Path);
        if (startedKeyboard)
            port_.EndKeyboard(*startedKeyboard);
        if (saved)
            port_.ShowSaved(target.Path);
        // The mode stays mouse.
    } else {
        if (startedKeyboard) {
            port_.EndKeyboard(*startedKeyboard);
            port_.Wait(400ms);
        }
        if (toolbar_.SelectedMode() != remembered)
            port_.SelectMode(static_cast<std::int32_t>(remembered));
        if (remembered != TrackingMode::Mouse && !port_.ClearPending()) {
            port_.Wait(600ms);
            RedrawScreen();
        }
    }
    port_.DropScreenshot();
    toolbar_.SetMenuOpen(false);
    port_.SetModalActive(false);
}

// An empty result means either that a window was already there or that the start failed.
std::optional<ProgramId> ScreenCommands::ShowSoftKeyboard() {
    if (port_.KeyboardWindowExists(true))
        return std::nullopt;
    return port_.StartKeyboard();
}

void ScreenCommands::SoftKeyboard() {
    port_.SetHandOverBlocked(true);
    (void)ShowSoftKeyboard();
    port_.SetHandOverBlocked(false);
    port_.SelectMode(static_cast<std::int32_t>(TrackingMode::Mouse)); // the pen types as a mouse
    toolbar_.SetMenuOpen(false);
}

void ScreenCommands::SwitchCanvas() {
    // With a canvas layer the button's check decides; otherwise CanvasOpen is taken as it stands.
    if (port_.PenCanvasLayer())
        toolbar_.SetCanvasOpen(port_.CanvasButtonChecked());
    if (toolbar_.CanvasOpen())
        StartCanvas();
    else
        EndCanvas();
}

void ScreenCommands::StartCanvas() {
    port_.ShowToolbar(false);
    const MessageSeal seal = port_.NewCanvasSeal();
    const std::optional<ProgramId> program = port_.StartCanvasProgram(seal);
    if (!program) {
        // Nothing freezes the screen: the toolbar and the button say so.
        toolbar_.SetCanvasOpen(false);
        port_.SetCanvasButtonChecked(false);
        port_.ShowToolbar(true);
        return;
    }
    canvas_ = RunningCanvas{*program, seal};
    port_.HideDocks();
    // A board's ink comes once its background is painted (OnCanvasReady).
    if (!toolbar_.BoardShown() && !port_.ClearPending()) {
        toolbar_.SetMenuOpen(false);
        port_.Wait(500ms);
        RepaintInk(100ms);
        toolbar_.SetMenuOpen(false);
    }
}

void ScreenCommands::EndCanvas() {
    // A board's pages stay for the next time it is shown.
    const bool board = toolbar_.BoardShown();
    LeaveBoard();
    // From here on the canvas's reports are refused: one still on its way must not make the
    // canvas active again.
    canvas_.reset();
    port_.BroadcastCanvasQuit();
    // With a canvas layer the desktop keeps ink of its own, which the canvas covered: it is
    // painted again over the live desktop, once the canvas has gone from the screen (the
    // redraw's screenshot must not show it). Without one, the ink went onto the canvas and
    // goes with it.
    // A board keeps its ink apart from the desktop's, as the canvas layer does.
    const bool desktopInk = (port_.PenCanvasLayer() || board) && port_.DesktopListExists();
    if (desktopInk)
        for (auto waited = 0ms; waited < kCanvasEndWait && port_.CanvasWindowExists();
             waited += kCanvasEndPoll)
            port_.Wait(kCanvasEndPoll);
    port_.ForgetCanvas();
    port_.ClearSeparateDrawing();
    // The live desktop comes back whole: with a canvas layer no mode start would show the
    // docks again.
    port_.ShowDocks();
    port_.FreeCanvasList();
    port_.EnableRedrawButton(port_.DesktopListExists());
    // The desktop's list is the active one now; a clean of the desktop still holds.
    if (desktopInk && !port_.ClearPending()) {
        port_.ShowToolbar(false);
        port_.SetReshowToolbarAfterRedraw(false);
        RepaintInk(400ms);
        port_.Wait(200ms);
        port_.ShowToolbar(true);
        port_.SetReshowToolbarAfterRedraw(true);
    }
}

namespace {
screen_draw::Background CanvasBackgroundOf(BoardBackground background) {
    switch (background) {
    case BoardBackground::White:
        return screen_draw::Background::White;
    case BoardBackground::Black:
        return screen_draw::Background::Black;
    case BoardBackground::Desktop:
        break;
    }
    return screen_draw::Background::Photograph;
}
} // namespace

void ScreenCommands::LeaveBoard() {
    if (!toolbar_.BoardShown())
        return;
    book_.Keep(port_.TakeCanvasStrokes());
    toolbar_.SetBoardShown(false);
    port_.TakePageKeys(false);
    awaitedBackground_.reset();
}

void ScreenCommands::ShowPage(std::vector<StrokeRecord> strokes) {
    port_.PutCanvasStrokes(std::move(strokes));
    // The ink of the page left goes with the canvas's repaint; ink kept apart from the windows
    // (a composited desktop's overlay) must go too.
    port_.ClearSeparateDrawing();
    const std::int32_t background = static_cast<std::int32_t>(CanvasBackgroundOf(book_.CurrentBackground()));
    awaitedBackground_ = background;
    port_.SendCanvas(screen_draw::Value(screen_draw::Code::Background), background);
}

bool ScreenCommands::StartBoardCanvas(std::vector<StrokeRecord> strokes) {
    // A frozen desktop's canvas goes first, as its button's off does.
    if (toolbar_.CanvasOpen()) {
        toolbar_.SetCanvasOpen(false);
        port_.SetCanvasButtonChecked(false);
        EndCanvas();
    }
    toolbar_.SetBoardShown(true);
    toolbar_.SetCanvasOpen(true);
    port_.PutCanvasStrokes(std::move(strokes));
    awaitedBackground_.reset();
    port_.SetNextCanvasBackground(CanvasBackgroundOf(book_.CurrentBackground()));
    StartCanvas();
    port_.SetNextCanvasBackground(screen_draw::Background::Photograph);
    if (!toolbar_.CanvasOpen()) {
        Log(logcat::Annotation, "the board could not be shown: the canvas did not start");
        LeaveBoard();
        return false;
    }
    port_.SetCanvasButtonChecked(true);
    port_.TakePageKeys(true);
    port_.BoardChanged();
    return true;
}

bool ScreenCommands::ShowBoard(BoardBackground background) {
    if (toolbar_.BoardShown()) {
        // The pages take the new background; their ink stays.
        std::vector<StrokeRecord> strokes = port_.TakeCanvasStrokes();
        (void)book_.Show(background);
        ShowPage(std::move(strokes));
        port_.BoardChanged();
        return true;
    }
    return StartBoardCanvas(book_.Show(background));
}

bool ScreenCommands::CloseBoard() {
    if (!toolbar_.BoardShown())
        return false;
    toolbar_.SetCanvasOpen(false);
    port_.SetCanvasButtonChecked(false);
    EndCanvas();
    port_.BoardChanged();
    // Where the canvas follows the modes, a drawing mode has the frozen desktop again.
    if (port_.PenCanvasAuto() && toolbar_.SelectedMode() != TrackingMode::Mouse) {
        toolbar_.SetCanvasOpen(true);
        StartCanvas();
    }
    return true;
}

bool ScreenCommands::Turn(int step) {
    if (!toolbar_.BoardShown())
        return false;
    if (step != 0 && !book_.CanTurn(step))
        return false;
    std::vector<StrokeRecord> leaving = port_.TakeCanvasStrokes();
    std::optional<std::vector<StrokeRecord>> shown = step == 0 ? book_.NewPage(leaving) : book_.Turn(step, leaving);
    if (!shown) {
        port_.PutCanvasStrokes(std::move(leaving));
        return false;
    }
    ShowPage(std::move(*shown));
    port_.BoardChanged();
    return true;
}

bool ScreenCommands::NewPage() { return Turn(0); }
bool ScreenCommands::NextPage() { return Turn(1); }
bool ScreenCommands::PreviousPage() { return Turn(-1); }

Board ScreenCommands::CurrentBoard(std::int32_t width, std::int32_t height) {
    if (toolbar_.BoardShown())
        return book_.Snapshot(port_.CopyStrokes(StrokeListKind::Canvas), width, height);
    Board desktop;
    desktop.Width = width;
    desktop.Height = height;
    desktop.Pages.resize(1);
    desktop.Pages[0].Background = BoardBackground::Desktop;
    desktop.Pages[0].Strokes = port_.CopyStrokes(StrokeListKind::Desktop);
    return desktop;
}

bool ScreenCommands::ShowOpenedBoard(Board board) {
    if (board.Pages.empty())
        return false;
    if (board.Pages.size() == 1 && board.Pages[0].Background == BoardBackground::Desktop) {
        // The desktop's ink: shown over the live desktop, as a redraw shows it.
        if (toolbar_.BoardShown())
            (void)CloseBoard();
        port_.PutDesktopStrokes(std::move(board.Pages[0].Strokes));
        port_.EnableRedrawButton(port_.DesktopListExists());
        port_.BoardChanged();
        if (!CanvasListActive())
            RedrawScreen();
        return true;
    }
    if (toolbar_.BoardShown()) {
        (void)port_.TakeCanvasStrokes();
        ShowPage(book_.Replace(std::move(board)));
        port_.BoardChanged();
        return true;
    }
    return StartBoardCanvas(book_.Replace(std::move(board)));
}

void ScreenCommands::OnCanvasReady() {
    if (!toolbar_.BoardShown())
        return;
    const std::int32_t background = static_cast<std::int32_t>(CanvasBackgroundOf(book_.CurrentBackground()));
    awaitedBackground_ = background;
    port_.SendCanvas(screen_draw::Value(screen_draw::Code::Background), background);
}

void ScreenCommands::OnBackgroundPainted(std::int32_t background) {
    if (!toolbar_.BoardShown() || awaitedBackground_ != background)
        return;
    awaitedBackground_.reset();
    port_.RedrawStrokes(StrokeListKind::Canvas);
    Log(logcat::Annotation, "board page " + std::to_string(book_.Current() + 1) + " of " +
                                std::to_string(book_.PageCount()) + " on the screen");
}

void ScreenCommands::WatchCanvas() {
    if (!canvas_)
        return;
    const bool ended = !port_.ProgramRunning(canvas_->program);
    if (!ended && !port_.CanvasWindowGone())
        return;
    Log(logcat::Annotation, ended ? "the canvas program has ended: the canvas is off"
                                  : "the canvas window has gone: the canvas is off");
    // What the canvas button's off does; the button shows it.
    toolbar_.SetCanvasOpen(false);
    port_.SetCanvasButtonChecked(false);
    EndCanvas();
    // A canvas that ended before it said it was ready leaves the toolbar hidden.
    port_.ShowToolbar(true);
}

} // namespace brivanta
