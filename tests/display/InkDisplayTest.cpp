// SPDX-License-Identifier: GPL-3.0-or-later
// Ink as a user sees it on a real X server: Brivanta on a pensim camera with a matching
// calibration, pen mode chosen on the toolbar, the pen sliding across the screen. The
// screenshot shows the ink along the mapped path in the pen's colour, the highlighter as the
// exact AND of pen and desktop, and the eraser's light-green square wiping what it passes.
#include "AppHarness.h"
#include "PenRig.h"
#include "settings/ProfileFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

constexpr auto kStart = 20s;
const std::string kRunning = "brivanta.shell: running";

class InkDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        screen = ScreenSize();
        // A program killed by an earlier test leaves its ink on the root window: every test
        // counts only its own.
        ASSERT_EQ(std::system("xrefresh"), 0);
        std::this_thread::sleep_for(300ms);
    }

    void TearDown() override {
        if (camera && app) {
            camera->Send("off");
            std::this_thread::sleep_for(300ms);
        }
        app.reset();
        if (desktopPid_ > 0)
            EndProgram(desktopPid_);
    }

    // A coloured window under the strokes, in the screen's left half (clear of the toolbar),
    // standing for a coloured desktop.
    void ColouredDesktop(const std::string& rrggbb) {
        desktopPid_ = SpawnProgram(
            {BRIVANTA_CLICK_RECORDER, "0", "0", std::to_string(2 * screen.width / 3),
             std::to_string(screen.height), rrggbb},
            -1, (box.Root() / "desktop.out").string(), (box.Root() / "desktop.err").string());
        for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(50ms)) {
            std::ifstream out(box.Root() / "desktop.out");
            std::string line;
            if (std::getline(out, line) && line == "ready")
                return;
        }
        FAIL() << "the coloured window did not appear";
    }

    // Starts Brivanta on the pen camera with these pen settings ("Pen Color" 0x00BBGGRR).
    void Start(std::int32_t color, std::int32_t width, bool transparent) {
        camera = std::make_unique<PenCamera>(box, false);
        ASSERT_TRUE(ConfigurePenCamera(box, camera->Fifo()));
        ProfileFile settings((box.ProgramDir() / "Setting.ini").string());
        ASSERT_TRUE(settings.WriteStrings(
            "SETTING", {{"Pen Color", std::to_string(color)},
                        {"Pen Width", std::to_string(width)},
                        {"Transparency", transparent ? "1" : "0"},
                        // Ink straight on the desktop: no frozen canvas, whose start hides
                        // the panels (and a killed program would leave them hidden).
                        {"Pen Button Mode", "0"}}));
        app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
        ASSERT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log() << camera->Log();
    }

    void PressModeButton(int id) { PressToolbarButton(*app, id, {5, screen.height - 5}); }

    // Slides the pen from a to b in `frames` frames and lifts it; waits until pensim played it.
    void Slide(int ax, int ay, int bx, int by, int frames) {
        camera->Send("move " + At(ax, ay) + " " + At(bx, by) + " " + std::to_string(frames));
        camera->Send("off");
        camera->Send("hold 10");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 * (frames + 11) / 30 + 700));
    }

    ScreenExtent screen;
    Sandbox box;
    std::unique_ptr<PenCamera> camera;
    std::unique_ptr<AppProcess> app;
    int desktopPid_ = -1;
};

TEST_F(InkDisplay, ThePenLeavesInkAlongTheMappedPathInItsColour) {
    ASSERT_NO_FATAL_FAILURE(Start(0x0000FF, 5, false)); // red
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    const int ax = screen.width / 5, ay = screen.height / 4;
    const int bx = screen.width / 2, by = 3 * screen.height / 4;
    Slide(ax, ay, bx, by, 40);

    const WindowImage shot = CaptureScreen();
    ASSERT_GT(shot.width, 0);
    const PointerPos a = CalibratedPoint(box, ax, ay);
    const PointerPos b = CalibratedPoint(box, bx, by);
    const Rgb red{255, 0, 0};
    for (int i = 1; i < 10; ++i) {
        const int x = a.x + (b.x - a.x) * i / 10;
        const int y = a.y + (b.y - a.y) * i / 10;
        EXPECT_TRUE(Near(shot, x, y, 3, red)) << "no ink at " << x << "," << y << "\n"
                                              << app->Log();
    }
    // Nothing beside the path.
    EXPECT_FALSE(Near(shot, (a.x + b.x) / 2 + 40, (a.y + b.y) / 2 - 40, 5, red));
}

// What teachers draw most: an underline and the side of a box are lines without gaps, the
// pen moving along one axis only.
TEST_F(InkDisplay, ALevelAndAnUprightLineAreUnbroken) {
    ASSERT_NO_FATAL_FAILURE(Start(0x0000FF, 5, false)); // red
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    const int left = screen.width / 5, right = screen.width / 2;
    const int top = screen.height / 4, bottom = 3 * screen.height / 4;
    camera->Send("on " + At(left, top));
    Slide(left, top, right, top, 45);
    camera->Send("on " + At(left, top + 40));
    Slide(left, top + 40, left, bottom, 45);

    const WindowImage shot = CaptureScreen();
    ASSERT_GT(shot.width, 0);
    const Rgb red{255, 0, 0};
    const auto unbroken = [&](int ax, int ay, int bx, int by) {
        const PointerPos a = CalibratedPoint(box, ax, ay);
        const PointerPos b = CalibratedPoint(box, bx, by);
        const int steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)) / 4;
        for (int i = 0; i <= steps; ++i) {
            const int x = a.x + (b.x - a.x) * i / steps;
            const int y = a.y + (b.y - a.y) * i / steps;
            EXPECT_TRUE(Near(shot, x, y, 3, red)) << "a gap at " << x << "," << y << "\n" << app->Log();
            if (!Near(shot, x, y, 3, red))
                return;
        }
    };
    unbroken(left, top, right, top);
    unbroken(left, top + 40, left, bottom);
}

TEST_F(InkDisplay, TheHighlighterOverAColouredDesktopIsExactlyTheAnd) {
    ASSERT_NO_FATAL_FAILURE(ColouredDesktop("5080c0"));
    ASSERT_NO_FATAL_FAILURE(Start(0x00FFFF, 9, true)); // yellow
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    const int ax = screen.width / 5, ay = screen.height / 3;
    const int bx = screen.width / 2, by = 2 * screen.height / 3;
    Slide(ax, ay, bx, by, 40);

    const WindowImage shot = CaptureScreen();
    ASSERT_GT(shot.width, 0);
    const Rgb desktop{0x50, 0x80, 0xc0};
    const Rgb ink{0x50, 0x80, 0x00}; // yellow AND the desktop
    const PointerPos a = CalibratedPoint(box, ax, ay);
    const PointerPos b = CalibratedPoint(box, bx, by);
    for (int i = 1; i < 10; ++i) {
        const int x = a.x + (b.x - a.x) * i / 10;
        const int y = a.y + (b.y - a.y) * i / 10;
        EXPECT_TRUE(Near(shot, x, y, 3, ink)) << "no ink at " << x << "," << y;
    }
    // Around the stroke every pixel is the desktop or the AND: no blending, nothing else.
    int inked = 0;
    for (int y = std::min(a.y, b.y) - 12; y <= std::max(a.y, b.y) + 12; ++y)
        for (int x = std::min(a.x, b.x) - 12; x <= std::max(a.x, b.x) + 12; ++x) {
            const Rgb c = shot.At(x, y);
            if (c == ink)
                ++inked;
            else
                ASSERT_EQ(Text(c), Text(desktop)) << x << "," << y;
        }
    EXPECT_GT(inked, 9 * std::abs(b.y - a.y));
}

TEST_F(InkDisplay, TheErasersSquareFollowsThePenAndWipesOnlyWhatItPassed) {
    ASSERT_NO_FATAL_FAILURE(Start(0x0000FF, 5, false));
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    const int y = screen.height / 2;
    const int left = screen.width / 6, right = screen.width / 2;
    // A slanted stroke from left to right.
    Slide(left, y - 40, right, y + 40, 45);
    const WindowImage before = CaptureScreen();
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1088));

    // The eraser crosses the stroke's middle from top to bottom, a little slanted.
    const int mx = (left + right) / 2;
    camera->Send("move " + At(mx - 10, y - 120) + " " + At(mx + 10, y + 60) + " 40");
    std::this_thread::sleep_for(1000ms);
    const WindowImage during = CaptureScreen();
    std::this_thread::sleep_for(1000ms);
    camera->Send("off");
    camera->Send("hold 10");
    std::this_thread::sleep_for(1500ms);
    const WindowImage after = CaptureScreen();
    ASSERT_GT(during.width, 0);
    ASSERT_GT(after.width, 0);

    const Rgb red{255, 0, 0};
    const Rgb tip{128, 255, 128};
    const bool square = CountColour(during, {mx - 60, y - 140, 120, 220}, tip) > 0;
    EXPECT_TRUE(square) << "no light-green square along the eraser's path\n" << app->Log();
    EXPECT_FALSE(Near(after, mx, y, 10, tip)) << "the square is gone with the pen";

    // The square hangs to the right of and below the pen: it swept the band just right of
    // the eraser's path, where the stroke crosses it.
    const PointerPos m = CalibratedPoint(box, mx, y);
    const auto redIn = [&](const WindowImage& shot) {
        return CountColour(shot, {m.x + 8, m.y - 8, 17, 21}, red) > 0;
    };
    EXPECT_TRUE(redIn(before)) << "the stroke crosses the eraser's band";
    EXPECT_FALSE(redIn(after)) << "the ink under the eraser's square is gone";
    const PointerPos l = CalibratedPoint(box, left + (right - left) / 8, y - 30);
    const PointerPos r = CalibratedPoint(box, right - (right - left) / 8, y + 30);
    EXPECT_TRUE(Near(after, l.x, l.y, 4, red)) << "the rest of the stroke stays";
    EXPECT_TRUE(Near(after, r.x, r.y, 4, red)) << "the rest of the stroke stays";
}

// Undo and redo on the toolbar as a user sees them: the last stroke's pixels go and come back,
// the one before stays; an eraser stroke undone brings back the ink it wiped; a clean undone
// brings back the ink it took away.
TEST_F(InkDisplay, UndoAndRedoTakeTheInkAwayAndBringItBack) {
    ASSERT_NO_FATAL_FAILURE(Start(0x0000FF, 5, false)); // red
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    const int y1 = screen.height / 4, y2 = screen.height / 2;
    const int left = screen.width / 6, right = screen.width / 2;
    camera->Send("on " + At(left, y1));
    Slide(left, y1, right, y1, 40);
    camera->Send("on " + At(left, y2));
    Slide(left, y2, right, y2, 40);
    const Rgb red{255, 0, 0};
    const PointerPos a1 = CalibratedPoint(box, left, y1), b1 = CalibratedPoint(box, right, y1);
    const PointerPos a2 = CalibratedPoint(box, left, y2), b2 = CalibratedPoint(box, right, y2);
    const Area first{a1.x, a1.y - 12, b1.x - a1.x, 24};
    const Area second{a2.x, a2.y - 12, b2.x - a2.x, 24};
    const int firstInk = CountColour(CaptureScreen(), first, red);
    const int secondInk = CountColour(CaptureScreen(), second, red);
    ASSERT_GT(firstInk, 100) << app->Log();
    ASSERT_GT(secondInk, 100) << app->Log();

    const PointerPos park{5, screen.height - 5};
    ASSERT_NO_FATAL_FAILURE(PressToolbarButton(*app, 1091, park));
    WindowImage shot = CaptureScreen();
    EXPECT_EQ(CountColour(shot, second, red), 0) << "the undone stroke's pixels are gone\n" << app->Log();
    EXPECT_GE(CountColour(shot, first, red), firstInk * 9 / 10) << "the stroke before it stays";
    ASSERT_NO_FATAL_FAILURE(PressToolbarButton(*app, 1092, park));
    shot = CaptureScreen();
    // Painted again as a redraw paints it, which antialiases the edges a little otherwise
    // than the live pieces did.
    EXPECT_GE(CountColour(shot, second, red), secondInk * 9 / 10) << "the redone stroke is back";
    EXPECT_GE(CountColour(shot, first, red), firstInk * 9 / 10);

    // The eraser wipes a band across the first stroke; undone, the band is red again.
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1088));
    const int mx = (left + right) / 2;
    // The eraser's square hangs to the right of and below the pen.
    const PointerPos m = CalibratedPoint(box, mx, y1);
    const Area band{m.x + 6, first.y, 16, first.height};
    const int bandInk = CountColour(CaptureScreen(), band, red);
    ASSERT_GT(bandInk, 20);
    camera->Send("on " + At(mx, y1 - 60));
    Slide(mx, y1 - 60, mx, y1 + 40, 30);
    EXPECT_EQ(CountColour(CaptureScreen(), band, red), 0) << "the eraser wiped the band";
    ASSERT_NO_FATAL_FAILURE(PressToolbarButton(*app, 1091, park));
    EXPECT_GE(CountColour(CaptureScreen(), band, red), bandInk * 8 / 10)
        << "the wiped band is back\n" << app->Log();

    // CleanScreen wipes everything; undone, both strokes are back as they were.
    ASSERT_NO_FATAL_FAILURE(PressToolbarButton(*app, 1080, park));
    shot = CaptureScreen();
    EXPECT_EQ(CountColour(shot, first, red) + CountColour(shot, second, red), 0) << "cleaned";
    ASSERT_NO_FATAL_FAILURE(PressToolbarButton(*app, 1091, park));
    shot = CaptureScreen();
    EXPECT_GE(CountColour(shot, first, red), firstInk * 9 / 10) << app->Log();
    EXPECT_GE(CountColour(shot, second, red), secondInk * 9 / 10);
}

// The exit question answered No leaves the program as it was, the ink on the screen included:
// only a confirmed exit wipes it.
TEST_F(InkDisplay, AnsweringNoToTheExitQuestionLeavesTheInk) {
    ASSERT_NO_FATAL_FAILURE(Start(0x0000FF, 5, false)); // red
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    // Clear of the question, which shows at the screen's centre.
    const int ax = screen.width / 10, ay = screen.height / 6;
    const int bx = screen.width / 4, by = screen.height / 4;
    Slide(ax, ay, bx, by, 30);
    const PointerPos a = CalibratedPoint(box, ax, ay);
    const PointerPos b = CalibratedPoint(box, bx, by);
    const Area around{a.x - 15, a.y - 15, b.x - a.x + 30, b.y - a.y + 30};
    const Rgb red{255, 0, 0};
    const int inked = CountColour(CaptureScreen(), around, red);
    ASSERT_GT(inked, 200) << app->Log();

    {
        AppProcess quit(box, {"/q"});
        EXPECT_EQ(quit.WaitExit(kStart), 0);
    }
    std::string question = EnglishText("String Table", "Msg_terminate");
    question = question.substr(0, question.find("\\n"));
    ASSERT_TRUE(app->WaitForLog("brivanta.ui: Brivanta | " + question, kStart)) << app->Log();
    std::this_thread::sleep_for(500ms);
    EXPECT_GE(CountColour(CaptureScreen(), around, red), inked * 9 / 10) << "the ink while it asks";
    EXPECT_TRUE(PressKeyIn("Brivanta", "Escape"));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(app->Running());
    EXPECT_GE(CountColour(CaptureScreen(), around, red), inked * 9 / 10) << "the ink after the No";
}

// The keys in a window of the program that has the focus: the main dialog, which a desktop
// without a notification area shows. Ctrl+Z takes the last stroke away, Ctrl+Y and
// Ctrl+Shift+Z bring it back.
class InkKeysDisplay : public InkDisplay {
protected:
    PrivateDisplay display; // without a tray host: the main dialog shows
    const std::string caption = EnglishText("String Table", "Dialog Caption");
};

TEST_F(InkKeysDisplay, ControlZUndoesAndControlYAndControlShiftZRedo) {
    ASSERT_TRUE(display.Up());
    ASSERT_NO_FATAL_FAILURE(Start(0x0000FF, 5, false)); // red
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    // Below the main dialog, whose camera picture would paint over ink on it.
    const int ax = screen.width / 6, bx = screen.width / 2, y = screen.height - 60;
    camera->Send("on " + At(ax, y));
    Slide(ax, y, bx, y, 40);
    const PointerPos a = CalibratedPoint(box, ax, y), b = CalibratedPoint(box, bx, y);
    const Area stroke{a.x, a.y - 12, b.x - a.x, 24};
    const Rgb red{255, 0, 0};
    const int inked = CountColour(CaptureScreen(), stroke, red);
    ASSERT_GT(inked, 100) << app->Log();
    ASSERT_FALSE(WindowsNamed(caption, true).empty()) << "the main dialog is shown\n" << app->Log();

    const auto press = [&](const std::string& key) {
        ASSERT_TRUE(PressKeyIn(caption, key));
        std::this_thread::sleep_for(700ms);
    };
    ASSERT_NO_FATAL_FAILURE(press("ctrl+z"));
    EXPECT_EQ(CountColour(CaptureScreen(), stroke, red), 0) << "Ctrl+Z\n" << app->Log();
    ASSERT_NO_FATAL_FAILURE(press("ctrl+y"));
    EXPECT_GE(CountColour(CaptureScreen(), stroke, red), inked * 9 / 10) << "Ctrl+Y";
    ASSERT_NO_FATAL_FAILURE(press("ctrl+z"));
    ASSERT_NO_FATAL_FAILURE(press("ctrl+shift+z"));
    EXPECT_GE(CountColour(CaptureScreen(), stroke, red), inked * 9 / 10) << "Ctrl+Shift+Z";
}

// A start after Brivanta was killed finds the ink journal of a session that did not end and
// asks once whether to bring the ink back: Yes (the default button, Return) paints it on the
// desktop as it was; No leaves the desktop clean, and the next start does not ask again.
class InkRestoreDisplay : public InkDisplay {
protected:
    const std::string kQuestion = "brivanta.ui: Brivanta | Restore the ink of the last session?";

    // Draws a stroke, kills Brivanta (kill -9) and has the screen repaint itself, so that
    // what a start paints afterwards is its own.
    void DrawAndKill() {
        ASSERT_NO_FATAL_FAILURE(Start(0x0000FF, 5, false)); // red
        ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
        camera->Send("on " + At(ax, ay));
        Slide(ax, ay, bx, ay, 40);
        inked = CountColour(CaptureScreen(), Around(), red);
        ASSERT_GT(inked, 100) << app->Log();
        app.reset();
        (void)Xdotool("version"); // the server has seen the kill
        ASSERT_EQ(std::system("xrefresh"), 0);
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(CountColour(CaptureScreen(), Around(), red), 0) << "the screen repainted";
    }

    // A start on a camera of its own, as after a reboot.
    void Restart() {
        app.reset();
        camera = std::make_unique<PenCamera>(box, false);
        ASSERT_TRUE(ConfigurePenCamera(box, camera->Fifo()));
        app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
    }

    Area Around() {
        const PointerPos a = CalibratedPoint(box, ax, ay), b = CalibratedPoint(box, bx, ay);
        return {a.x, a.y - 12, b.x - a.x, 24};
    }

    const int ax = 200, ay = 200, bx = 500;
    const Rgb red{255, 0, 0};
    int inked = 0;
};

TEST_F(InkRestoreDisplay, YesPaintsTheInkOfTheKilledSessionAgain) {
    ASSERT_NO_FATAL_FAILURE(DrawAndKill());
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_TRUE(app->WaitForLog(kQuestion, kStart)) << app->Log();
    ASSERT_TRUE(PressKeyIn("Brivanta", "Return"));
    ASSERT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log();
    std::this_thread::sleep_for(1s);
    // Painted as a redraw paints the strokes, which antialiases otherwise than the live
    // pieces did: along the whole path, if not pixel for pixel as it was.
    const WindowImage shot = CaptureScreen();
    EXPECT_GE(CountColour(shot, Around(), red), inked / 2) << app->Log();
    const PointerPos a = CalibratedPoint(box, ax, ay), b = CalibratedPoint(box, bx, ay);
    for (int i = 1; i < 10; ++i) {
        const int x = a.x + (b.x - a.x) * i / 10;
        EXPECT_TRUE(Near(shot, x, a.y, 3, red)) << "no ink at " << x << "," << a.y;
    }
    EXPECT_EQ(app->CountInLog(kQuestion), 1);
}

TEST_F(InkRestoreDisplay, NoLeavesTheDesktopCleanAndIsNotAskedAgain) {
    ASSERT_NO_FATAL_FAILURE(DrawAndKill());
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_TRUE(app->WaitForLog(kQuestion, kStart)) << app->Log();
    ASSERT_TRUE(PressKeyIn("Brivanta", "Escape"));
    ASSERT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(CountColour(CaptureScreen(), Around(), red), 0) << app->Log();
    // Killed again without drawing: there is nothing to ask about.
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log();
    EXPECT_EQ(app->CountInLog(kQuestion), 0);
}

// Without a compositing manager the ink lies on the windows themselves: a window that opens
// over it, paints itself and closes again would take the ink under it along. It stays, as on
// a composited desktop: over the window while it is open, and on the desktop after.
TEST_F(InkDisplay, AWindowThatOpensAndClosesOverTheInkLeavesItWhole) {
    ASSERT_NO_FATAL_FAILURE(Start(0x0000FF, 5, false)); // red
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    const int ax = screen.width / 8, ay = screen.height / 3;
    const int bx = screen.width / 2, by = screen.height / 2;
    Slide(ax, ay, bx, by, 40);
    const PointerPos a = CalibratedPoint(box, ax, ay);
    const PointerPos b = CalibratedPoint(box, bx, by);
    const Area around{a.x - 15, a.y - 15, b.x - a.x + 30, b.y - a.y + 30};
    const Rgb red{255, 0, 0};
    const int inked = CountColour(CaptureScreen(), around, red);
    ASSERT_GT(inked, 300) << app->Log();

    // A grey window over the stroke's middle, painted by its own program.
    const int wx = (a.x + b.x) / 2 - 60, wy = (a.y + b.y) / 2 - 50;
    int window = SpawnProgram({BRIVANTA_CLICK_RECORDER, std::to_string(wx), std::to_string(wy),
                                     "120", "100", "808080"},
                                    -1, (box.Root() / "window.out").string(),
                                    (box.Root() / "window.err").string());
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i, std::this_thread::sleep_for(50ms)) {
        std::ifstream out(box.Root() / "window.out");
        std::string line;
        shown = std::getline(out, line) && line == "ready";
    }
    ASSERT_TRUE(shown) << "the window did not appear";
    std::this_thread::sleep_for(700ms);
    const WindowImage over = CaptureScreen();
    EXPECT_GT(CountColour(over, {wx, wy, 120, 100}, Rgb{128, 128, 128}), 2000) << "the window shows";
    EXPECT_GE(CountColour(over, around, red), inked * 9 / 10) << "the ink over the open window";

    EndProgram(window);
    std::this_thread::sleep_for(700ms);
    EXPECT_GE(CountColour(CaptureScreen(), around, red), inked * 9 / 10)
        << "the ink where the window was\n" << app->Log();
}

} // namespace
} // namespace brivanta::testing
