// SPDX-License-Identifier: GPL-3.0-or-later
// The pen in front of the camera, end to end on a real X server: pensim frames come through a
// FIFO into the program's capture, and what the user sees is checked: where the pointer is,
// which buttons a window under it receives, the main dialog and its status line, and how the
// program notices a camera that stops and comes back.
#include "AppHarness.h"
#include "ClientMessage.h"
#include "PenRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

constexpr auto kStart = 20s;
constexpr auto kReach = 5s;        // for the pointer to get where the pen is
constexpr int kTolerance = 3;      // pixels, each axis, from the calibration's own mapping
constexpr int kNearPen = 10;       // pixels, each axis, from the pen's screen point
const std::string kRunning = "brivanta.shell: running";
const std::string kConnected = "brivanta.shell: camera connected";
const std::string kDisconnected = "brivanta.shell: camera disconnected";
const std::string kMessageBox = "brivanta.ui:";

std::string Position() {
    const PointerPos p = PointerPosition();
    return "the pointer is at " + std::to_string(p.x) + "," + std::to_string(p.y);
}

std::string At(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

bool WaitLeftButtonUp(std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms))
        if (!LeftButtonPressed())
            return true;
    return false;
}

class PenDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        screen = ScreenSize();
    }

    // Starts Brivanta on the pen camera. With the pen off the environment check passes and
    // the pointer follows the pen once start-up has ended.
    void Start(bool comeBack = false) {
        camera = std::make_unique<PenCamera>(box, comeBack);
        ASSERT_TRUE(ConfigurePenCamera(box, camera->Fifo()));
        app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
        ASSERT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log() << camera->Log();
    }

    void TearDown() override {
        // The pen goes off before the program ends, so no button stays down for the next test.
        if (camera && app) {
            camera->Send("off");
            std::this_thread::sleep_for(500ms);
        }
    }

    // Waits for the pointer where the calibration maps the pen at (x, y); that point is also
    // near (x, y).
    void ExpectPointerAtPen(int x, int y) {
        const PointerPos want = CalibratedPoint(box, x, y);
        ASSERT_GE(want.x, 0) << x << "," << y << " is a calibrated point";
        EXPECT_LE(std::abs(want.x - x), kNearPen) << want.x;
        EXPECT_LE(std::abs(want.y - y), kNearPen) << want.y;
        EXPECT_TRUE(WaitPointerNear(want.x, want.y, kTolerance, kReach))
            << "pen at " << x << "," << y << ", calibrated " << want.x << "," << want.y << ": "
            << Position() << "\n"
            << app->Log();
    }

    // After a camera outage: the camera is connected again (its second "connected"), the pen
    // drives the pointer, and no message was shown.
    void ExpectTrackingBack() {
        const auto end = std::chrono::steady_clock::now() + 25s;
        while (app->CountInLog(kConnected) < 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(100ms);
        ASSERT_EQ(app->CountInLog(kConnected), 2) << app->Log() << camera->Log();
        camera->Send("off");
        camera->Send("on " + At(screen.width / 4, screen.height / 4));
        ExpectPointerAtPen(screen.width / 4, screen.height / 4);
        EXPECT_EQ(app->CountInLog(kMessageBox), 0) << app->Log();
    }

    // A short touch of the pen: press and release at (x, y).
    void Tap(int x, int y) {
        camera->Send("on " + At(x, y));
        camera->Send("hold 4");
        camera->Send("off");
        camera->Send("hold 10");
    }

    ScreenExtent screen;
    Sandbox box;
    std::unique_ptr<PenCamera> camera;
    std::unique_ptr<AppProcess> app;
};

TEST_F(PenDisplay, ThePointerGoesWhereThePenIs) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const int w = screen.width;
    const int h = screen.height;
    struct Target {
        const char* what;
        int x, y;
    };
    // Points across the whole calibration lattice, a little inside the screen's edge, where
    // the mapping is still inside the calibrated region.
    const Target targets[] = {
        {"centre", w / 2, h / 2},         {"near top-left", 40, 40},
        {"near top-right", w - 40, 40},   {"near bottom-right", w - 40, h - 40},
        {"near bottom-left", 40, h - 40}, {"between lattice points", w / 3, 2 * h / 3},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.what);
        camera->Send("off");
        camera->Send("on " + At(t.x, t.y));
        ExpectPointerAtPen(t.x, t.y);
    }

    // Dragging: the pointer follows the pen along its path and stays at the end.
    camera->Send("off");
    camera->Send("move " + At(w / 4, h / 2) + " " + At(3 * w / 4, h / 4) + " 30");
    ExpectPointerAtPen(3 * w / 4, h / 4);
    camera->Send("off");
    EXPECT_EQ(app->CountInLog(kMessageBox), 0) << app->Log();
}

// The recorder sits in the bottom-right corner, clear of the toolbar in the screen's middle.
class PenOnAWindow : public PenDisplay {
protected:
    void SetUp() override {
        PenDisplay::SetUp();
        if (IsSkipped())
            return;
        recorder = std::make_unique<ClickRecorder>(box, screen.width - 180, screen.height - 150,
                                                   150, 120);
        ASSERT_TRUE(recorder->WaitReady(10s));
        ASSERT_NO_FATAL_FAILURE(Start());
    }

    bool NearCentre(const ButtonEvent& e) const {
        const PointerPos want = CalibratedPoint(box, recorder->CenterX(), recorder->CenterY());
        return std::abs(e.x - want.x) <= kTolerance && std::abs(e.y - want.y) <= kTolerance;
    }

    std::unique_ptr<ClickRecorder> recorder;
};

TEST_F(PenOnAWindow, TheWindowUnderThePenSeesTheLeftPressAndTheRelease) {
    Tap(recorder->CenterX(), recorder->CenterY());
    ASSERT_TRUE(recorder->WaitForEvents(false, 1, 1, kReach))
        << recorder->Transcript() << Position() << "\n"
        << app->Log();

    const std::vector<ButtonEvent> events = recorder->Events();
    ASSERT_EQ(CountEvents(events, true, 1), 1) << recorder->Transcript();
    ASSERT_EQ(CountEvents(events, false, 1), 1) << recorder->Transcript();
    const ButtonEvent& press = events.front();
    EXPECT_TRUE(press.press && press.button == 1) << "the press comes first\n"
                                                  << recorder->Transcript();
    EXPECT_TRUE(NearCentre(press)) << recorder->Transcript();
    EXPECT_TRUE(NearCentre(events.back())) << "released where it was pressed\n"
                                           << recorder->Transcript();
}

TEST_F(PenOnAWindow, ALightOnlyInTheTopZoneRightClicksAtTheCursorWhenItGoesOff) {
    Tap(recorder->CenterX(), recorder->CenterY());
    ASSERT_TRUE(recorder->WaitForEvents(false, 1, 1, kReach)) << recorder->Transcript();
    const PointerPos before = PointerPosition();

    // Above the screen's top edge: in the camera picture above the top lattice edge.
    camera->Send("on " + At(screen.width / 2, -40));
    camera->Send("hold 10");
    camera->Send("off");
    ASSERT_TRUE(recorder->WaitForEvents(false, 3, 1, kReach)) << recorder->Transcript();

    const std::vector<ButtonEvent> events = recorder->Events();
    EXPECT_EQ(CountEvents(events, true, 3), 1) << recorder->Transcript();
    EXPECT_EQ(CountEvents(events, true, 1), 1) << "the top-zone light presses no left button\n"
                                               << recorder->Transcript();
    for (const ButtonEvent& e : events) {
        if (e.button == 3) {
            EXPECT_TRUE(NearCentre(e)) << "the right click is at the cursor\n"
                                       << recorder->Transcript();
        }
    }
    const PointerPos after = PointerPosition();
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
}

TEST_F(PenOnAWindow, HoldingThePenStillRightClicksWhileTheLeftButtonIsDown) {
    camera->Send("on " + At(recorder->CenterX(), recorder->CenterY()));
    ASSERT_TRUE(recorder->WaitForEvents(false, 3, 1, kReach)) << recorder->Transcript();
    camera->Send("off");
    ASSERT_TRUE(recorder->WaitForEvents(false, 1, 1, kReach)) << recorder->Transcript();

    const std::vector<ButtonEvent> events = recorder->Events();
    ASSERT_GE(events.size(), 4u) << recorder->Transcript();
    EXPECT_TRUE(events.front().press && events.front().button == 1) << recorder->Transcript();
    EXPECT_TRUE(!events.back().press && events.back().button == 1)
        << "the left button is let go last\n"
        << recorder->Transcript();
    for (const ButtonEvent& e : events)
        EXPECT_TRUE(NearCentre(e)) << recorder->Transcript();
}

// The pen held on the wall holds the left button (a drag). When the frames stop, or the
// program is told to end, no dark frame comes to let go of it: the program lets go itself.
enum class DragCut { CameraPaused, Sigterm, Sigint };

class PenDragCut : public PenOnAWindow, public ::testing::WithParamInterface<DragCut> {};

TEST_P(PenDragCut, LetsGoOfTheHeldButton) {
    camera->Send("on " + At(recorder->CenterX(), recorder->CenterY()));
    ASSERT_TRUE(recorder->WaitForEvents(true, 1, 1, kReach)) << recorder->Transcript() << app->Log();
    ASSERT_TRUE(LeftButtonPressed());
    switch (GetParam()) {
    case DragCut::CameraPaused:
        camera->Pause();
        ASSERT_TRUE(app->WaitForLog(kDisconnected, 4s)) << app->Log();
        EXPECT_TRUE(WaitLeftButtonUp(2s)) << "the button is let go with the camera\n" << app->Log();
        EXPECT_TRUE(app->Running());
        camera->Resume();
        break;
    case DragCut::Sigterm:
    case DragCut::Sigint:
        ASSERT_EQ(::kill(app->Pid(), GetParam() == DragCut::Sigterm ? SIGTERM : SIGINT), 0);
        EXPECT_EQ(app->WaitExit(10s), 0) << "an orderly end\n" << app->Log();
        EXPECT_FALSE(LeftButtonPressed()) << "no button stays pressed after the program\n" << app->Log();
        break;
    }
    ASSERT_TRUE(recorder->WaitForEvents(false, 1, 1, kReach)) << recorder->Transcript();
    EXPECT_EQ(CountEvents(recorder->Events(), false, 1), 1) << recorder->Transcript();
}

INSTANTIATE_TEST_SUITE_P(Cuts, PenDragCut,
                         ::testing::Values(DragCut::CameraPaused, DragCut::Sigterm, DragCut::Sigint),
                         [](const auto& row) {
                             switch (row.param) {
                             case DragCut::CameraPaused:
                                 return "CameraPaused";
                             case DragCut::Sigterm:
                                 return "Sigterm";
                             case DragCut::Sigint:
                                 break;
                             }
                             return "Sigint";
                         });

TEST_F(PenDisplay, LightFromTheStartFailsTheCheckShowsTheNgMessageAndNeverMovesThePointer) {
    const std::string title = EnglishText("String Table", "Dialog Caption");
    ASSERT_FALSE(EnglishText("CheckEnv Dialog", "NG-Message").empty());
    Xdotool("mousemove 30 30");
    ASSERT_TRUE(WaitPointerNear(30, 30, 0, 2s));

    camera = std::make_unique<PenCamera>(box, false);
    ASSERT_TRUE(ConfigurePenCamera(box, camera->Fifo()));
    camera->Send("on " + At(screen.width / 2, screen.height / 2));
    app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
    ASSERT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log();

    std::vector<std::string> shown;
    for (int i = 0; i < 100 && shown.empty(); ++i, std::this_thread::sleep_for(100ms))
        shown = WindowsNamed(title, true);
    ASSERT_EQ(shown.size(), 1u) << "the main dialog is shown\n" << app->Log();

    // The pen goes all over the screen; the pointer stays where the user left it.
    camera->Send("move " + At(100, 100) + " " + At(screen.width - 100, screen.height - 100) +
                 " 45");
    camera->Send("off");
    camera->Send("on " + At(screen.width / 3, screen.height / 3));
    for (int i = 0; i < 25; ++i, std::this_thread::sleep_for(100ms)) {
        const PointerPos p = PointerPosition();
        ASSERT_TRUE(p.x == 30 && p.y == 30) << Position();
    }

    // The status line, red on the dialog below the black picture area, carries text. Its
    // place follows the dialog's layout in dialog units (y 238 to 256 of 288).
    const WindowImage image = CaptureWindow(shown.front());
    ASSERT_GT(image.width, 0) << "the dialog can be captured";
    int red = 0;
    for (int y = image.height * 238 / 288; y < image.height * 256 / 288; ++y)
        for (int x = 0; x < image.width; ++x) {
            const auto px = image.At(x, y);
            red += (px[0] > 180 && px[1] < 90 && px[2] < 90) ? 1 : 0;
        }
    EXPECT_GT(red, 100) << "red status text under the picture area";
    EXPECT_EQ(app->CountInLog(kMessageBox), 0) << app->Log();
}

// How the camera's frames stop.
enum class Outage { WriterPaused, WriterGoneForAWhile, WriterGoneForLong };

class CameraOutage : public PenDisplay, public ::testing::WithParamInterface<Outage> {};

TEST_P(CameraOutage, IsNoticedWithinSecondsAndTrackingResumesWithoutAMessage) {
    ASSERT_NO_FATAL_FAILURE(Start(/*comeBack=*/true));
    ASSERT_EQ(app->CountInLog(kConnected), 1) << app->Log();
    ASSERT_EQ(app->CountInLog(kDisconnected), 0) << app->Log();

    if (GetParam() == Outage::WriterPaused) {
        camera->Pause();
        EXPECT_TRUE(app->WaitForLog(kDisconnected, 4s)) << app->Log();
        camera->Resume();
    } else {
        camera->Stop();
        EXPECT_TRUE(app->WaitForLog(kDisconnected, 4s)) << app->Log();
        // Long enough for one rebuild, or several, to find no camera at all.
        std::this_thread::sleep_for(GetParam() == Outage::WriterGoneForLong ? 15s : 5s);
        camera->Start();
    }
    ExpectTrackingBack();
}

// While the camera is gone every retry starts a pipeline whose FIFO has no writer: its open
// blocks until the start limit (5 s) gives up on it. The user-interface thread must go on
// answering meanwhile: here the main window is pinged, as a window manager pings a window
// it thinks hung, again and again over several retries.
TEST_F(PenDisplay, TheInterfaceAnswersAtOnceWhileTheCaptureRetriesAndThePenWorksWhenTheCameraIsBack) {
    ASSERT_NO_FATAL_FAILURE(Start(/*comeBack=*/true));
    const std::vector<std::string> windows =
        WindowsNamed(EnglishText("String Table", "Dialog_Caption"), false);
    // The toolkit's hidden group leader carries the title too, but only a window of the
    // toolkit answers a ping.
    std::string mainWindow;
    for (const std::string& w : windows)
        if (mainWindow.empty() && PingWindow(w, 2s))
            mainWindow = w;
    ASSERT_FALSE(mainWindow.empty()) << "the hidden main window answers pings";
    const auto ask = [&] {
        const auto took = PingWindow(mainWindow, 10s);
        EXPECT_TRUE(took.has_value()) << "no answer to the ping";
        return took.value_or(10s);
    };

    camera->Stop();
    ASSERT_TRUE(app->WaitForLog(kDisconnected, 4s)) << app->Log();
    // A hang here lasts seconds (the start limit); the bound leaves a loaded machine room.
    constexpr auto kAnswer = 500ms;
    const std::string retryGaveUp = "did not start within";
    std::chrono::milliseconds slowest{0};
    int asked = 0;
    const auto until = std::chrono::steady_clock::now() + 14s;
    while (std::chrono::steady_clock::now() < until || app->CountInLog(retryGaveUp) < 2) {
        ASSERT_LT(asked, 200) << "the retries did not give up on the missing writer\n"
                              << app->Log();
        const std::chrono::milliseconds took = ask();
        slowest = std::max(slowest, took);
        EXPECT_LE(took, kAnswer) << "question " << asked << " waited for the capture's retry";
        ++asked;
        std::this_thread::sleep_for(150ms);
    }
    std::printf("[ probe    ] %d questions over %d retries, the slowest answer %lld ms\n", asked,
                app->CountInLog(retryGaveUp), static_cast<long long>(slowest.count()));
    EXPECT_EQ(app->CountInLog(kConnected), 1) << app->Log();

    camera->Start();
    ASSERT_NO_FATAL_FAILURE(ExpectTrackingBack());
    EXPECT_LE(ask(), kAnswer);
}

INSTANTIATE_TEST_SUITE_P(Writers, CameraOutage,
                         ::testing::Values(Outage::WriterPaused, Outage::WriterGoneForAWhile,
                                           Outage::WriterGoneForLong),
                         [](const auto& row) {
                             switch (row.param) {
                             case Outage::WriterPaused:
                                 return "Paused";
                             case Outage::WriterGoneForAWhile:
                                 return "GoneForAWhile";
                             case Outage::WriterGoneForLong:
                                 break;
                             }
                             return "GoneForLong";
                         });

// A display change (a monitor set over the screen for a while, then taken away) while the
// camera sends nothing, or while it sends: once the camera is back the pen points where it did.
// The writer stops inside a frame and stays silent long enough for the watchdog's rebuild to
// find the old pipeline still reading: a second reader beside it would read every frame from
// inside one, the picture shifted sideways.
class DisplayChange : public PenDisplay, public ::testing::WithParamInterface<bool> {};

TEST_P(DisplayChange, AMonitorThatComesAndGoesLeavesThePenWhereItPoints) {
    ASSERT_NO_FATAL_FAILURE(Start(/*comeBack=*/true));
    ASSERT_GE(screen.width, 1000);
    ASSERT_GE(screen.height, 750);
    const bool silent = GetParam();
    if (silent) {
        camera->Pause();
        ASSERT_TRUE(app->WaitForLog(kDisconnected, 4s)) << app->Log();
        ASSERT_TRUE(app->WaitForLog("the previous pipeline is still stopping", 10s)) << app->Log();
    }
    CommandOutput("xrandr --setmonitor X 800/200x600/150+0+0 screen 2>&1");
    std::this_thread::sleep_for(3s);
    CommandOutput("xrandr --delmonitor X 2>&1");
    std::this_thread::sleep_for(1s); // the display change settles
    if (silent) {
        camera->Resume();
        const auto end = std::chrono::steady_clock::now() + 25s;
        while (app->CountInLog(kConnected) < 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(100ms);
        ASSERT_EQ(app->CountInLog(kConnected), 2) << app->Log() << camera->Log();
    }
    for (const PointerPos pen : {PointerPos{900, 700}, PointerPos{300, 300}}) {
        camera->Send("off");
        camera->Send("on " + At(pen.x, pen.y));
        ExpectPointerAtPen(pen.x, pen.y);
    }
    camera->Send("off");
}

INSTANTIATE_TEST_SUITE_P(Camera, DisplayChange, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return row.param ? "Silent" : "Sending";
                         });

} // namespace
} // namespace brivanta::testing
