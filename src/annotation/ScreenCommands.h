// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The toolbar's screen commands without Qt or X11: clean, redraw, save a capture, the soft
// keyboard and the canvas switch. They run on the user-interface thread; everything they
// ask of the windows, the screen, the stroke store and the other programs goes through
// ScreenCommandPort, so that the order of the steps can be checked against a fake.
#include "annotation/BoardBook.h"
#include "annotation/ToolbarModel.h"
#include "platform/ScreenDrawProtocol.h"
#include "platform/ScreenSurface.h"
#include "tracking/TrackingMode.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brivanta {

/// The toolbar buttons of the commands.
namespace screen_button {
inline constexpr int CleanScreen = 1080;
inline constexpr int ScreenCapture = 1081;
inline constexpr int RedrawScreen = 1082;
inline constexpr int SoftKeyboard = 1083;
inline constexpr int Canvas = 1090;
} // namespace screen_button

/// The board commands, as the menus send them.
namespace board_command {
inline constexpr int WhiteBoard = 32840;
inline constexpr int BlackBoard = 32841;
inline constexpr int NewPage = 32842;
inline constexpr int NextPage = 32843;
inline constexpr int PreviousPage = 32844;
inline constexpr int CloseBoard = 32845;
inline constexpr int SaveBoard = 32846;
inline constexpr int OpenBoard = 32847;
inline constexpr int ExportPdf = 32848;
inline constexpr int ExportSvg = 32849;
} // namespace board_command

/// A save format: the image library's format code and the extension a name without one gets.
struct CaptureFormat {
    std::int32_t Code;
    std::string_view Extension;
    friend bool operator==(const CaptureFormat&, const CaptureFormat&) = default;
};

/// The format of the save dialog's filter entry `filterIndex` (1 JPEG, 2 BMP, 3 PNG, 4 TIFF,
/// the order of the "Support File Format" text); any other index is JPEG.
[[nodiscard]] CaptureFormat CaptureFormatOfFilter(int filterIndex) noexcept;

/// `path` with the format's extension appended when its file name has none (no dot after
/// the last slash, or only a leading one). A name with any extension keeps it.
[[nodiscard]] std::string WithCaptureExtension(std::string path, const CaptureFormat& format);

/// The format that the extension of `path`'s file name names, in any case: ".jpg" and ".jpeg"
/// JPEG, ".bmp" BMP, ".png" PNG, ".tif" and ".tiff" TIFF; empty for any other or none.
[[nodiscard]] std::optional<CaptureFormat> CaptureFormatOfExtension(std::string_view path);

/// What was typed and chosen in the save dialog.
struct SaveChoice {
    std::string Path;
    int FilterIndex = 1;
};

/// The file a choice of the save dialog writes, and in which format.
struct CaptureTarget {
    std::string Path;
    CaptureFormat Format;
};

/// The typed name with the chosen filter's extension when it has none (WithCaptureExtension),
/// written in the format its extension names when that is one of the four, else in the
/// filter's format.
[[nodiscard]] CaptureTarget CaptureTargetOf(const SaveChoice& choice);

/// Why the save dialog refuses a name (the name as it will be written).
enum class CaptureNameProblem {
    None,
    /// No file name after the folder.
    Empty,
    /// The file name has more bytes than the folder's file system allows in a name.
    TooLong,
};

/// Whether `path`'s file name (after the last slash) can name a file of a file system whose
/// names have at most `nameMax` bytes.
[[nodiscard]] CaptureNameProblem CheckCaptureName(std::string_view path, std::size_t nameMax);

/// The save dialog's place on the monitor's `area`, its frame `width` by `height` as far as
/// the area has room (never less than `minHeight` high), so that the on-screen keyboard fits
/// under it: centred across, and up to the keyboard's least height above the area's bottom.
[[nodiscard]] ScreenArea PlaceSaveDialog(const ScreenArea& area, int width, int height, int minHeight);

/// The on-screen keyboard's place on the monitor's `area`, clear of the save dialog's frame
/// `dialog`: in the taller of the bands below and above it, across the band's width up to
/// three times the keyboard's height, at most two fifths of the area high, at the band's edge
/// away from the dialog. Empty when neither band is at all high.
[[nodiscard]] ScreenArea PlaceKeyboardBeside(const ScreenArea& area, const ScreenArea& dialog);

/// The least height PlaceSaveDialog leaves the keyboard: a quarter of the area's.
[[nodiscard]] constexpr int KeyboardLeastHeight(const ScreenArea& area) { return area.Height() / 4; }

/// The default capture name from the local time: "%04d-%02d-%02d-%02d-%02d" of year, month,
/// day, hour and minute.
[[nodiscard]] std::string DefaultCaptureName(const std::tm& local);

/// The JPEG quality passed for the other formats.
inline constexpr std::int32_t kNoCaptureQuality = -1;

/// Which of the stroke store's two lists.
enum class StrokeListKind { Desktop, Canvas };

/// A program the commands started (the on-screen keyboard), by process id.
using ProgramId = int;

/// What the commands ask of the rest of the program and the desktop.
class ScreenCommandPort {
public:
    virtual ~ScreenCommandPort() = default;

    // The toolbar window and the user-interface thread.
    virtual void ShowToolbar(bool show) = 0;
    /// Blocks the user-interface thread, as the commands' pauses do.
    virtual void Wait(std::chrono::milliseconds time) = 0;

    // The screen.
    /// Every window and the desktop repaint themselves (the ink disappears).
    virtual void RepaintAll() = 0;
    /// Photographs the whole screen and keeps the picture for SaveScreenshot; false when it
    /// could not.
    virtual bool TakeScreenshot() = 0;
    /// Saves the kept picture; false when no file was written.
    [[nodiscard]] virtual bool SaveScreenshot(const std::string& path, std::int32_t format,
                                              std::int32_t quality) = 0;
    virtual void DropScreenshot() = 0;

    // The stroke store (ClearPending, the lists) and stroke rendering.
    [[nodiscard]] virtual bool ClearPending() = 0;
    virtual void SetClearPending(bool on) = 0;
    virtual void SetReshowToolbarAfterRedraw(bool on) = 0;
    virtual void RedrawStrokes(StrokeListKind list) = 0;
    virtual void FreeCanvasList() = 0;
    [[nodiscard]] virtual bool DesktopListExists() = 0;
    virtual void EnableRedrawButton(bool on) = 0;

    // Settings and texts.
    /// "Pen Button Mode" 2: the canvas keeps strokes of its own.
    [[nodiscard]] virtual bool PenCanvasLayer() = 0;
    [[nodiscard]] virtual std::int32_t JpegQuality() = 0;
    /// The save dialog's filter, "String Table"/"Support File Format".
    [[nodiscard]] virtual std::string FilterText() = 0;
    [[nodiscard]] virtual std::tm LocalTime() = 0;

    // Modes and the flags the workers poll.
    virtual void SelectMode(std::int32_t id) = 0;
    virtual void SetHandOverBlocked(bool on) = 0;
    virtual void SetModalActive(bool on) = 0;

    // The save dialog and its failure.
    /// Runs the modal save dialog owned by the toolbar; empty when cancelled.
    [[nodiscard]] virtual std::optional<SaveChoice> RunSaveDialog(const std::string& filter,
                                                                  const std::string& defaultName) = 0;
    /// Tells the user in a message box that `path` was not written.
    virtual void ShowSaveFailed(const std::string& path) = 0;
    /// Tells the user in a message box where the capture was saved.
    virtual void ShowSaved(const std::string& path) = 0;

    // The on-screen keyboard.
    /// Whether a window of the keyboard's class exists; if so, and restore is set, shows it.
    virtual bool KeyboardWindowExists(bool restore) = 0;
    /// Starts the keyboard program; empty (logged why) when it could not be started.
    [[nodiscard]] virtual std::optional<ProgramId> StartKeyboard() = 0;
    [[nodiscard]] virtual bool ProgramRunning(ProgramId program) = 0;
    /// Ends a keyboard that StartKeyboard started.
    virtual void EndKeyboard(ProgramId program) = 0;

    // The canvas program and the desktop's docks.
    /// `CanvasActive`: the canvas last reported that it is on top.
    [[nodiscard]] virtual bool CanvasActive() = 0;
    /// The canvas has been ended: its window and on-top report are forgotten.
    virtual void ForgetCanvas() = 0;
    /// The check of the canvas button (1090), and setting it.
    [[nodiscard]] virtual bool CanvasButtonChecked() = 0;
    virtual void SetCanvasButtonChecked(bool on) = 0;
    /// A fresh secret for the next canvas, never 0.
    [[nodiscard]] virtual MessageSeal NewCanvasSeal() = 0;
    /// Starts Snapsheet with the toolbar's window, handing it `seal` for its reports; its
    /// id, or empty (logged why) when it could not be started.
    [[nodiscard]] virtual std::optional<ProgramId> StartCanvasProgram(MessageSeal seal) = 0;
    /// The window that the canvas reported (`CanvasWindow`) no longer exists; false while it
    /// has reported none.
    [[nodiscard]] virtual bool CanvasWindowGone() = 0;
    /// Sends the canvas window a command, if it is a window.
    virtual void SendCanvas(std::int32_t code, std::int32_t value) = 0;
    /// Broadcasts command 1: every running canvas ends.
    virtual void BroadcastCanvasQuit() = 0;
    /// Whether the canvas window (as the canvas reported it) is still there.
    [[nodiscard]] virtual bool CanvasWindowExists() { return false; }
    /// Clears the ink that lies apart from the windows (a composited desktop's overlay): the
    /// ending canvas takes the ink drawn straight on the screen with it, as the windows that
    /// come back repaint themselves, and this ink must go with it as well.
    virtual void ClearSeparateDrawing() {}
    virtual void HideDocks() = 0;
    virtual void ShowDocks() = 0;

    // Boards.
    /// "Pen Button Mode" 1: the canvas comes and goes with the pen and mouse modes.
    [[nodiscard]] virtual bool PenCanvasAuto() { return false; }
    /// The background the next canvas program shows from its first picture.
    virtual void SetNextCanvasBackground(screen_draw::Background) {}
    /// Takes the canvas list's strokes away (StrokeStore::TakeRecords), and puts others there.
    [[nodiscard]] virtual std::vector<StrokeRecord> TakeCanvasStrokes() { return {}; }
    virtual void PutCanvasStrokes(std::vector<StrokeRecord>) {}
    /// Copies of the canvas or the desktop list's strokes (none after a clean).
    [[nodiscard]] virtual std::vector<StrokeRecord> CopyStrokes(StrokeListKind) { return {}; }
    /// Makes `strokes` the desktop list's, in place of what it held.
    virtual void PutDesktopStrokes(std::vector<StrokeRecord>) {}
    /// A board was shown, left, or turned to another page: the ink journal begins anew.
    virtual void BoardChanged() {}
    /// Page Down and Page Up turn the board's pages (on) or are the focused window's again.
    virtual void TakePageKeys(bool) {}
};

/// The screen commands. The objects they borrow must outlive them.
class ScreenCommands {
public:
    /// How long the canvas's end waits for its window to go before the desktop's ink is
    /// painted again.
    static constexpr std::chrono::milliseconds kCanvasEndWait{2000};
    static constexpr std::chrono::milliseconds kCanvasEndPoll{50};
    /// How long ScreenCapture waits for the keyboard it started to show a window.
    static constexpr std::chrono::milliseconds kKeyboardWait{5000};
    static constexpr std::chrono::milliseconds kKeyboardPoll{100};

    ScreenCommands(ScreenCommandPort& port, ToolbarModel& toolbar) : port_(port), toolbar_(toolbar) {}

    /// Runs the command of a toolbar button (1080 to 1083, 1090); false for any other id.
    bool OnCommand(int id);

    /// 1080: the ink disappears from the screen; the store keeps it until the next stroke.
    void CleanScreen();
    /// 1082: the stored strokes are painted again.
    void RedrawScreen();
    /// 1081: the screen with its ink saved to a file chosen in the save dialog.
    void ScreenCapture();
    /// 1081 without the save dialog: the screen with its ink saved to `target` (a caller that
    /// names the file, such as the remote control). The mode stays as it is. True when the
    /// file was written.
    [[nodiscard]] bool CaptureToFile(const CaptureTarget& target);
    /// 1083: the on-screen keyboard, with the pen working as a mouse.
    void SoftKeyboard();
    /// 1090 and the mode starts: starts the canvas when CanvasOpen is set, else ends it.
    void SwitchCanvas();

    /// Shows the keyboard's window, or starts the keyboard (its id then) when there is none.
    std::optional<ProgramId> ShowSoftKeyboard();

    /// The stroke store's canvas list is active: the setting keeps a layer for the canvas
    /// ("Pen Button Mode" 2), the canvas runs and it is on top.
    [[nodiscard]] bool CanvasListActive() const;

    /// A canvas report carrying `seal` comes from the canvas that these commands started and
    /// that still runs: any other program can send the same message, and a canvas that is
    /// ending may still have reports on their way.
    [[nodiscard]] bool AcceptsCanvasReport(MessageSeal seal) const noexcept {
        return canvas_ && seal != 0 && seal == canvas_->seal;
    }

    /// The board actions (the menus, the keys and other programs call them; each is one
    /// step the user sees whole). The white or black board: the canvas on that plain
    /// background, its pages' ink apart from the desktop's; shown already, its pages take
    /// that background. False when the canvas program could not be started.
    bool ShowBoard(BoardBackground background);
    /// The board goes, its pages kept for the next ShowBoard; the desktop and its ink come
    /// back. False when no board was shown.
    bool CloseBoard();
    /// A blank page after the one shown, on the same background. False without a board.
    bool NewPage();
    /// The next or the previous page. False (nothing changes) without a board or at the end.
    bool NextPage();
    bool PreviousPage();
    [[nodiscard]] bool BoardShown() const noexcept { return toolbar_.BoardShown(); }
    /// The pages and which one is shown.
    [[nodiscard]] const BoardBook& Book() const noexcept { return book_; }
    /// The board as a file keeps it: its pages while a board is shown, else the desktop's
    /// ink as one page on the desktop.
    [[nodiscard]] Board CurrentBoard(std::int32_t width, std::int32_t height);
    /// Shows a board read from a file: its pages on the board, or (a single desktop page)
    /// its ink on the desktop in place of the desktop's. False when the canvas could not be
    /// started.
    bool ShowOpenedBoard(Board board);
    /// The canvas reported that it painted `background` (code 16): the page's ink goes over
    /// it now.
    void OnBackgroundPainted(std::int32_t background);
    /// The canvas reported that it is ready (code 5): a board's page is painted.
    void OnCanvasReady();

    /// Looks after the running canvas (a timer calls it): when its program has ended (killed,
    /// or its window closed) or its window has gone, the canvas is switched off as its button
    /// does, and the toolbar shows.
    void WatchCanvas();

private:
    /// The canvas program these commands started, while it counts as running.
    struct RunningCanvas {
        ProgramId program;
        MessageSeal seal;
    };

    void StartCanvas();
    void EndCanvas();
    /// Takes the shown page's strokes into the book and forgets that a board is shown.
    void LeaveBoard();
    /// Puts `strokes` in the canvas list and has the canvas paint the shown page's background;
    /// the ink follows once it reports that it did (OnBackgroundPainted).
    void ShowPage(std::vector<StrokeRecord> strokes);
    bool Turn(int step);
    /// Starts the canvas for the board with `strokes` on its shown page.
    bool StartBoardCanvas(std::vector<StrokeRecord> strokes);
    /// The capture's photograph: the toolbar hidden, the canvas without its band and with
    /// its ink. The toolbar shows again afterwards; hand-overs stay blocked. False when the
    /// screen could not be photographed.
    bool Photograph();
    /// Saves the photograph in the target's format; true when the file was written.
    bool SavePhotograph(const CaptureTarget& target, bool photographed);
    /// The ink painted again over a clean screen or the canvas; `pause` after the repaint.
    void RepaintInk(std::chrono::milliseconds pause);
    /// Waits, within kKeyboardWait, for the started keyboard's window; false (logged) if none.
    bool WaitForKeyboardWindow(ProgramId program);

    ScreenCommandPort& port_;
    ToolbarModel& toolbar_;
    std::optional<RunningCanvas> canvas_;
    BoardBook book_;
    /// The background whose painting brings the shown page's ink; empty when none is awaited.
    std::optional<std::int32_t> awaitedBackground_;
};

} // namespace brivanta
