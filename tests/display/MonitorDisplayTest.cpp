// SPDX-License-Identifier: GPL-3.0-or-later
// A projector as the second monitor of one X screen, the laptop on the left and the projector
// ("PROJ") on the right, and "Monitor=PROJ": every point of the program is then a point of the
// projector. The pen moves the pointer there, its ink lands there, the toolbar docks at the
// projector's edge, and a name that no monitor has falls back to the first monitor with a log
// line that says so.
#include "AppHarness.h"
#include "PenRig.h"

#include "settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

constexpr auto kStart = 20s;
constexpr int kLeft = TwoMonitorDesktop::kProjectorLeft;
const std::string kRunning = "brivanta.shell: running";

class MonitorDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        desktop_ = std::make_unique<TwoMonitorDesktop>();
        ASSERT_TRUE(desktop_->Up()) << desktop_->Monitors();
    }

    void TearDown() override {
        if (camera && app) {
            camera->Send("off");
            std::this_thread::sleep_for(300ms);
        }
        app.reset();
        camera.reset();
        desktop_.reset();
    }

    // Brivanta on a calibrated pen camera that sees the projector, pen ink straight on the
    // desktop, "Monitor" as given.
    void Start(const std::string& monitor, int penButtonMode = 0, const char* scale = nullptr) {
        box = std::make_unique<Sandbox>();
        scale_ = scale ? std::atoi(scale) : 1;
        if (scale)
            box->AddEnvironment(std::string("QT_SCALE_FACTOR=") + scale);
        camera = std::make_unique<PenCamera>(*box, false);
        ASSERT_TRUE(ConfigurePenCamera(*box, camera->Fifo()));
        ProfileFile settings((box->ProgramDir() / "Setting.ini").string());
        ASSERT_TRUE(settings.WriteStrings("SETTING", {{"Monitor", monitor},
                                                      {"Pen Color", std::to_string(0x0000FF)},
                                                      {"Pen Width", "5"},
                                                      {"Transparency", "0"},
                                                      {"Pen Button Mode", std::to_string(penButtonMode)}}));
        app = std::make_unique<AppProcess>(*box, std::vector<std::string>{});
        ASSERT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log() << camera->Log();
    }

    // Presses a toolbar mode button with the real pointer, where the toolbar says it sits (in
    // the toolkit's units: scaled by the scale factor).
    void PressModeButton(int id) { PressToolbarButton(*app, id, {kLeft + 5, 763}, scale_); }

    int scale_ = 1;
    std::unique_ptr<TwoMonitorDesktop> desktop_;
    std::unique_ptr<Sandbox> box;
    std::unique_ptr<PenCamera> camera;
    std::unique_ptr<AppProcess> app;
};

class MonitorScaled : public MonitorDisplay, public ::testing::WithParamInterface<const char*> {};

// With or without a scale factor: the projector's place and size are X pixels all the same.
TEST_P(MonitorScaled, ThePenPointsAndInksOnTheNamedMonitorAndTheToolbarDocksThere) {
    ASSERT_NO_FATAL_FAILURE(Start("PROJ", 0, GetParam()));
    EXPECT_NE(app->Log().find("monitor: monitor PROJ (1024x768+1024+0)"), std::string::npos)
        << app->Log();

    // The toolbar at the projector's right edge, wholly on the projector.
    Area bar;
    for (int i = 0; i < 40 && (bar = ToolbarArea()).height == 0; ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_GT(bar.height, 0) << "no toolbar window";
    EXPECT_GE(bar.x, kLeft) << bar.Text();
    EXPECT_EQ(bar.x + bar.width, 2048) << bar.Text();
    // Without a notification area the main dialog comes up: on the projector, centred there
    // (scaled by two it is larger than the projector, and the window manager keeps its
    // corner on it).
    const std::vector<std::string> dialogs = WindowsNamed(EnglishText("String Table", "Dialog Caption"), true);
    ASSERT_FALSE(dialogs.empty()) << app->Log();
    const Area dialog = WindowArea(dialogs.front());
    EXPECT_GE(dialog.x, kLeft) << dialog.Text();
    if (dialog.width < 1024) {
        EXPECT_LE(std::abs(dialog.x + dialog.width / 2 - (kLeft + 512)), 16) << dialog.Text();
    }

    // The pen at the projector's (300, 400) puts the pointer at the screen's (1324, 400).
    const PointerPos want = CalibratedPoint(*box, 300, 400);
    ASSERT_GE(want.x, 0);
    camera->Send("on 300 400");
    EXPECT_TRUE(WaitPointerNear(kLeft + want.x, want.y, 2, 5s))
        << "pointer at " << PointerPosition().x << "," << PointerPosition().y << "\n" << app->Log();
    camera->Send("off");
    camera->Send("hold 10");
    std::this_thread::sleep_for(600ms);

    // Ink: the pen button, then a stroke; the red lands on the projector, none on the laptop.
    ASSERT_NO_FATAL_FAILURE(PressModeButton(1087));
    camera->Send("move 200 200 500 500 40");
    camera->Send("off");
    camera->Send("hold 10");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 * 51 / 30 + 700));
    const WindowImage shot = CaptureScreen();
    ASSERT_EQ(shot.width, 2048);
    const PointerPos a = CalibratedPoint(*box, 200, 200);
    const PointerPos b = CalibratedPoint(*box, 500, 500);
    const Rgb red{255, 0, 0};
    for (int i = 1; i < 10; ++i) {
        const int x = a.x + (b.x - a.x) * i / 10;
        const int y = a.y + (b.y - a.y) * i / 10;
        EXPECT_TRUE(Near(shot, kLeft + x, y, 3, red)) << "no ink at the projector's " << x << "," << y;
        EXPECT_FALSE(Near(shot, x, y, 3, red)) << "ink on the laptop at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Scale, MonitorScaled, ::testing::Values(nullptr, "2"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param ? "ScaleFactorTwo" : "NoScaleFactor");
                         });

// The canvas freezes the projector alone: it covers exactly that monitor, and its photograph is
// the projector's picture at its place (a green square that has gone meanwhile stays on it).
TEST_F(MonitorDisplay, TheCanvasCoversAndPhotographsTheNamedMonitorOnly) {
    const std::string out = (std::filesystem::temp_directory_path() / "brivanta-monitor-square.out").string();
    std::filesystem::remove(out);
    int square = SpawnProgram({BRIVANTA_CLICK_RECORDER, std::to_string(kLeft + 200), "200", "200",
                               "200", "00ff00"},
                              -1, out);
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i, std::this_thread::sleep_for(50ms)) {
        std::ifstream in(out);
        std::string line;
        ready = std::getline(in, line) && line == "ready";
    }
    ASSERT_TRUE(ready) << "the green square did not appear";
    ASSERT_NO_FATAL_FAILURE(Start("PROJ", 2));

    // "Pen Button Mode" 2: the canvas button is the toolbar's last, a button's height below.
    Area bar;
    for (int i = 0; i < 40 && (bar = ToolbarArea()).height == 0; ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_GT(bar.height, 0) << "no toolbar window";
    const std::string canvasButton = At(bar.x + bar.width / 2, bar.y + bar.height - 1 - bar.width / 2);
    Xdotool("mousemove --sync " + canvasButton + " click 1");
    ASSERT_TRUE(WaitForWindows("Brivanta Screen Capture", 1, 10s)) << app->Log();
    const Area canvas = WindowArea(WindowsNamed("Brivanta Screen Capture", true).front());
    // (One row more than the monitor below it, so that window managers take it for no
    // full-screen window.)
    EXPECT_EQ(canvas.x, kLeft) << canvas.Text();
    EXPECT_EQ(canvas.y, 0) << canvas.Text();
    EXPECT_EQ(canvas.width, 1024) << canvas.Text();
    EXPECT_GE(canvas.height, 768) << canvas.Text();

    EndProgram(square);
    std::this_thread::sleep_for(700ms);
    const WindowImage shot = CaptureScreen();
    ASSERT_EQ(shot.width, 2048);
    EXPECT_EQ(shot.At(kLeft + 300, 300), (Rgb{0, 255, 0})) << "the photograph is not the projector's";

    Xdotool("mousemove --sync " + canvasButton + " click 1");
    EXPECT_TRUE(WaitForWindows("Brivanta Screen Capture", 0, 5s)) << app->Log();
}

TEST_F(MonitorDisplay, AMonitorThatIsNotConnectedFallsBackToTheFirstAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(Start("HDMI-7"));
    // Xvfb marks no monitor primary: the first one is taken.
    EXPECT_NE(app->Log().find("monitor: the monitor \"HDMI-7\" of the setting \"Monitor\" is not "
                              "connected: using the first monitor LAPTOP (1024x768+0+0)"),
              std::string::npos)
        << app->Log();
    const PointerPos want = CalibratedPoint(*box, 300, 400);
    camera->Send("on 300 400");
    EXPECT_TRUE(WaitPointerNear(want.x, want.y, 2, 5s))
        << "pointer at " << PointerPosition().x << "," << PointerPosition().y;
    Area bar = ToolbarArea();
    EXPECT_EQ(bar.x + bar.width, kLeft) << bar.Text();
}

// A display change: the projector is unplugged while Brivanta runs. The program chooses again,
// says so, and the pen then points and the toolbar docks on the laptop.
TEST_F(MonitorDisplay, WhenTheNamedMonitorGoesAwayTheFirstTakesOver) {
    ASSERT_NO_FATAL_FAILURE(Start("PROJ"));
    const PointerPos want = CalibratedPoint(*box, 300, 400);
    camera->Send("on 300 400");
    ASSERT_TRUE(WaitPointerNear(kLeft + want.x, want.y, 2, 5s)) << app->Log();
    camera->Send("off");
    camera->Send("hold 10");
    std::this_thread::sleep_for(500ms);

    CommandOutput("xrandr --delmonitor PROJ 2>&1");
    ASSERT_TRUE(app->WaitForLog("connected: using the first monitor LAPTOP (1024x768+0+0)", 10s))
        << desktop_->Monitors() << app->Log();
    std::this_thread::sleep_for(1s); // the display change settles
    camera->Send("on 300 400");
    EXPECT_TRUE(WaitPointerNear(want.x, want.y, 2, 5s))
        << "pointer at " << PointerPosition().x << "," << PointerPosition().y << "\n" << app->Log();
    Area bar;
    for (int i = 0; i < 40; ++i, std::this_thread::sleep_for(100ms))
        if ((bar = ToolbarArea()).height > 0 && bar.x + bar.width == kLeft)
            break;
    EXPECT_EQ(bar.x + bar.width, kLeft) << bar.Text();
}

} // namespace
} // namespace brivanta::testing
