// SPDX-License-Identifier: GPL-3.0-or-later
// Brivanta on a composited desktop as a user sees it: a compositing manager started by the
// test, the pen of a pensim camera choosing pen mode on the toolbar and drawing, and
// screenshots of the screen. The ink shows over the desktop and over windows that come later,
// on the frozen canvas, and stays whole when the compositing manager ends in mid-stroke.
#include "AppHarness.h"
#include "CompositorHost.h"
#include "PenRig.h"
#include "settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

constexpr auto kStart = 20s;
const std::string kRunning = "brivanta.shell: running";
const std::string kOnOverlay = "brivanta.platform: screen surface: overlay, because a compositing manager runs";
const std::string kOnRoot = "brivanta.platform: screen surface: root window, because no compositing manager runs";
const std::string kCanvasTitle = "Brivanta Screen Capture";
constexpr Rgb kRed{255, 0, 0};

class CompositedDisplay : public ::testing::TestWithParam<CompositorKind> {
protected:
    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        screen = ScreenSize();
        compositor = std::make_unique<CompositorHost>(GetParam());
        ASSERT_TRUE(compositor->WaitRunning()) << "no compositing manager: " << compositor->Log();
        std::this_thread::sleep_for(300ms); // its first full paint
    }

    void TearDown() override {
        if (camera && app) {
            camera->Send("off");
            std::this_thread::sleep_for(300ms);
        }
        app.reset();
        EndProgram(abovePid);
        compositor.reset();
    }

    // Brivanta on the pen camera, a red pen 5 wide; "Pen Button Mode" 1 freezes the screen
    // when the pen is chosen.
    void Start(int penButtonMode) {
        camera = std::make_unique<PenCamera>(box, false);
        ASSERT_TRUE(ConfigurePenCamera(box, camera->Fifo()));
        ProfileFile settings((box.ProgramDir() / "Setting.ini").string());
        ASSERT_TRUE(settings.WriteStrings("SETTING", {{"Pen Color", std::to_string(0x0000FF)},
                                                      {"Pen Width", "5"},
                                                      {"Transparency", "0"},
                                                      {"Pen Button Mode", std::to_string(penButtonMode)}}));
        app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
        ASSERT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log() << camera->Log();
        EXPECT_TRUE(app->WaitForLog(kOnOverlay, 1s)) << app->Log();
    }

    // Presses a toolbar mode button (1086 mouse, 1087 pen) with the real pointer.
    void PressModeButton(int id) { PressToolbarButton(*app, id, {5, screen.height - 5}); }

    // The pen slides from a to b in `frames` frames (30 a second) and is lifted.
    void Slide(const PointerPos& a, const PointerPos& b, int frames) {
        camera->Send("move " + At(a.x, a.y) + " " + At(b.x, b.y) + " " + std::to_string(frames));
        camera->Send("off");
        camera->Send("hold 10");
    }
    static void WaitFrames(int frames) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 * (frames + 11) / 30 + 700));
    }

    // Nine points along the mapped path from a to b, and whether the ink lies at each.
    std::vector<std::pair<PointerPos, bool>> Along(const WindowImage& shot, const PointerPos& from,
                                                   const PointerPos& to) {
        const PointerPos a = CalibratedPoint(box, from.x, from.y);
        const PointerPos b = CalibratedPoint(box, to.x, to.y);
        std::vector<std::pair<PointerPos, bool>> points;
        for (int i = 1; i < 10; ++i) {
            const PointerPos p{a.x + (b.x - a.x) * i / 10, a.y + (b.y - a.y) * i / 10};
            points.emplace_back(p, Near(shot, p.x, p.y, 3, kRed));
        }
        return points;
    }
    // Where the ink lies missing along the path ("" when nowhere).
    std::string MissingInk(const WindowImage& shot, const PointerPos& from, const PointerPos& to) {
        std::string missing;
        for (const auto& [p, inked] : Along(shot, from, to))
            if (!inked)
                missing += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        return missing;
    }
    int InkedPoints(const WindowImage& shot, const PointerPos& from, const PointerPos& to) {
        int n = 0;
        for (const auto& point : Along(shot, from, to))
            n += point.second ? 1 : 0;
        return n;
    }

    // A window of another program that asks to be kept above the others, over `area`.
    bool MapAboveWindow(const Area& area, const std::string& rrggbb) {
        const std::filesystem::path out = box.Root() / "above.out";
        abovePid = SpawnProgram({BRIVANTA_ABOVE_WINDOW, std::to_string(area.x), std::to_string(area.y),
                                 std::to_string(area.width), std::to_string(area.height), rrggbb},
                                -1, out.string());
        for (int i = 0; i < 50; ++i, std::this_thread::sleep_for(100ms)) {
            std::ifstream in(out);
            std::string line;
            if (std::getline(in, line) && line == "ready")
                return true;
        }
        return false;
    }

    ScreenExtent screen;
    Sandbox box;
    std::unique_ptr<CompositorHost> compositor;
    std::unique_ptr<PenCamera> camera;
    std::unique_ptr<AppProcess> app;
    int abovePid = -1;
};

// The pen's ink is on the screen a second after it was drawn, and stays there over a window
// that is mapped over it later and over the same window raised by the window manager.
TEST_P(CompositedDisplay, ThePensInkShowsAndStaysOverAWindowMappedAndRaisedLater) {
    ASSERT_NO_FATAL_FAILURE(Start(0));
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    const PointerPos a{screen.width / 5, screen.height / 4};
    const PointerPos b{screen.width / 2, 3 * screen.height / 4};
    Slide(a, b, 40);
    WaitFrames(40);
    std::this_thread::sleep_for(1s);
    WindowImage shot = CaptureScreen();
    ASSERT_GT(shot.width, 0);
    EXPECT_EQ(MissingInk(shot, a, b), "") << app->Log();

    // Another program's window over the middle of the stroke, mapped after it was drawn.
    const PointerPos mid = CalibratedPoint(box, (a.x + b.x) / 2, (a.y + b.y) / 2);
    const Area window{mid.x - 90, mid.y - 60, 180, 120};
    ASSERT_TRUE(MapAboveWindow(window, "123456"));
    const Rgb windowColour{0x12, 0x34, 0x56};
    const auto windowShows = [&](const WindowImage& s) {
        return Text(s.At(window.x + 10, window.y + window.height - 10)) == Text(windowColour);
    };
    for (int i = 0; i < 30 && !windowShows(shot = CaptureScreen()); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(windowShows(shot)) << "the window did not appear";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(MissingInk(CaptureScreen(), a, b), "") << "the window mapped later covers the ink";

    const std::vector<std::string> ids = WindowsNamed("Above Window", true);
    ASSERT_FALSE(ids.empty());
    Xdotool("windowactivate --sync " + ids.front());
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(MissingInk(CaptureScreen(), a, b), "") << "the window raised covers the ink";
}

// The eraser wipes the overlay's ink where its square passes, and only there.
TEST_P(CompositedDisplay, TheEraserWipesTheInkUnderItsSquareOnly) {
    ASSERT_NO_FATAL_FAILURE(Start(0));
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    const int y = screen.height / 2;
    const PointerPos a{screen.width / 6, y - 40};
    const PointerPos b{screen.width / 2, y + 40};
    Slide(a, b, 45);
    WaitFrames(45);
    ASSERT_EQ(MissingInk(CaptureScreen(), a, b), "") << app->Log();

    ASSERT_NO_FATAL_FAILURE(PressModeButton(1088));
    const int mx = (a.x + b.x) / 2;
    Slide({mx - 10, y - 120}, {mx + 10, y + 60}, 40); // across the stroke's middle
    WaitFrames(40);
    const WindowImage after = CaptureScreen();
    ASSERT_GT(after.width, 0);
    // The square hangs to the right of and below the pen: it swept the band just right of
    // the eraser's path, where the stroke crosses it.
    const PointerPos m = CalibratedPoint(box, mx, y);
    const bool red = CountColour(after, {m.x + 8, m.y - 8, 17, 21}, kRed) > 0;
    EXPECT_FALSE(red) << "the ink under the eraser's square is still there\n" << app->Log();
    const PointerPos l = CalibratedPoint(box, a.x + (b.x - a.x) / 8, a.y + (b.y - a.y) / 8);
    const PointerPos r = CalibratedPoint(box, b.x - (b.x - a.x) / 8, b.y - (b.y - a.y) / 8);
    EXPECT_TRUE(Near(after, l.x, l.y, 3, kRed) && Near(after, r.x, r.y, 3, kRed))
        << "the eraser took ink it did not pass";
}

// The compositing manager ends while the pen draws: the stroke so far and the rest of it are
// on the screen afterwards, now on the root window.
TEST_P(CompositedDisplay, AStrokeDrawnWhileTheCompositorEndsStaysWhole) {
    ASSERT_NO_FATAL_FAILURE(Start(0));
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    const PointerPos a{screen.width / 5, screen.height / 3};
    const PointerPos b{screen.width / 2, 2 * screen.height / 3};
    Slide(a, b, 90); // three seconds
    std::this_thread::sleep_for(1200ms);
    compositor.reset(); // killed in mid-stroke, and its selection has gone
    EXPECT_TRUE(app->WaitForLog(kOnRoot, 3s)) << app->Log();
    WaitFrames(90);
    std::this_thread::sleep_for(1s);
    const WindowImage shot = CaptureScreen();
    ASSERT_GT(shot.width, 0);
    EXPECT_EQ(MissingInk(shot, a, b), "") << app->Log();
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositedDisplay,
                         ::testing::Values(CompositorKind::PicomXrender, CompositorKind::PicomFullFrames,
                                           CompositorKind::Xcompmgr),
                         [](const auto& row) { return CompositorTestName(row.param); });

// The canvas on a composited desktop: choosing the pen ("Pen Button Mode" 1) freezes what the
// user sees, a picture on the desktop that keeps changing beneath included, and the pen's ink
// shows on it.
class CompositedCanvasDisplay : public CompositedDisplay {};

TEST_P(CompositedCanvasDisplay, TheCanvasFreezesTheScreenAndThePensInkShowsOnIt) {
    const Area busy{screen.width - 260, screen.height - 200, 160, 120};
    BusyWindow changing(busy.x, busy.y, busy.width, busy.height, true);
    std::this_thread::sleep_for(300ms);
    ASSERT_NO_FATAL_FAILURE(Start(1));
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    bool canvas = false;
    for (int i = 0; i < 100 && !canvas; ++i, std::this_thread::sleep_for(100ms))
        canvas = !WindowsNamed(kCanvasTitle, true).empty();
    ASSERT_TRUE(canvas) << app->Log();
    std::this_thread::sleep_for(1s);

    // Frozen: the busy window's place stays the same on every screenshot of a second.
    const auto busyPixels = [&] {
        const WindowImage s = CaptureScreen();
        return s.width > 0 ? Text(s.At(busy.x + 20, busy.y + 20)) + Text(s.At(busy.x + 80, busy.y + 60))
                           : std::string();
    };
    const std::string first = busyPixels();
    ASSERT_FALSE(first.empty());
    int changed = 0;
    for (int i = 0; i < 8; ++i, std::this_thread::sleep_for(120ms))
        changed += busyPixels() != first ? 1 : 0;
    EXPECT_EQ(changed, 0) << "the screen is not frozen under the canvas";

    const PointerPos a{screen.width / 5, screen.height / 4};
    const PointerPos b{screen.width / 2, 3 * screen.height / 4};
    Slide(a, b, 40);
    WaitFrames(40);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(MissingInk(CaptureScreen(), a, b), "") << "no ink on the canvas\n" << app->Log();

    ASSERT_NO_FATAL_FAILURE(PressModeButton(1086));
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i, std::this_thread::sleep_for(100ms))
        gone = WindowsNamed(kCanvasTitle, true).empty();
    EXPECT_TRUE(gone) << "the mouse did not end the canvas\n" << app->Log();
    // The live desktop comes back as it is, without the ink drawn on the canvas (which the
    // redraw of the desktop's strokes does not bring back either).
    std::this_thread::sleep_for(1s);
    const WindowImage live = CaptureScreen();
    ASSERT_GT(live.width, 0);
    EXPECT_EQ(InkedPoints(live, a, b), 0) << "the canvas's ink stays on the live desktop";
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositedCanvasDisplay,
                         ::testing::Values(CompositorKind::PicomXrender),
                         [](const auto& row) { return CompositorTestName(row.param); });

} // namespace
} // namespace brivanta::testing
