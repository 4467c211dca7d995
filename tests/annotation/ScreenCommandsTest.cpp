// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ScreenCommands.h"
#include "annotation/StrokeStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace brivanta {
namespace {

using ::testing::ElementsAre;
using ::testing::Contains;
using ::testing::Not;

// --- the save formats, the extension rule and the default name ---

struct FilterCase {
    const char* name;
    // The dialog's filters count from 1, so 0 means that none was chosen. The rows below show that
    // 0, a negative index and one past the fourth filter all fall back to JPEG.
    int index;
    // The format's code followed by its extension. The codes don't follow the filter order: filter
    // 2 is BMP with code 0, and filter 4 is TIFF with code 2.
    CaptureFormat format;
};

class CaptureFormatTest : public ::testing::TestWithParam<FilterCase> {};

// Whole formats are compared, so a row fails when either the code or the extension is wrong.
TEST_P(CaptureFormatTest, MapsTheFilterIndex) {
    EXPECT_EQ(CaptureFormatOfFilter(GetParam().index), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(Filters, CaptureFormatTest,
                         ::testing::Values(FilterCase{"Jpeg", 1, {1, ".jpg"}},
                                           FilterCase{"Bmp", 2, {0, ".bmp"}},
                                           FilterCase{"Png", 3, {3, ".png"}},
                                           FilterCase{"Tiff", 4, {2, ".tif"}},
                                           FilterCase{"NoneChosen", 0, {1, ".jpg"}},
                                           FilterCase{"PastTheEnd", 5, {1, ".jpg"}},
                                           FilterCase{"Negative", -1, {1, ".jpg"}}),
                         [](const auto& row) { return std::string(row.param.name); });

struct NameCase {
    const char* name;
    // The full path as typed. The folders matter here, because a dot in one of them must not be
    // taken for the name's extension.
    const char* typed;
    int index;
    const char* saved;
};

class CaptureExtensionTest : public ::testing::TestWithParam<NameCase> {};

// The filter index goes through CaptureFormatOfFilter first, so these rows also rest on the
// mapping tested above. A name that has an extension comes back unchanged even when the filter
// disagrees: "board.png" with the BMP filter stays "board.png".
TEST_P(CaptureExtensionTest, AddsTheFormatsExtensionOnlyToANameWithout) {
    const NameCase& c = GetParam();
    EXPECT_EQ(WithCaptureExtension(c.typed, CaptureFormatOfFilter(c.index)), c.saved);
}

// The last three rows are the edge cases of finding the dot. "v1.2/board" has its dot in the
// folder, ".board" only starts with one, and both get the extension added. "board." ends in a dot,
// which is not doubled: the result is "board.jpg".
INSTANTIATE_TEST_SUITE_P(
    Names, CaptureExtensionTest,
    ::testing::Values(NameCase{"BmpAdded", "/home/u/board", 2, "/home/u/board.bmp"},
                      NameCase{"JpegAdded", "/home/u/board", 1, "/home/u/board.jpg"},
                      NameCase{"OwnExtensionKept", "/home/u/board.png", 2, "/home/u/board.png"},
                      NameCase{"DotInTheFolderOnly", "/home/u/v1.2/board", 3, "/home/u/v1.2/board.png"},
                      NameCase{"LeadingDotIsNoExtension", "/home/u/.board", 4, "/home/u/.board.tif"},
                      NameCase{"TrailingDot", "/home/u/board.", 1, "/home/u/board.jpg"}),
    [](const auto& row) { return std::string(row.param.name); });

// The file a choice in the dialog writes and its format: the typed extension names the format
// when it is one of the four, whatever filter is chosen; otherwise the filter does.
struct TargetCase {
    const char* name;
    const char* typed;
    int index;
    const char* path;
    // The code of the format that is written, which can differ from what the path suggests:
    // "notes.txt" with the BMP filter keeps its name and is written with code 0.
    std::int32_t format;
};

class CaptureTargetTest : public ::testing::TestWithParam<TargetCase> {};

// Path and format are checked together because they are decided together. "/p/board.png" with the
// JPEG filter must give code 3 and an unchanged path; a right path with code 1 would be a PNG name
// on a JPEG file.
TEST_P(CaptureTargetTest, WritesTheFormatTheNameShows) {
    const TargetCase& c = GetParam();
    const CaptureTarget target = CaptureTargetOf({c.typed, c.index});
    EXPECT_EQ(target.Path, c.path);
    EXPECT_EQ(target.Format.Code, c.format);
}

// The rows fall into three groups: no extension, where the filter decides both name and format;
// one of the known extensions, also in capitals or spelled "jpeg" and "tiff", which overrules the
// filter; and look-alikes. In the last group ".png" is a whole name and not an extension, so it
// becomes ".png.jpg".
INSTANTIATE_TEST_SUITE_P(
    Choices, CaptureTargetTest,
    ::testing::Values(TargetCase{"DefaultNameJpeg", "/p/2010-02-03-09-05", 1, "/p/2010-02-03-09-05.jpg", 1},
                      TargetCase{"NoFilterJpeg", "/p/board", 0, "/p/board.jpg", 1},
                      TargetCase{"PngFilter", "/p/board", 3, "/p/board.png", 3},
                      TargetCase{"PngTypedJpegChosen", "/p/board.png", 1, "/p/board.png", 3},
                      TargetCase{"UpperCaseExtension", "/p/BOARD.PNG", 2, "/p/BOARD.PNG", 3},
                      TargetCase{"JpegSpelledOut", "/p/board.jpeg", 2, "/p/board.jpeg", 1},
                      TargetCase{"TiffSpelledOut", "/p/board.tiff", 1, "/p/board.tiff", 2},
                      TargetCase{"BmpTypedTiffChosen", "/p/board.bmp", 4, "/p/board.bmp", 0},
                      TargetCase{"TifTypedBmpChosen", "/p/board.tif", 2, "/p/board.tif", 2},
                      TargetCase{"OtherExtensionKeptInTheChosenFormat", "/p/notes.txt", 2, "/p/notes.txt", 0},
                      TargetCase{"LeadingDotNamesNoFormat", "/p/.png", 1, "/p/.png.jpg", 1},
                      TargetCase{"DotInTheFolderNamesNoFormat", "/p/a.png/board", 2, "/p/a.png/board.bmp", 0}),
    [](const auto& row) { return std::string(row.param.name); });

struct LengthCase {
    const char* name;
    // A std::string, unlike the literals of the other case types, because the rows build their
    // paths at run time.
    std::string path;
    CaptureNameProblem problem;
};

class CaptureNameTest : public ::testing::TestWithParam<LengthCase> {};

// The limit of 255 is passed in and applies to the last part of the path, extension included. The
// folders before it are not counted.
TEST_P(CaptureNameTest, CountsTheFileNamesBytes) {
    EXPECT_EQ(CheckCaptureName(GetParam().path, 255), GetParam().problem);
}

// Repeats a piece of several bytes, which std::string's own repeat constructor can't do, as it
// takes a single char. A count of zero gives an empty string.
std::string Repeated(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

// The first two rows sit on either side of the limit: 251 + 4 = 255 bytes still fit, 252 + 4 = 256
// do not. The accented row has 126 * 2 + 4 = 256 bytes, so a count of letters, 130, would wrongly
// let it through. A path that ends in a slash has no name at all and is reported as empty, not as
// too long.
INSTANTIATE_TEST_SUITE_P(
    Names, CaptureNameTest,
    ::testing::Values(LengthCase{"Longest", "/p/" + std::string(251, 'a') + ".jpg", CaptureNameProblem::None},
                      LengthCase{"OneByteTooMany", "/p/" + std::string(252, 'a') + ".jpg", CaptureNameProblem::TooLong},
                      LengthCase{"ThreeHundred", "/p/" + std::string(300, 'a') + ".jpg", CaptureNameProblem::TooLong},
                      // 126 letters, but two bytes each.
                      LengthCase{"AccentedLetters", "/p/" + Repeated("\xC3\xA4", 126) + ".jpg",
                                 CaptureNameProblem::TooLong},
                      LengthCase{"LongFolderShortName", "/" + std::string(400, 'f') + "/board.jpg",
                                 CaptureNameProblem::None},
                      LengthCase{"NoName", "/p/", CaptureNameProblem::Empty}),
    [](const auto& row) { return std::string(row.param.name); });

// The save dialog and the keyboard on a monitor: both inside it, neither over the other, the
// keyboard of a usable height, also where the dialog is too tall for the monitor or the
// window manager put it elsewhere.
struct PlaceCase {
    const char* name;
    // Left, top, right and bottom in the coordinates of the whole desktop, so a second monitor
    // need not start at 0.
    ScreenArea monitor;
    // The size the dialog asks for, and the height below which it must not be squeezed to make
    // room for the keyboard.
    int width, height, minHeight;
};

class SaveDialogPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// Shared edges count as inside. An empty area within the outer one passes as well, so this check
// alone does not show that the keyboard has a usable size; the height check in the test below does
// that.
bool Inside(const ScreenArea& a, const ScreenArea& outer) {
    return a.left >= outer.left && a.top >= outer.top && a.right <= outer.right && a.bottom <= outer.bottom;
}

// The dialog is placed first and the keyboard then gets what is left, so the second call depends
// on the first one's result. The checks are limits and not exact positions, which leaves the
// layout free to change as long as the limits hold.
TEST_P(SaveDialogPlaceTest, TheKeyboardFitsBesideTheDialogOnTheMonitor) {
    const PlaceCase& c = GetParam();
    const ScreenArea dialog = PlaceSaveDialog(c.monitor, c.width, c.height, c.minHeight);
    const ScreenArea keyboard = PlaceKeyboardBeside(c.monitor, dialog);
    EXPECT_TRUE(Inside(dialog, c.monitor));
    EXPECT_TRUE(Inside(keyboard, c.monitor));
    EXPECT_TRUE(dialog.Intersected(keyboard).Empty());
    // The width gives way only to the monitor: 900 asked for on a monitor 640 wide becomes 640,
    // while 620 on 1024 stays 620.
    EXPECT_EQ(dialog.Width(), std::min(c.width, c.monitor.Width()));
    // The height may shrink, but not below the least height or, when the dialog asks for less than
    // that, below what it asked for. In the 800 by 600 row a dialog of 560 would leave only 40
    // rows for the keyboard, so it may go down to 300.
    EXPECT_GE(dialog.Height(), std::min(c.minHeight, c.height));
    EXPECT_GE(keyboard.Height(), KeyboardLeastHeight(c.monitor));
    // Integer arithmetic: on a monitor 768 high the keyboard may take 1536 / 5 = 307 rows at most.
    EXPECT_LE(keyboard.Height(), c.monitor.Height() * 2 / 5);
    // Keeps the keys from being stretched across a wide monitor: a keyboard 307 high may be 921
    // wide at most.
    EXPECT_LE(keyboard.Width(), keyboard.Height() * 3);
}

// The projector row starts at x = 1024 and the last one at y = 100, so a placement that forgets to
// add the monitor's own origin ends up outside it and fails.
INSTANTIATE_TEST_SUITE_P(
    Monitors, SaveDialogPlaceTest,
    ::testing::Values(PlaceCase{"Xga", {0, 0, 1024, 768}, 620, 460, 300},
                      PlaceCase{"ProjectorRightOfTheLaptop", {1024, 0, 2048, 768}, 620, 460, 300},
                      PlaceCase{"FullHd", {0, 0, 1920, 1080}, 620, 460, 300},
                      PlaceCase{"TooTallForTheMonitor", {0, 0, 800, 600}, 700, 560, 300},
                      PlaceCase{"WiderThanTheMonitor", {0, 100, 640, 580}, 900, 300, 200}),
    [](const auto& row) { return std::string(row.param.name); });

// The dialog is given here and not placed by PlaceSaveDialog, as if it had been moved. It leaves
// 400 rows above and 768 - 760 = 8 below, so only the band above is of use.
TEST(KeyboardPlaceTest, GoesAboveADialogThatSitsLowAndIsCentredAcrossTheMonitor) {
    const ScreenArea monitor{1024, 0, 2048, 768};
    const ScreenArea low{1200, 400, 1800, 760};
    const ScreenArea keyboard = PlaceKeyboardBeside(monitor, low);
    EXPECT_EQ(keyboard.top, 0);
    EXPECT_LE(keyboard.bottom, low.top);
    // The margins on both sides are compared. They may differ by one, because an odd remainder
    // can't be halved in whole pixels.
    EXPECT_LE(std::abs((keyboard.left - monitor.left) - (monitor.right - keyboard.right)), 1);
    // A dialog that fills the monitor leaves no band: nowhere to put it.
    EXPECT_TRUE(PlaceKeyboardBeside(monitor, monitor).Empty());
}

TEST(DefaultCaptureNameTest, IsTheLocalDateAndTimeToTheMinute) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so a month of 1 is February and appears as
    // "02". The 59 seconds must be dropped and not rounded up to the next minute.
    t.tm_year = 2010 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 59;
    EXPECT_EQ(DefaultCaptureName(t), "2010-02-03-09-05");
}

// --- the commands' steps against a recording port ---

class RecordingPort final : public ScreenCommandPort {
public:
    // Keeps a reference, so the toolbar must outlive the port. The port needs it to change the
    // mode as a real selection would and to see the menu's state while the dialog is open.
    explicit RecordingPort(ToolbarModel& toolbar) : toolbar_(toolbar) {}

    // The steps in the order they were made, as short texts that the tests compare. Plain
    // questions such as ClearPending or CanvasActive leave no entry, so an exact list holds what
    // was done and not how often the state was looked at.
    std::vector<std::string> calls;
    // Answers.
    bool clearPending = false;
    bool penCanvasLayer = false;
    bool canvasActive = false;
    bool screenshotOk = true;
    bool saveOk = true;
    bool canvasButton = false;
    bool canvasStarts = true;
    bool desktopList = true;
    int canvasWindowChecks = 0; // how many checks still find the canvas window
    // Empty means that the user cancelled the dialog, which is the default.
    std::optional<SaveChoice> dialog;
    std::deque<bool> keyboardWindow{false}; // one answer a check; the last one repeats
    // The id of the started keyboard program, which comes back in "end keyboard 4242". Empty means
    // that it could not be started.
    std::optional<ProgramId> keyboardStart = 4242;
    bool keyboardRunning = true;

    void ShowToolbar(bool show) override { Record(show ? "show toolbar" : "hide toolbar"); }
    // Does not sleep. The time is only added up, so that tests can check limits of several seconds
    // without taking them.
    void Wait(std::chrono::milliseconds time) override {
        Record("wait " + std::to_string(time.count()));
        waited += time;
    }
    void RepaintAll() override { Record("repaint all"); }
    bool TakeScreenshot() override {
        Record("screenshot");
        return screenshotOk;
    }
    bool SaveScreenshot(const std::string& path, std::int32_t format, std::int32_t quality) override {
        Record("save " + path + " format " + std::to_string(format) + " quality " + std::to_string(quality));
        return saveOk;
    }
    void DropScreenshot() override { Record("drop screenshot"); }
    bool ClearPending() override { return clearPending; }
    // The flag is really kept, not only recorded, so a command sees what an earlier one in the
    // same test left: a clean followed by a redraw works on the same state.
    void SetClearPending(bool on) override {
        clearPending = on;
        Record(on ? "set clear pending" : "clear clear pending");
    }
    void SetReshowToolbarAfterRedraw(bool on) override { Record(on ? "reshow on" : "reshow off"); }
    void RedrawStrokes(StrokeListKind list) override {
        Record(list == StrokeListKind::Canvas ? "redraw canvas list" : "redraw desktop list");
    }
    void FreeCanvasList() override { Record("free canvas list"); }
    bool DesktopListExists() override { return desktopList; }
    void EnableRedrawButton(bool on) override { Record(on ? "enable redraw" : "disable redraw"); }
    bool PenCanvasLayer() override { return penCanvasLayer; }
    // An unusual value, so that a 77 in a recorded save can only have come from here. Formats
    // other than JPEG are saved with quality -1.
    std::int32_t JpegQuality() override { return 77; }
    std::string FilterText() override { return "JPEG|*.jpg|BMP|*.bmp|PNG|*.png|TIFF|*.tif||"; }
    // A fixed time, which makes the name offered in the dialog "2010-02-03-09-05" in every test.
    std::tm LocalTime() override {
        std::tm t{};
        t.tm_year = 110;
        t.tm_mon = 1;
        t.tm_mday = 3;
        t.tm_hour = 9;
        t.tm_min = 5;
        return t;
    }
    // Passes the mode on to the toolbar as well, since the tests and the commands read it back
    // from there. The ids seen in the lists are 32770 for mouse, 32771 for pen and 32773 for the
    // eraser.
    void SelectMode(std::int32_t id) override {
        Record("select " + std::to_string(id));
        toolbar_.SetSelectedMode(static_cast<TrackingMode>(id));
    }
    void SetHandOverBlocked(bool on) override { Record(on ? "block hand-over" : "unblock hand-over"); }
    void SetModalActive(bool on) override { Record(on ? "modal on" : "modal off"); }
    std::optional<SaveChoice> RunSaveDialog(const std::string& filter, const std::string& name) override {
        // The filter text is compared here and mentioned only when it differs, which keeps the
        // expected lists short and still makes a wrong filter fail them.
        Record("dialog " + name + (filter == FilterText() ? "" : " with another filter"));
        // Noted at this moment because the menu is closed again by the time the capture returns,
        // when a test could no longer see that it had been open.
        menuOpenInDialog = toolbar_.MenuOpen();
        return dialog;
    }
    void ShowSaveFailed(const std::string& path) override { Record("tell failed " + path); }
    void ShowSaved(const std::string& path) override { Record("tell saved " + path); }
    bool KeyboardWindowExists(bool restore) override {
        // Reads the first answer and drops it unless it is the last, so the queue never runs empty
        // and a test sets {false, true} for a window that appears at the second check. The queue
        // must start with at least one answer, as front() on an empty deque is undefined.
        const bool there = keyboardWindow.front();
        if (keyboardWindow.size() > 1)
            keyboardWindow.pop_front();
        // Recorded only when the window is there and the caller asked for it to be restored, so a
        // mere look leaves no trace.
        if (there && restore)
            Record("restore keyboard");
        return there;
    }
    std::optional<ProgramId> StartKeyboard() override {
        Record("start keyboard");
        return keyboardStart;
    }
    bool ProgramRunning(ProgramId program) override {
        // One question serves both programs, told apart by id; this is why the canvas's id must
        // differ from the keyboard's 4242.
        return program == kCanvasProgram ? canvasRunning : keyboardRunning;
    }
    void EndKeyboard(ProgramId program) override { Record("end keyboard " + std::to_string(program)); }
    bool CanvasActive() override { return canvasActive; }
    void ForgetCanvas() override { Record("forget canvas"); }
    bool CanvasButtonChecked() override { return canvasButton; }
    // Only recorded: canvasButton keeps the value the test gave it, so a test that wants the
    // button up must set it itself.
    void SetCanvasButtonChecked(bool on) override { Record(on ? "check canvas" : "uncheck canvas"); }
    // Counts up before returning, so every start gets a seal that no earlier canvas had.
    MessageSeal NewCanvasSeal() override { return ++lastSeal; }
    std::optional<ProgramId> StartCanvasProgram(MessageSeal seal) override {
        Record("start canvas");
        // Kept even when the start then fails. Tests use it to send reports as the started canvas
        // would.
        startedSeal = seal;
        return canvasStarts ? std::optional<ProgramId>(kCanvasProgram) : std::nullopt;
    }
    bool CanvasWindowGone() override { return canvasWindowGone; }
    void SendCanvas(std::int32_t code, std::int32_t value) override {
        Record("canvas " + std::to_string(code) + " " + std::to_string(value));
    }
    void BroadcastCanvasQuit() override { Record("broadcast 1"); }
    bool CanvasWindowExists() override {
        // Counts down to zero and stays there: a value of 3 finds the window three times and then
        // no more, and a large value stands for a window that does not go away.
        if (canvasWindowChecks == 0)
            return false;
        --canvasWindowChecks;
        return true;
    }
    void ClearSeparateDrawing() override { Record("clear separate drawing"); }
    void HideDocks() override { Record("hide docks"); }
    void ShowDocks() override { Record("show docks"); }
    bool PenCanvasAuto() override { return penCanvasAuto; }
    void SetNextCanvasBackground(screen_draw::Background b) override {
        // A photograph as background is left out of the record, so the exact lists of canvases
        // started without a board need not mention it.
        if (b != screen_draw::Background::Photograph)
            Record("next background " + std::to_string(static_cast<int>(b)));
    }
    // The ink goes through a real StrokeStore and not through recorded texts, so the board tests
    // can check which strokes end up in which list.
    std::vector<StrokeRecord> TakeCanvasStrokes() override { return store.TakeRecords(StrokeListId::Canvas); }
    void PutCanvasStrokes(std::vector<StrokeRecord> strokes) override {
        store.PutRecords(StrokeListId::Canvas, std::move(strokes));
    }
    std::vector<StrokeRecord> CopyStrokes(StrokeListKind list) override {
        const auto copy = store.CopyList(list == StrokeListKind::Canvas ? StrokeListId::Canvas : StrokeListId::Desktop);
        // A list that does not exist gives no copy, which is passed on as no strokes.
        return copy ? copy->Records : std::vector<StrokeRecord>{};
    }
    void PutDesktopStrokes(std::vector<StrokeRecord> strokes) override {
        store.PutRecords(StrokeListId::Desktop, std::move(strokes));
    }
    void BoardChanged() override { ++boardChanges; }

    // The boards' ink: the canvas list is the active one while the board is on top.
    StrokeStore store{StrokeStore::Hooks{[this] { return toolbar_.BoardShown() && canvasActive; }, {}, {}}};
    bool penCanvasAuto = false;
    int boardChanges = 0;

    std::chrono::milliseconds waited{0};
    bool menuOpenInDialog = false;
    static constexpr ProgramId kCanvasProgram = 5151;
    bool canvasRunning = true;
    bool canvasWindowGone = false;
    MessageSeal lastSeal = 0x5EA1'0000'0000;
    MessageSeal startedSeal = 0;

private:
    void Record(std::string call) { calls.push_back(std::move(call)); }
    ToolbarModel& toolbar_;
};

class ScreenCommandsTest : public ::testing::Test {
protected:
    // The order of these three matters. Members are built from top to bottom and destroyed in
    // reverse, and each one holds references to those above it.
    ToolbarModel toolbar;
    RecordingPort port{toolbar};
    ScreenCommands commands{port, toolbar};
};

// Follows a whole capture that ends in a save, from pen mode with the canvas open. The exact list
// fixes the order of the steps, which the tests after it mostly check only in parts.
TEST_F(ScreenCommandsTest, CaptureOnTheCanvasPhotographsWithoutTheBandAndWithTheInk) {
    toolbar.SetCanvasOpen(true);
    toolbar.SetSelectedMode(TrackingMode::Pen);
    port.keyboardWindow = {false, false, false, false, true}; // opens after two polls
    port.dialog = SaveChoice{"/home/u/board", 2};

    commands.ScreenCapture();

    // Toolbar and canvas band go away before the photograph and come back only after it, and the
    // ink is redrawn in between, after the repaint that would wipe it. The clear flag is set once
    // the save has succeeded. BMP has no quality setting, hence -1.
    EXPECT_THAT(port.calls,
                ElementsAre("block hand-over", "hide toolbar", "wait 100",
                            "canvas 6 0", "wait 300", "reshow off", "repaint all", "wait 100",
                            "redraw desktop list", "wait 500", "reshow on",
                            "screenshot", "canvas 6 1", "show toolbar",
                            "start keyboard", "wait 100", "wait 100", "restore keyboard",
                            "unblock hand-over", "select 32770",
                            "modal on", "dialog 2010-02-03-09-05",
                            "save /home/u/board.bmp format 0 quality -1", "set clear pending",
                            "end keyboard 4242", "tell saved /home/u/board.bmp", "drop screenshot",
                            "modal off"));
    EXPECT_TRUE(port.menuOpenInDialog);
    EXPECT_FALSE(toolbar.MenuOpen());
    EXPECT_EQ(toolbar.SelectedMode(), TrackingMode::Mouse); // the mode stays mouse
}

// A keyboard that was open before belongs to the user: it is neither started nor ended by the
// capture. With no canvas open, no band has to be hidden either.
TEST_F(ScreenCommandsTest, CaptureOfTheDesktopWithAKeyboardAlreadyThereLeavesTheKeyboardAlone) {
    port.keyboardWindow = {true};
    port.dialog = SaveChoice{"/tmp/shot", 1};
    commands.ScreenCapture();
    EXPECT_THAT(port.calls, Not(Contains("canvas 6 0")));
    EXPECT_THAT(port.calls, Not(Contains("start keyboard")));
    EXPECT_THAT(port.calls, Not(Contains(::testing::HasSubstr("end keyboard"))));
    EXPECT_THAT(port.calls, Contains("save /tmp/shot.jpg format 1 quality 77"));
}

TEST_F(ScreenCommandsTest, ANameWithAFormatsExtensionIsSavedInThatFormatAndToldWhere) {
    port.dialog = SaveChoice{"/home/u/board.png", 1}; // the JPEG filter, a PNG name
    commands.ScreenCapture();
    EXPECT_THAT(port.calls, Contains("save /home/u/board.png format 3 quality -1"));
    EXPECT_THAT(port.calls, Contains("tell saved /home/u/board.png"));
}

// After a clean the strokes are still stored but no longer on the screen, so painting them for the
// photograph would show ink the user had removed. The substring covers the redraw of either list.
TEST_F(ScreenCommandsTest, CanvasInkIsLeftOutOfTheCaptureAfterAClean) {
    toolbar.SetCanvasOpen(true);
    port.clearPending = true;
    port.dialog = SaveChoice{"/tmp/shot", 1};
    commands.ScreenCapture();
    EXPECT_THAT(port.calls, Not(Contains(::testing::HasSubstr("redraw"))));
}

// The clear flag must stay off after a failure. Setting it would treat the strokes as cleaned away
// although no picture of them exists.
TEST_F(ScreenCommandsTest, AFailedSaveTellsTheUserAndKeepsTheInkRedrawable) {
    port.dialog = SaveChoice{"/nowhere/shot.png", 3};
    port.saveOk = false;
    commands.ScreenCapture();
    EXPECT_THAT(port.calls, Contains("tell failed /nowhere/shot.png"));
    EXPECT_THAT(port.calls, Not(Contains("set clear pending")));
    EXPECT_THAT(port.calls, Not(Contains(::testing::HasSubstr("tell saved"))));
    EXPECT_FALSE(port.clearPending);

    // No photograph: nothing to save, told the same way.
    port.calls.clear();
    port.saveOk = true;
    port.screenshotOk = false;
    commands.ScreenCapture();
    EXPECT_THAT(port.calls, Contains("tell failed /nowhere/shot.png"));
    // The blank after "save" matters: it matches a real save but not the text "tell saved".
    EXPECT_THAT(port.calls, Not(Contains(::testing::HasSubstr("save "))));
    EXPECT_FALSE(port.clearPending);
}

TEST_F(ScreenCommandsTest, ACaptureToANamedFileTakesTheSamePhotographWithoutDialogOrModeChange) {
    toolbar.SetCanvasOpen(true);
    toolbar.SetSelectedMode(TrackingMode::Pen);
    // The format is looked up from a name and the result is dereferenced at once, which is allowed
    // only because .png is one of the known extensions.
    EXPECT_TRUE(commands.CaptureToFile({"/home/u/lesson.png", *CaptureFormatOfExtension("x.png")}));
    // Up to "show toolbar" this is the same list as in the capture with a dialog. After that there
    // is no keyboard, no mode selection and no modal state, and the hand-over is unblocked before
    // the save.
    EXPECT_THAT(port.calls,
                ElementsAre("block hand-over", "hide toolbar", "wait 100",
                            "canvas 6 0", "wait 300", "reshow off", "repaint all", "wait 100",
                            "redraw desktop list", "wait 500", "reshow on",
                            "screenshot", "canvas 6 1", "show toolbar", "unblock hand-over",
                            "save /home/u/lesson.png format 3 quality -1", "set clear pending",
                            "drop screenshot"));
    EXPECT_EQ(toolbar.SelectedMode(), TrackingMode::Pen);
    EXPECT_FALSE(toolbar.MenuOpen());

    // A failed photograph or save is a failure, and the ink stays redrawable.
    for (const bool photographed : {false, true}) {
        port.calls.clear();
        // The successful capture above has set the flag, so it must be reset for each round;
        // otherwise the check below would fail on an old value. The first round fails at the
        // photograph, the second at the save.
        port.clearPending = false;
        port.screenshotOk = photographed;
        port.saveOk = false;
        EXPECT_FALSE(commands.CaptureToFile({"/home/u/l.jpg", *CaptureFormatOfExtension("x.jpg")}));
        EXPECT_FALSE(port.clearPending);
        EXPECT_THAT(port.calls, Contains("drop screenshot"));
    }
}

TEST_F(ScreenCommandsTest, CancelBringsBackThePenModeAndItsInk) {
    toolbar.SetSelectedMode(TrackingMode::Pen);
    commands.ScreenCapture(); // the dialog is cancelled

    const auto& c = port.calls;
    const auto dialog = std::find(c.begin(), c.end(), "dialog 2010-02-03-09-05");
    ASSERT_NE(dialog, c.end());
    // Only the steps after the dialog are compared; those before it are covered by the save test.
    // The assertion above must come first, since dialog + 1 would be invalid if the entry were not
    // found.
    EXPECT_THAT(std::vector<std::string>(dialog + 1, c.end()),
                ElementsAre("end keyboard 4242", "wait 400", "select 32771", "wait 600",
                            // RedrawScreen
                            "clear clear pending", "hide toolbar", "reshow off", "repaint all",
                            "wait 400", "redraw desktop list", "wait 200", "show toolbar", "reshow on",
                            "drop screenshot", "modal off"));
    EXPECT_EQ(toolbar.SelectedMode(), TrackingMode::Pen);
    EXPECT_FALSE(toolbar.MenuOpen());
}

// Two reasons to leave the screen alone after a cancel: in mouse mode there is no drawing to
// return to, and after a clean the ink must stay away. The second case still goes back to the
// eraser, so mode and ink are decided separately.
TEST_F(ScreenCommandsTest, CancelFromMouseModeOrAfterACleanRedrawsNothing) {
    commands.ScreenCapture(); // mouse mode
    EXPECT_THAT(port.calls, Not(Contains(::testing::HasSubstr("redraw"))));

    port.calls.clear();
    toolbar.SetSelectedMode(TrackingMode::Eraser);
    port.clearPending = true;
    commands.ScreenCapture();
    EXPECT_THAT(port.calls, Contains("select 32773"));
    EXPECT_THAT(port.calls, Not(Contains(::testing::HasSubstr("redraw"))));
}

TEST_F(ScreenCommandsTest, AKeyboardThatNeverOpensIsWaitedForAFewSecondsOnly) {
    port.keyboardWindow = {false};
    port.dialog = SaveChoice{"/tmp/a", 1};
    commands.ScreenCapture();
    // The sum holds the capture's first pause of 100 ms and the polling, hence the 100 on top of
    // the limit. The lower bound makes sure that the full time is given before the dialog opens
    // without the keyboard.
    EXPECT_LE(port.waited, ScreenCommands::kKeyboardWait + std::chrono::milliseconds(100));
    EXPECT_GE(port.waited, ScreenCommands::kKeyboardWait);
    EXPECT_THAT(port.calls, Contains("dialog 2010-02-03-09-05"));
    // The program was started by the capture and still runs, so it is ended even though its window
    // never appeared.
    EXPECT_THAT(port.calls, Contains("end keyboard 4242"));
}

// Polling makes sense only while the program can still open a window. If it has ended, or there
// was none to start, the dialog follows at once, and in the second case there is no program to
// end.
TEST_F(ScreenCommandsTest, AKeyboardThatEndsOrCannotStartIsNotWaitedFor) {
    port.keyboardRunning = false;
    port.dialog = SaveChoice{"/tmp/a", 1};
    commands.ScreenCapture();
    EXPECT_EQ(port.waited, std::chrono::milliseconds(100)); // the first pause of the capture

    port.calls.clear();
    // The time adds up over the life of the port, so it is set back before the second capture is
    // measured.
    port.waited = {};
    port.keyboardStart.reset(); // none installed
    commands.ScreenCapture();
    EXPECT_EQ(port.waited, std::chrono::milliseconds(100));
    EXPECT_THAT(port.calls, Contains("dialog 2010-02-03-09-05"));
    EXPECT_THAT(port.calls, Not(Contains(::testing::HasSubstr("end keyboard"))));
}

// The second call finds the toolbar already in mouse mode from the first and selects it again all
// the same. An existing window is brought back instead of starting a second program.
TEST_F(ScreenCommandsTest, SoftKeyboardShowsOrStartsTheKeyboardForThePenAsAMouse) {
    toolbar.SetSelectedMode(TrackingMode::Pen);
    commands.SoftKeyboard();
    EXPECT_THAT(port.calls, ElementsAre("block hand-over", "start keyboard", "unblock hand-over", "select 32770"));

    port.calls.clear();
    port.keyboardWindow = {true};
    commands.SoftKeyboard();
    EXPECT_THAT(port.calls, ElementsAre("block hand-over", "restore keyboard", "unblock hand-over", "select 32770"));
}

// Clean keeps the strokes and only sets the flag; this is what lets redraw bring them back. Redraw
// must lift the flag first, as ink counts as cleaned away while it is set.
TEST_F(ScreenCommandsTest, CleanThenRedrawPaintsTheStoredStrokesBack) {
    commands.OnCommand(screen_button::CleanScreen);
    EXPECT_THAT(port.calls, ElementsAre("repaint all", "set clear pending"));
    port.calls.clear();
    commands.OnCommand(screen_button::RedrawScreen);
    EXPECT_THAT(port.calls, ElementsAre("clear clear pending", "hide toolbar", "reshow off", "repaint all",
                                        "wait 400", "redraw desktop list", "wait 200", "show toolbar",
                                        "reshow on"));
    EXPECT_FALSE(toolbar.MenuOpen());
}

// Compared with the desktop's redraw, "repaint all" and the wait of 400 are missing: the canvas
// list is painted straight onto the canvas.
TEST_F(ScreenCommandsTest, RedrawOnAnActiveCanvasRepaintsTheCanvasListOnly) {
    port.penCanvasLayer = true;
    port.canvasActive = true;
    toolbar.SetCanvasOpen(true);
    commands.RedrawScreen();
    EXPECT_THAT(port.calls, ElementsAre("clear clear pending", "hide toolbar", "reshow off",
                                        "redraw canvas list", "wait 200", "show toolbar", "reshow on"));
}

// Without a canvas layer the toolbar's state decides the direction, so the test sets it before
// each switch. After the start the desktop's ink is painted again. At the end no desktop list is
// left, so the redraw button is disabled.
TEST_F(ScreenCommandsTest, CanvasSwitchStartsAndEndsTheCanvas) {
    toolbar.SetCanvasOpen(true); // as the mode starts set it
    commands.SwitchCanvas();
    EXPECT_THAT(port.calls, ElementsAre("hide toolbar", "start canvas", "hide docks", "wait 500",
                                        "repaint all", "wait 100", "redraw desktop list"));

    port.calls.clear();
    toolbar.SetCanvasOpen(false);
    port.desktopList = false;
    commands.SwitchCanvas();
    EXPECT_THAT(port.calls, ElementsAre("broadcast 1", "forget canvas", "clear separate drawing", "show docks", "free canvas list", "disable redraw"));
}

// With a canvas layer the checked button decides instead, and the toolbar's state follows it. The
// desktop list exists here, so the end enables the redraw button where the test above disables it.
TEST_F(ScreenCommandsTest, CanvasButtonDecidesWithACanvasLayer) {
    port.penCanvasLayer = true;
    port.canvasButton = true;
    port.clearPending = true; // no ink painted onto a fresh canvas
    EXPECT_TRUE(commands.OnCommand(screen_button::Canvas));
    EXPECT_TRUE(toolbar.CanvasOpen());
    EXPECT_THAT(port.calls, ElementsAre("hide toolbar", "start canvas", "hide docks"));

    port.calls.clear();
    port.canvasButton = false;
    commands.OnCommand(screen_button::Canvas);
    EXPECT_FALSE(toolbar.CanvasOpen());
    EXPECT_THAT(port.calls, ElementsAre("broadcast 1", "forget canvas", "clear separate drawing", "show docks", "free canvas list", "enable redraw"));
}

// With a canvas layer the desktop's own ink, which the canvas covered, is painted again over
// the live desktop once the canvas window has gone; after a clean of the desktop it is not.
TEST_F(ScreenCommandsTest, TheCanvasEndPaintsTheDesktopsInkAgainOnceTheCanvasHasGone) {
    port.penCanvasLayer = true; // the canvas button is not checked: the switch ends it
    // Three checks still find the window, which gives three waits of 50 ms. Only then is the
    // canvas forgotten and the desktop repainted; painting earlier would put the ink under a
    // window that is still there.
    port.canvasWindowChecks = 3;
    commands.SwitchCanvas();
    EXPECT_THAT(port.calls,
                ElementsAre("broadcast 1", "wait 50", "wait 50", "wait 50", "forget canvas",
                            "clear separate drawing", "show docks", "free canvas list",
                            "enable redraw", "hide toolbar", "reshow off", "repaint all",
                            "wait 400", "redraw desktop list", "wait 200", "show toolbar",
                            "reshow on"));

    // A canvas window that never goes is waited for two seconds at most.
    port.calls.clear();
    port.canvasWindowChecks = 1000;
    port.waited = {};
    commands.SwitchCanvas();
    // A thousand checks of 50 ms would take 50 seconds, so the limit of 2000 ms has to end the
    // polling. The 400 and 200 are the pauses of the redraw that follows all the same.
    EXPECT_EQ(port.waited, std::chrono::milliseconds(2000 + 400 + 200));

    port.calls.clear();
    port.canvasWindowChecks = 0;
    port.clearPending = true;
    commands.SwitchCanvas();
    EXPECT_THAT(port.calls, ElementsAre("broadcast 1", "forget canvas", "clear separate drawing",
                                        "show docks", "free canvas list", "enable redraw"));
}

// The toolbar is hidden before the start is tried, so a failure has to show it again. The docks
// are hidden only after a successful start and therefore do not appear in the list.
TEST_F(ScreenCommandsTest, ACanvasThatCannotStartLeavesTheToolbarAndTheButtonAsBefore) {
    port.penCanvasLayer = true;
    port.canvasButton = true;
    port.canvasStarts = false;
    commands.SwitchCanvas();
    EXPECT_FALSE(toolbar.CanvasOpen());
    EXPECT_THAT(port.calls, ElementsAre("hide toolbar", "start canvas", "uncheck canvas", "show toolbar"));
}

// Any program can send the canvas's reports: only the canvas these commands started, by the
// seal it was given, is believed, and only while it runs (its last reports may still be on
// their way after its end).
TEST_F(ScreenCommandsTest, OnlyTheRunningCanvasIsBelieved) {
    // Zero must be refused before any canvas has been started, when it could be mistaken for a
    // seal that is simply not set.
    EXPECT_FALSE(commands.AcceptsCanvasReport(0));
    toolbar.SetCanvasOpen(true);
    commands.SwitchCanvas();
    const MessageSeal seal = port.startedSeal;
    ASSERT_NE(seal, 0u);
    EXPECT_TRUE(commands.AcceptsCanvasReport(seal));
    // Near misses of the right seal: none at all, one bit changed, and all bits shifted. Only an
    // exact match may pass.
    for (const MessageSeal other : {MessageSeal{0}, seal ^ 1, seal << 1})
        EXPECT_FALSE(commands.AcceptsCanvasReport(other)) << other;

    toolbar.SetCanvasOpen(false);
    commands.SwitchCanvas();
    EXPECT_FALSE(commands.AcceptsCanvasReport(seal)) << "the canvas has been ended";
    toolbar.SetCanvasOpen(true);
    commands.SwitchCanvas();
    // The earlier canvas's late reports must not count for its successor, although a canvas is
    // running again.
    EXPECT_FALSE(commands.AcceptsCanvasReport(seal)) << "a new canvas, a new seal";
    EXPECT_TRUE(commands.AcceptsCanvasReport(port.startedSeal));
}

// A canvas that ends without its button (killed, or its window closed or destroyed by another
// program) is switched off as the button does, and the toolbar shows; a canvas that runs is
// left alone.
struct CanvasEnd {
    const char* name;
    // Reported through ProgramRunning, while the next field is reported through CanvasWindowGone.
    // Either sign alone must be enough.
    bool programEnds;
    bool windowGoes;
};

// Takes the ready-made toolbar, port and commands from the plain fixture and adds the parameter to
// them.
class ScreenCommandsCanvasEnd : public ScreenCommandsTest, public ::testing::WithParamInterface<CanvasEnd> {
protected:
    // The calls of the canvas button's off after a start, in a program of their own.
    static std::vector<std::string> ButtonOff() {
        // A toolbar, port and commands of their own, so that nothing is added to the calls the
        // test itself compares. The expected steps are taken from the real button path, so a
        // change to that path changes the expectation with it.
        ToolbarModel model;
        RecordingPort other(model);
        ScreenCommands button(other, model);
        // With the clear flag set, the end does not repaint the desktop's ink, which keeps the
        // compared lists to the steps of the switch itself. The test below sets the same three
        // values; both sides must match.
        other.penCanvasLayer = other.canvasButton = other.clearPending = true;
        button.OnCommand(screen_button::Canvas);
        other.calls.clear();
        other.canvasButton = false;
        button.OnCommand(screen_button::Canvas);
        return other.calls;
    }
};

TEST_P(ScreenCommandsCanvasEnd, IsSwitchedOffAsItsButtonDoes) {
    port.penCanvasLayer = port.canvasButton = port.clearPending = true;
    commands.OnCommand(screen_button::Canvas);
    ASSERT_TRUE(toolbar.CanvasOpen());
    port.calls.clear();
    commands.WatchCanvas();
    EXPECT_TRUE(port.calls.empty()) << "the canvas runs";

    port.canvasRunning = !GetParam().programEnds;
    port.canvasWindowGone = GetParam().windowGoes;
    commands.WatchCanvas();
    EXPECT_FALSE(toolbar.CanvasOpen());
    EXPECT_FALSE(commands.AcceptsCanvasReport(port.startedSeal));
    // The button's own steps stand between two that only an unexpected end needs: the button is
    // still down and must be released, and the toolbar must be shown. The port leaves canvasButton
    // at true, so the switch-off must not wait for the button to read as released.
    std::vector<std::string> expected{"uncheck canvas"};
    for (const std::string& call : ButtonOff())
        expected.push_back(call);
    expected.push_back("show toolbar");
    EXPECT_EQ(port.calls, expected);

    // The port still reports the canvas as ended, so a watch that looked only at that would switch
    // it off again each time.
    port.calls.clear();
    commands.WatchCanvas();
    EXPECT_TRUE(port.calls.empty()) << "switched off once";
}

INSTANTIATE_TEST_SUITE_P(Ends, ScreenCommandsCanvasEnd,
                         ::testing::Values(CanvasEnd{"ProgramEnded", true, false},
                                           CanvasEnd{"WindowGone", false, true},
                                           CanvasEnd{"Both", true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// False tells the caller that the id was not handled here, so nothing may have been done for it
// either.
TEST_F(ScreenCommandsTest, OtherIdsAreNotScreenCommands) {
    for (const int id : {1078, 1079, 1084, 1086, 1089, 1091})
        EXPECT_FALSE(commands.OnCommand(id)) << id;
    EXPECT_TRUE(port.calls.empty());
}


// --- boards and their pages ---

class BoardCommandsTest : public ScreenCommandsTest {
protected:
    // One pen stroke of two points, told apart by its colour.
    void Draw(std::uint32_t color) {
        // Where the stroke lands depends on the store's hook: in the canvas list while a board is
        // shown and the canvas is active, otherwise in the desktop list. The append and the end
        // pass zeros for colour and width, so the stroke has those given at its beginning.
        ASSERT_EQ(port.store.PenStrokeStep(StrokeOp::StrokeBegin, color, 3, 0, 10, 10), 1);
        ASSERT_EQ(port.store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, 20, 20), 1);
        ASSERT_EQ(port.store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
    }
    // The colours of the canvas list's strokes: the shown page's ink.
    std::vector<std::uint32_t> CanvasInk() const {
        std::vector<std::uint32_t> colors;
        if (const auto list = port.store.CopyList(StrokeListId::Canvas))
            for (const StrokeRecord& r : list->Records)
                colors.push_back(r.Color);
        return colors;
    }
    // The canvas has started, is on top and has painted the page's background.
    void CanvasUp(int background) {
        // Must be set before the two reports, because the store asks for it when choosing the list
        // that later strokes go to.
        port.canvasActive = true;
        commands.OnCanvasReady();
        commands.OnBackgroundPainted(background);
    }
};

// Walks through two pages with one stroke each, 0x11 and 0x22, so that the colour alone tells
// whose ink is shown. Background 1 is white and 2 is black in the calls.
TEST_F(BoardCommandsTest, EachPageKeepsItsInkAndTheInkFollowsThePaintedBackground) {
    ASSERT_TRUE(commands.ShowBoard(BoardBackground::White));
    EXPECT_TRUE(toolbar.BoardShown());
    EXPECT_TRUE(toolbar.CanvasOpen());
    // The canvas starts white; the ink waits until the canvas says its background is there.
    EXPECT_THAT(port.calls, Contains("next background 1"));
    EXPECT_THAT(port.calls, Contains("start canvas"));
    EXPECT_THAT(port.calls, Not(Contains("redraw canvas list")));
    port.calls.clear();
    CanvasUp(1);
    EXPECT_THAT(port.calls, ElementsAre("canvas 16 1", "redraw canvas list"));
    Draw(0x11);

    ASSERT_TRUE(commands.NewPage());
    EXPECT_TRUE(CanvasInk().empty()); // a blank page
    Draw(0x22);
    port.calls.clear();
    ASSERT_TRUE(commands.PreviousPage());
    EXPECT_THAT(CanvasInk(), ElementsAre(0x11u));
    // Turning the page exchanges the strokes in the store at once but only asks for the
    // background. Ink painted now would be covered when the background arrives.
    EXPECT_THAT(port.calls, ElementsAre("clear separate drawing", "canvas 16 1"));
    commands.OnBackgroundPainted(2); // not the background asked for: no ink yet
    EXPECT_THAT(port.calls, Not(Contains("redraw canvas list")));
    commands.OnBackgroundPainted(1);
    EXPECT_THAT(port.calls.back(), "redraw canvas list");
    // A turn past either end returns false and must leave the shown ink as it is, which the line
    // after it checks.
    EXPECT_FALSE(commands.PreviousPage()); // the first page
    EXPECT_THAT(CanvasInk(), ElementsAre(0x11u));
    ASSERT_TRUE(commands.NextPage());
    EXPECT_THAT(CanvasInk(), ElementsAre(0x22u));
    EXPECT_FALSE(commands.NextPage()); // the last page
    EXPECT_THAT(CanvasInk(), ElementsAre(0x22u));
    EXPECT_EQ(commands.Book().PageCount(), 2u);
    // Pages count from 0, so 1 is the second of the two.
    EXPECT_EQ(commands.Book().Current(), 1u);

    // The black board shows the same pages on black; their ink stays.
    port.calls.clear();
    ASSERT_TRUE(commands.ShowBoard(BoardBackground::Black));
    EXPECT_THAT(port.calls, Contains("canvas 16 2"));
    EXPECT_THAT(CanvasInk(), ElementsAre(0x22u));

    // The canvas list holds only the shown page's ink, so the saved board has to join it with the
    // strokes of the page that was put away. Both colours are checked on their own page to catch a
    // mix-up or a stale copy.
    const Board saved = commands.CurrentBoard(1024, 768);
    ASSERT_EQ(saved.Pages.size(), 2u);
    EXPECT_EQ(saved.CurrentPage, 1u);
    EXPECT_EQ(saved.Pages[0].Background, BoardBackground::Black); // the whole board is black
    EXPECT_EQ(saved.Pages[1].Background, BoardBackground::Black);
    ASSERT_EQ(saved.Pages[0].Strokes.size(), 1u);
    EXPECT_EQ(saved.Pages[0].Strokes[0].Color, 0x11u);
    ASSERT_EQ(saved.Pages[1].Strokes.size(), 1u);
    EXPECT_EQ(saved.Pages[1].Strokes[0].Color, 0x22u);
}

// After closing, the canvas list must be empty, but the page must not be lost: showing the board
// again brings 0x33 back.
TEST_F(BoardCommandsTest, ClosingKeepsThePagesForTheNextTimeAndGivesTheDesktopItsInkBack) {
    port.penCanvasLayer = false;
    ASSERT_TRUE(commands.ShowBoard(BoardBackground::Black));
    CanvasUp(2);
    Draw(0x33);
    port.calls.clear();
    ASSERT_TRUE(commands.CloseBoard());
    EXPECT_FALSE(toolbar.BoardShown());
    EXPECT_FALSE(toolbar.CanvasOpen());
    EXPECT_TRUE(CanvasInk().empty());
    EXPECT_THAT(port.calls, Contains("broadcast 1"));
    // The desktop's own ink is painted again over the live desktop.
    EXPECT_THAT(port.calls, Contains("redraw desktop list"));
    // With no board shown there is no page to turn and nothing to close, so both refuse.
    EXPECT_FALSE(commands.NewPage());
    EXPECT_FALSE(commands.CloseBoard());

    ASSERT_TRUE(commands.ShowBoard(BoardBackground::Black));
    // The strokes are back in the list before the new canvas has reported ready; only their
    // painting waits for it.
    EXPECT_THAT(CanvasInk(), ElementsAre(0x33u));
    EXPECT_GE(port.boardChanges, 3);
}

TEST_F(BoardCommandsTest, ACleanedPageIsLeftBlank) {
    ASSERT_TRUE(commands.ShowBoard(BoardBackground::White));
    CanvasUp(1);
    Draw(0x44);
    port.store.SetClearPending(StrokeListId::Canvas, true); // CleanScreen on the board
    // Leaving the page is the moment when the clean becomes final: the strokes still held for a
    // redraw are not put away with it, so coming back finds a blank page.
    ASSERT_TRUE(commands.NewPage());
    ASSERT_TRUE(commands.PreviousPage());
    EXPECT_TRUE(CanvasInk().empty());
}

// A failed start has to undo all of it. If the board still counted as shown, the page commands
// would work on a canvas that isn't there.
TEST_F(BoardCommandsTest, ABoardWhoseCanvasCannotStartIsNotShown) {
    port.canvasStarts = false;
    EXPECT_FALSE(commands.ShowBoard(BoardBackground::White));
    EXPECT_FALSE(toolbar.BoardShown());
    EXPECT_FALSE(toolbar.CanvasOpen());
    EXPECT_FALSE(commands.NextPage());
}

TEST_F(BoardCommandsTest, AnOpenedDesktopBoardReplacesTheDesktopsInkAndRedrawsIt) {
    Draw(0x55); // desktop ink, no board shown
    Board opened;
    opened.Pages.resize(1);
    opened.Pages[0].Background = BoardBackground::Desktop;
    StrokeRecord stroke;
    stroke.Color = 0x66;
    stroke.Width = 4;
    stroke.Points = {{1, 1}, {5, 5}};
    opened.Pages[0].Strokes = {stroke};
    port.calls.clear();
    ASSERT_TRUE(commands.ShowOpenedBoard(opened));
    const auto desktop = port.store.CopyList(StrokeListId::Desktop);
    ASSERT_TRUE(desktop);
    // Exactly one record shows that the opened strokes replaced 0x55 and were not added to it.
    ASSERT_EQ(desktop->Records.size(), 1u);
    EXPECT_EQ(desktop->Records[0].Color, 0x66u);
    EXPECT_THAT(port.calls, Contains("redraw desktop list"));
    EXPECT_FALSE(toolbar.BoardShown());

    // Pages open on the board, at the page that was shown.
    Board pages;
    // Opens at the second page, whose black background and ink must be used; the first page has no
    // strokes, so starting there would leave the list empty.
    pages.CurrentPage = 1;
    pages.Pages.resize(2);
    pages.Pages[1].Background = BoardBackground::Black;
    pages.Pages[1].Strokes = {stroke};
    ASSERT_TRUE(commands.ShowOpenedBoard(pages));
    EXPECT_TRUE(toolbar.BoardShown());
    EXPECT_THAT(port.calls, Contains("next background 2"));
    EXPECT_THAT(CanvasInk(), ElementsAre(0x66u));
    EXPECT_EQ(commands.Book().Current(), 1u);
}

} // namespace
} // namespace brivanta
