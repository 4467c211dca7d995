// SPDX-License-Identifier: GPL-3.0-or-later
// The notification-area icon and its menu on a real X server with a tray host (trayer):
// the icon and its picture, the menu on the right button's release, its commands, the
// projection-distance dialog and the icon following the camera.
#include "AppHarness.h"

#include "settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

// These tests drive the real program from outside: xdotool sends mouse and key input, and the
// results are read from the program's log, its settings file, the list of named windows and the
// icon's pixels. A test body first starts the application with a chosen camera pipeline and waits
// for its running line and its icon, then opens the menu and walks it by keyboard. Since the
// program reacts asynchronously, expected effects are polled with a time limit, while "nothing
// happens" is checked by a fixed pause followed by a count. Log lines accumulate during a run, so
// repeated events are told apart by counting them before and after. The tray host is shared by the
// suite; the sandbox and application belong to one test.
extern char** environ;

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

// An upper limit for start-up, and also for a clean exit; waits return as soon as the condition
// holds.
constexpr auto kStart = 20s;
const std::string kRunning = "brivanta.shell: running";
// Dark frames: nothing in them counts as light at start-up.
const std::string kDarkCamera = "videotestsrc pattern=black is-live=true ! "
                                "video/x-raw,width=640,height=480,framerate=30/1 ! videoconvert";

// Returns the command's standard output, collected in pieces of up to 511 characters. Error output
// and the exit status are dropped, so a command that cannot run gives an empty string.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 512> buf{};
        while (std::fgets(buf.data(), buf.size(), p))
            out += buf.data();
        ::pclose(p);
    }
    return out;
}

/// The window of our icon inside trayer's panel; empty when the tray shows none.
std::string TrayIconWindow() { return BrivantaTrayIcon(); }

struct Colour {
    int r = 0, g = 0, b = 0;
};

/// The average colour of a window's pixels.
Colour AverageColour(const std::string& window) {
    // The "!" in the size ignores the aspect ratio, so the whole window shrinks to exactly one
    // pixel, whose value is the average. The txt format prints a header line and then a pixel line
    // that contains "#RRGGBB".
    const std::string out = Shell("import -window " + window +
                                  " ppm:- | convert ppm:- -resize '1x1!' -depth 8 txt:-");
    // Stays black when the capture yields no pixel line.
    Colour c;
    // The header line itself starts with "#", so the search begins at the first line break. With
    // "#20C040" on the second line the result is r 32, g 192, b 64.
    const auto hash = out.find('#', out.find('\n'));
    if (hash != std::string::npos && hash + 7 <= out.size()) {
        c.r = std::stoi(out.substr(hash + 1, 2), nullptr, 16);
        c.g = std::stoi(out.substr(hash + 3, 2), nullptr, 16);
        c.b = std::stoi(out.substr(hash + 5, 2), nullptr, 16);
    }
    return c;
}

// Green must lead both other channels by more than 30: (32, 192, 64) passes, while grey such as
// (128, 128, 128) and the black of a failed capture do not.
bool LooksGreen(const Colour& c) { return c.g > c.r + 30 && c.g > c.b + 30; }

// Polls about every 100 ms. The condition runs at least once, even with a zero limit, and the
// deadline is looked at only between polls, so a slow condition can overrun it.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (done())
            return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

class TrayDisplay : public ::testing::Test {
protected:
    // Without a tray host in this session, one comes for these tests.
    static void SetUpTestSuite() { tray_ = std::make_unique<TrayHost>(); }
    // The pointer is static and would otherwise keep the tray host until the test program ends.
    static void TearDownTestSuite() { tray_.reset(); }

    void SetUp() override { BRIVANTA_REQUIRE_DISPLAY(); }

    bool SetCamera(const std::string& pipeline) {
        ProfileFile settings((box.ProgramDir() / "Setting.ini").string());
        return settings.WriteString("SETTING", "Camera Pipeline", pipeline);
    }
    // Opens the file anew on each call, because the running application changes it. A missing key
    // reads as an empty string.
    std::string Stored(const std::string& key) const {
        return ProfileFile((box.ProgramDir() / "Setting.ini").string())
            .GetString("SETTING", key, "", 64);
    }

    // The pipeline must be in the settings before the process starts. A function that returns a
    // value cannot use ASSERT macros, so failures here are recorded but the application is still
    // returned and the test goes on.
    std::unique_ptr<AppProcess> StartWithCamera(const std::string& pipeline) {
        EXPECT_TRUE(SetCamera(pipeline));
        auto app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
        EXPECT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log();
        EXPECT_TRUE(WaitFor([] { return !TrayIconWindow().empty(); }, 5s)) << "icon in the tray";
        return app;
    }

    /// Right click on the icon; the menu is open once its line is in the log.
    bool OpenMenu(AppProcess& app) {
        const std::string icon = TrayIconWindow();
        if (icon.empty())
            return false;
        // Earlier menus leave their lines in the log, so only a count above this one proves that a
        // new menu opened.
        const int before = app.CountInLog("tray menu: ");
        Xdotool("mousemove --window " + icon + " 11 11");
        Xdotool("click 3");
        return WaitFor([&] { return app.CountInLog("tray menu: ") > before; }, 5s);
    }

    // The leading ": " ties a match to text that follows a colon and a space in the log line.
    std::string TipLine(const char* key) const {
        return ": " + EnglishText("String Table", key);
    }

    // Each test gets a fresh fixture and so its own sandbox. The application is a local of the
    // test body and is therefore destroyed before it.
    Sandbox box;
    static inline std::unique_ptr<TrayHost> tray_;
};

TEST_F(TrayDisplay, TheConnectIconSitsInTheTrayAndOnlyTheRightReleaseOpensTheMenu) {
    auto app = StartWithCamera(kDarkCamera);
    EXPECT_EQ(app->CountInLog("brivanta.platform: tray icon "), 1) << app->Log();
    EXPECT_EQ(app->CountInLog(TipLine("Connect Tooltips")), 1);
    const std::string icon = TrayIconWindow();
    ASSERT_FALSE(icon.empty());
    EXPECT_TRUE(LooksGreen(AverageColour(icon))) << "the Connect picture";

    Xdotool("mousemove --window " + icon + " 11 11");
    Xdotool("click 1");
    Xdotool("click --repeat 2 --delay 80 1");
    Xdotool("mousedown 3");
    // Gives a menu that wrongly opens on a press time to reach the log before the count is
    // checked.
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(app->CountInLog("tray menu: "), 0) << "left clicks and the right press open nothing";
    Xdotool("mouseup 3");
    // The log line lists the items in order, joined by " | ", with "-" for a separator. Reordering
    // the menu breaks this text and the key sequences in the other tests.
    const std::string menu = "tray menu: " + EnglishText("String Table", "Menu_Calibration") +
                             " | - | " + EnglishText("String Table", "Menu_ProjectionDistance") +
                             " | " + EnglishText("String Table", "Menu_Camera") + " | - | " +
                             EnglishText("String Table", "Menu_About") + " | - | " +
                             EnglishText("String Table", "Menu_Exit");
    ASSERT_TRUE(app->WaitForLog(menu, 5s)) << app->Log();

    // The last item is Exit: it asks first.
    Xdotool("key Up");
    Xdotool("key Return");
    const std::string terminate = EnglishText("String Table", "Msg_terminate");
    // The catalog text holds a backslash and an "n" as two characters, not a real line break. Only
    // the part before them is compared; without them find gives npos and the whole text is used.
    ASSERT_TRUE(app->WaitForLog("brivanta.ui: Brivanta | " + terminate.substr(0, terminate.find("\\n")),
                                5s))
        << app->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(app->WaitExit(kStart), 0);
    EXPECT_TRUE(app->WaitForLog("tray icon removed", 1s));
}

TEST_F(TrayDisplay, TheCalibrationItemReachesTheCalibrationCommand) {
    auto app = StartWithCamera(kDarkCamera);
    ASSERT_TRUE(OpenMenu(*app)) << app->Log();
    // With nothing selected yet, the first Down lands on the first item.
    Xdotool("key Down");
    Xdotool("key Return");
    EXPECT_TRUE(app->WaitForLog("brivanta.calibration: calibration requested", 5s)) << app->Log();
}

TEST_F(TrayDisplay, AChosenDistanceStaysInTheFileAfterEscapeButIsNotApplied) {
    auto app = StartWithCamera(kDarkCamera);
    ASSERT_EQ(Stored("Threshold"), "150");
    // Start-up has already built the capture at least once, so later checks compare with this
    // number and not with zero.
    const int builds = app->CountInLog("capture graph runs");
    ASSERT_TRUE(OpenMenu(*app));
    // Separators take no selection, so two steps reach the projection distance although a
    // separator lies between it and the first item.
    Xdotool("key Down Down Return");
    ASSERT_TRUE(WaitFor([] { return !WindowsNamed("Projection Distance", true).empty(); }, 5s));
    // OK has the focus; Tab leads to the checked choice, Right to the next one (">2M").
    Xdotool("key Tab");
    // xdotool returns once the key is sent; the pause lets the focus move before the next key.
    std::this_thread::sleep_for(300ms);
    Xdotool("key Right");
    EXPECT_TRUE(WaitFor([this] { return Stored("Threshold") == "210"; }, 3s));
    Xdotool("key Escape");
    EXPECT_TRUE(WaitFor([] { return WindowsNamed("Projection Distance", true).empty(); }, 3s));
    // An applied change rebuilds the capture after about one second, so 2.5 seconds is long enough
    // to show that Escape started none.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(Stored("Threshold"), "210");
    EXPECT_EQ(app->CountInLog("capture graph runs"), builds) << "no settings change applied";

    // OK applies: the capture is rebuilt a second later.
    ASSERT_TRUE(OpenMenu(*app));
    Xdotool("key Down Down Return");
    ASSERT_TRUE(WaitFor([] { return !WindowsNamed("Projection Distance", true).empty(); }, 5s));
    // The choice is not touched this time: OK alone applies the 210 that the cancelled dialog left
    // in the file.
    Xdotool("key Return");
    EXPECT_TRUE(WaitFor([&] { return app->CountInLog("capture graph runs") > builds; }, 5s))
        << app->Log();
    EXPECT_EQ(Stored("Threshold"), "210");
}

TEST_F(TrayDisplay, ASettingsChangeThatCannotBeSavedIsToldOnce) {
    auto app = StartWithCamera(kDarkCamera);
    // Every write of the settings fails from now on, as on a full disk.
    const auto file = box.ProgramDir() / "Setting.ini";
    // Must follow the start, which itself writes the camera pipeline to this file. The old file
    // has to go first, because a symlink cannot be created over an existing path. Opening
    // /dev/full works, but writes to it fail with "no space left".
    std::filesystem::remove(file);
    std::filesystem::create_symlink("/dev/full", file);
    ASSERT_TRUE(OpenMenu(*app));
    Xdotool("key Down Down Return");
    ASSERT_TRUE(WaitFor([] { return !WindowsNamed("Projection Distance", true).empty(); }, 5s));
    Xdotool("key Tab");
    std::this_thread::sleep_for(300ms);
    Xdotool("key Right"); // the choice is written at once, and fails
    std::this_thread::sleep_for(300ms);
    Xdotool("key Return"); // OK: the change is applied and the toolbar's values saved
    const std::string told = "brivanta.ui: Brivanta | The settings could not be saved";
    ASSERT_TRUE(app->WaitForLog(told, 5s)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    // Leaves time for a second message to appear after the first is dismissed; two saves have
    // failed by now, yet one message is expected.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(app->CountInLog(told), 1) << app->Log();
    EXPECT_TRUE(app->Running());
}

TEST_F(TrayDisplay, TheAboutBoxCarriesTheCatalogsCaption) {
    auto app = StartWithCamera(kDarkCamera);
    ASSERT_TRUE(OpenMenu(*app));
    // Four steps, separators not counted: calibration, distance, camera, about.
    Xdotool("key Down Down Down Down Return");
    const std::string caption = EnglishText("About Dialog", "Caption");
    // A missing catalog text fails here instead of leading to a window search with an empty name.
    ASSERT_FALSE(caption.empty());
    EXPECT_TRUE(WaitFor([&] { return !WindowsNamed(caption, true).empty(); }, 5s));
    EXPECT_TRUE(PressKeyIn(caption, "Return"));
    EXPECT_TRUE(WaitFor([&] { return WindowsNamed(caption, true).empty(); }, 5s));
    EXPECT_TRUE(app->Running());
}

TEST_F(TrayDisplay, TheCameraItemOpensTheCameraDialog) {
    auto app = StartWithCamera(kDarkCamera);
    ASSERT_TRUE(OpenMenu(*app));
    Xdotool("key Down Down Down Return");
    const std::string caption = EnglishText("Camera Dialog", "Caption");
    ASSERT_FALSE(caption.empty());
    EXPECT_TRUE(WaitFor([&] { return !WindowsNamed(caption, true).empty(); }, 5s)) << app->Log();
    EXPECT_TRUE(PressKeyIn(caption, "Escape"));
    EXPECT_TRUE(WaitFor([&] { return WindowsNamed(caption, true).empty(); }, 5s));
    EXPECT_TRUE(app->Running());
}

TEST_F(TrayDisplay, TheIconFollowsTheCameraAwayAndBack) {
    const std::string fifo = (box.Root() / "camera.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string pensim = (box.ProgramDir() / "pensim").string();
    const std::string script = (box.Root() / "dark.pen").string();
    // The script is complete on disk before the writer starts, as the temporary stream closes at
    // the end of this statement.
    std::ofstream(script) << "off\nhold 300\n";
    const std::vector<std::string> writer{pensim, "--output", fifo, "--script", script, "--loop"};
    int camera = SpawnProgram(writer);
    // The pipe carries bare pixels without any header, so size and format must be spelled out: 640
    // x 480 x 3 bytes, 921,600 per frame.
    auto app = StartWithCamera("filesrc location=" + fifo +
                               " ! rawvideoparse width=640 height=480 format=bgr framerate=30/1");
    const std::string icon = TrayIconWindow();
    ASSERT_FALSE(icon.empty());
    EXPECT_TRUE(LooksGreen(AverageColour(icon)));

    // Once the last writer of the pipe is gone, the reader meets end of file, which stands in for
    // the lost camera.
    EndProgram(camera); // unplugged
    ASSERT_TRUE(app->WaitForLog(TipLine("Disconnect Tooltips"), 10s)) << app->Log();
    EXPECT_TRUE(WaitFor([&] { return !LooksGreen(AverageColour(icon)); }, 3s)) << "grey picture";

    // Plugged in again. The program's rebuild closes the reading end it had, which ends a
    // writer that was already there; a camera that stays plugged in starts again.
    camera = SpawnProgram(writer);
    EXPECT_TRUE(WaitFor(
        [&] {
            int st = 0;
            // WNOHANG makes waitpid return 0 while the writer lives and its process id once it has
            // ended. The ended writer is reaped and replaced, and this repeats on each poll until
            // the reconnect is logged.
            if (camera > 0 && ::waitpid(camera, &st, WNOHANG) == camera)
                camera = SpawnProgram(writer);
            // One line comes from start-up and the second from the reconnect.
            return app->CountInLog(TipLine("Connect Tooltips")) == 2;
        },
        30s))
        << app->Log();
    EXPECT_TRUE(WaitFor([&] { return LooksGreen(AverageColour(icon)); }, 3s));
    // The application is let go while its camera still runs, so the writer's end is not seen as
    // another unplugging.
    app.reset();
    EndProgram(camera);
}

} // namespace
} // namespace brivanta::testing
