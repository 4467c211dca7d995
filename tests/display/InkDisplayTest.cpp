// Ink as a user sees it on a real X server: Brivanta on a pensim camera with a matching
// calibration, pen mode chosen on the toolbar, the pen sliding across the screen. The
// screenshot shows the ink along the mapped path in the pen's colour, the highlighter as the
// exact AND of pen and desktop, and the eraser's light-green square wiping what it passes.
#include "AppHarness.h"
#include "PenRig.h"
#include "settings/ProfileFile.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

constexpr auto kStart = 20s;
const std::string kRunning = "brivanta.shell: running";
using Rgb = std::array<unsigned char, 3>;

std::string RunShell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buf{};
        for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
            out.append(buf.data(), n);
        ::pclose(p);
    }
    return out;
}

std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

std::string Hex(const Rgb& c) {
    char s[16];
    std::snprintf(s, sizeof s, "%02x%02x%02x", c[0], c[1], c[2]);
    return s;
}

// The toolbar's client area on the screen (xwininfo's absolute place, without the frame).
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};
Area ToolbarArea() {
    const std::vector<std::string> ids = WindowsNamed("Draw Toolbar", true);
    Area a;
    if (ids.empty())
        return a;
    std::istringstream in(RunShell("xwininfo -id " + ids.front()));
    for (std::string line; std::getline(in, line);) {
        const auto value = [&line] { return std::atoi(line.substr(line.rfind(' ') + 1).c_str()); };
        if (line.find("Absolute upper-left X:") != std::string::npos)
            a.x = value();
        else if (line.find("Absolute upper-left Y:") != std::string::npos)
            a.y = value();
        else if (line.find("  Width:") != std::string::npos)
            a.width = value();
        else if (line.find("  Height:") != std::string::npos)
            a.height = value();
    }
    return a;
}

class InkDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        screen = ScreenSize();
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

    // Presses a toolbar mode button (1086 mouse, 1087 pen, 1088 eraser) with the real
    // pointer, where the toolbar says the button sits in its window.
    void PressModeButton(int id) {
        const std::string prefix = "toolbar button " + std::to_string(id) + " at ";
        const std::string log = app->Log();
        const auto at = log.rfind(prefix);
        ASSERT_NE(at, std::string::npos) << "the toolbar did not say where button " << id << " is";
        int bx = 0, by = 0, bw = 0, bh = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + at + prefix.size(), "%d,%d %dx%d", &bx, &by, &bw, &bh),
                  4);
        const Area bar = ToolbarArea();
        ASSERT_GT(bar.height, 0) << "no toolbar window";
        Xdotool("mousemove " + At(bar.x + bx + bw / 2, bar.y + by + bh / 2) + " click 1");
        std::this_thread::sleep_for(700ms);
        // Away from the toolbar, so that no hover highlight changes what is compared.
        Xdotool("mousemove " + At(5, screen.height - 5));
    }

    // Slides the pen from a to b in `frames` frames and lifts it; waits until pensim played it.
    void Slide(int ax, int ay, int bx, int by, int frames) {
        camera->Send("move " + At(ax, ay) + " " + At(bx, by) + " " + std::to_string(frames));
        camera->Send("off");
        camera->Send("hold 10");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 * (frames + 11) / 30 + 700));
    }

    // The colours within `r` pixels of (x, y) on the screenshot.
    static bool Near(const WindowImage& shot, int x, int y, int r, const Rgb& want) {
        for (int yy = y - r; yy <= y + r; ++yy)
            for (int xx = x - r; xx <= x + r; ++xx)
                if (xx >= 0 && yy >= 0 && xx < shot.width && yy < shot.height &&
                    shot.At(xx, yy) == want)
                    return true;
        return false;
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
                ASSERT_EQ(Hex(c), Hex(desktop)) << x << "," << y;
        }
    EXPECT_GT(inked, 9 * std::abs(b.y - a.y));
}

TEST_F(InkDisplay, TheErasersSquareFollowsThePenAndWipesOnlyWhatItPassed) {
    ASSERT_NO_FATAL_FAILURE(Start(0x0000FF, 5, false));
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    const int y = screen.height / 2;
    const int left = screen.width / 6, right = screen.width / 2;
    // A slanted stroke from left to right (a level one would be held back by the
    // sensitivity in y).
    Slide(left, y - 40, right, y + 40, 45);
    const WindowImage before = CaptureScreen();
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1088));

    // The eraser crosses the stroke's middle from top to bottom, slanted for the same reason.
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
    bool square = false;
    for (int yy = y - 140; yy < y + 80 && !square; ++yy)
        for (int xx = mx - 60; xx < mx + 60 && !square; ++xx)
            square = during.At(xx, yy) == tip;
    EXPECT_TRUE(square) << "no light-green square along the eraser's path\n" << app->Log();
    EXPECT_FALSE(Near(after, mx, y, 10, tip)) << "the square is gone with the pen";

    // The square hangs to the right of and below the pen: it swept the band just right of
    // the eraser's path, where the stroke crosses it.
    const PointerPos m = CalibratedPoint(box, mx, y);
    const auto redIn = [&](const WindowImage& shot) {
        for (int yy = m.y - 8; yy <= m.y + 12; ++yy)
            for (int xx = m.x + 8; xx <= m.x + 24; ++xx)
                if (shot.At(xx, yy) == red)
                    return true;
        return false;
    };
    EXPECT_TRUE(redIn(before)) << "the stroke crosses the eraser's band";
    EXPECT_FALSE(redIn(after)) << "the ink under the eraser's square is gone";
    const PointerPos l = CalibratedPoint(box, left + (right - left) / 8, y - 30);
    const PointerPos r = CalibratedPoint(box, right - (right - left) / 8, y + 30);
    EXPECT_TRUE(Near(after, l.x, l.y, 4, red)) << "the rest of the stroke stays";
    EXPECT_TRUE(Near(after, r.x, r.y, 4, red)) << "the rest of the stroke stays";
}

} // namespace
} // namespace brivanta::testing
