// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on a real headless sway, as a user of a wlroots desktop meets it: its
// windows on XWayland, its targets and ink on the layer surface, the pointer moved through
// the virtual pointer. Everything the pen does goes through pensim's camera; what is on the
// screen is what grim sees, and where the pointer and its presses land is what a native
// Wayland client (weston-eventdemo) reports.
#include "AppHarness.h"
#include "PenRig.h"
#include "SwaySession.h"
#include "settings/ProfileFile.h"

#include <QImage>
#include <QString>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

constexpr auto kStart = 20s;
const std::string kRunning = "brivanta.shell: running";
const std::string kComplete = "brivanta.calibration: calibration complete: 13 points taken";
const std::string kRunStarted = "brivanta.calibration: calibration started";
constexpr int kCalibrationCommand = 32788;
const std::string kCaption = EnglishText("String Table", "Dialog Caption");

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

WindowImage FromQImage(const QImage& picture) {
    WindowImage image;
    if (picture.isNull())
        return image;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    image.width = rgb.width();
    image.height = rgb.height();
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y)
        std::copy_n(rgb.constScanLine(y), image.width * 3,
                    image.rgb.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 3);
    return image;
}

/// A calibration target on the screen, outline included.
struct Square {
    int left = 0, top = 0, width = 0, height = 0;
    int CentreX() const { return left + width / 2; }
    int CentreY() const { return top + height / 2; }
    bool SamePlace(const Square& o) const {
        return std::abs(left - o.left) <= 2 && std::abs(top - o.top) <= 2;
    }
};

/// The squares 14 to 20 pixels a side outlined in `pen` and filled with `brush`.
std::vector<Square> FindSquares(const WindowImage& image, const Rgb& pen, const Rgb& brush) {
    const auto is = [&](int x, int y, const Rgb& c) {
        return x >= 0 && y >= 0 && x < image.width && y < image.height && image.At(x, y) == c;
    };
    std::vector<Square> found;
    for (int y = 0; y + 1 < image.height; ++y)
        for (int x = 0; x + 1 < image.width; ++x) {
            if (!is(x, y, pen) || is(x - 1, y, pen) || is(x, y - 1, pen) ||
                !is(x + 1, y + 1, brush))
                continue;
            Square s{x, y, 0, 0};
            while (is(x + s.width, y, pen))
                ++s.width;
            while (is(x, y + s.height, pen))
                ++s.height;
            if (s.width >= 14 && s.width <= 20 && s.height >= 14 && s.height <= 20 &&
                is(x + s.width - 1, y + s.height - 1, pen))
                found.push_back(s);
        }
    return found;
}

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
// The pen's ink: blue (weston-eventdemo draws a red square of its own).
constexpr Rgb kInk{0, 0, 255};
const std::string kInkColour = std::to_string(0xFF0000); // 0x00BBGGRR

/// What weston-eventdemo printed: its pointer's last position and how many presses it got.
struct NativeWindowEvents {
    std::optional<PointerPos> LastMotion; // in the window's own coordinates
    int Presses = 0;
};

NativeWindowEvents ReadEvents(const std::string& log) {
    NativeWindowEvents e;
    static const std::regex motion(R"(motion.*x: ([-0-9.]+), y: ([-0-9.]+))");
    static const std::regex press(R"(button.*state: pressed)");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, motion))
            e.LastMotion =
                PointerPos{static_cast<int>(std::stod(m[1])), static_cast<int>(std::stod(m[2]))};
        else if (std::regex_search(line, press))
            ++e.Presses;
    }
    return e;
}

class WholeProgramOnSway : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* d = std::getenv("DISPLAY"))
            previousDisplay_ = d;
        // The test runs as root; sway's XWayland admits its own user only.
        ASSERT_TRUE(sway.Start()) << sway.Error();
        ASSERT_NO_FATAL_FAILURE(UseXWayland());
        // A native window under everything: sway tiles it over the whole output.
        eventsLog_ = sway.RuntimeDir() + "/eventdemo.log";
        demo_ = sway.Spawn({"stdbuf", "-oL", "weston-eventdemo", "--log-motion", "--log-button"},
                           eventsLog_);
        ASSERT_GT(demo_, 0);
        ASSERT_TRUE(WaitUntil([&] { return (window = FindSwayWindow(sway, demo_)).Found; }, 5s))
            << sway.SwayMsg({"-t", "get_tree"});
        std::this_thread::sleep_for(300ms); // its first frames
        desktop = Shot("desktop");
        ASSERT_GT(desktop.width, 0);
        screen = ScreenSize();
    }

    void TearDown() override {
        if (camera && app && app->Running()) {
            camera->Send("off");
            std::this_thread::sleep_for(300ms);
        }
        app.reset();
        camera.reset();
        if (previousDisplay_.empty())
            ::unsetenv("DISPLAY");
        else
            ::setenv("DISPLAY", previousDisplay_.c_str(), 1);
    }

    // This process's X clients (xwininfo, xdotool, the pen rig's helpers) and Brivanta's
    // windows go to sway's XWayland.
    void UseXWayland() {
        const std::string file = sway.RuntimeDir() + "/x-display";
        std::string display;
        ASSERT_TRUE(WaitUntil(
            [&] {
                display = ReadText(file);
                display.erase(display.find_last_not_of(" \n") + 1);
                return !display.empty();
            },
            5s));
        ::setenv("DISPLAY", display.c_str(), 1);
        ASSERT_TRUE(
            WaitUntil([] { return !CommandOutput("xwininfo -root 2>/dev/null").empty(); }, 10s))
            << "XWayland " << display << " does not let root in\n"
            << sway.Log();
    }

    WindowImage Shot(const std::string& name) {
        const std::string path = sway.RuntimeDir() + "/" + name + ".png";
        if (!sway.Grim(path))
            return {};
        return FromQImage(QImage(QString::fromStdString(path)));
    }

    // Brivanta on the pen camera with a calibration that fits it, ink straight on the
    // desktop (no frozen canvas), the session telling it that it is a Wayland one.
    void Start(std::vector<std::pair<std::string, std::string>> settings = {}) {
        camera = std::make_unique<PenCamera>(box, false);
        ASSERT_TRUE(ConfigurePenCamera(box, camera->Fifo()));
        settings.emplace_back("Pen Button Mode", "0");
        ProfileFile file((box.ProgramDir() / "Setting.ini").string());
        ASSERT_TRUE(file.WriteStrings("SETTING", settings));
        box.AddEnvironment("WAYLAND_DISPLAY=" + sway.RuntimeDir() + "/" + sway.WaylandDisplay());
        box.AddEnvironment("XDG_SESSION_TYPE=wayland");
        app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
        ASSERT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log() << camera->Log();
        const std::string log = app->Log();
        ASSERT_NE(log.find("screen surface: a layer-shell surface"), std::string::npos) << log;
        ASSERT_NE(log.find("pointer: wlroots' virtual pointer"), std::string::npos) << log;
        // No notification area on this desktop: the main dialog offers the menu's commands.
        ASSERT_TRUE(WaitUntil([&] { return !WindowsNamed(kCaption, true).empty(); }, 5s))
            << app->Log();
        // The pen draws left of the toolbar (sway puts it in the middle): where the light
        // reaches the toolbar the pen is a mouse again.
        Area bar;
        ASSERT_TRUE(WaitUntil([&] { return (bar = ToolbarArea()).height > 0; }, 5s))
            << "no toolbar";
        L = 100;
        R = bar.x - 40;
        M = (L + R) / 2;
        ASSERT_GT(R - L, 250) << "toolbar " << bar.Text();
    }

    // The user puts the main dialog aside (sway's scratchpad), so that it covers nothing.
    void PutTheMainDialogAside() {
        // (XWayland keeps its window mapped there: only sway's tree tells that it is aside.)
        ASSERT_FALSE(
            sway.SwayMsg({"[title=\"^" + kCaption + "$\"]", "move", "scratchpad"}).empty());
        ASSERT_TRUE(WaitUntil(
            [&] {
                return sway.SwayMsg({"-t", "get_tree"}).find("__i3_scratch") != std::string::npos;
            },
            3s));
        std::this_thread::sleep_for(300ms);
    }

    // A short touch of the pen: the left button goes down and up where it is.
    // A touch of the pen, `frames` frames long.
    void Tap(int x, int y, int frames = 4) {
        camera->Send("on " + At(x, y));
        camera->Send("hold " + std::to_string(frames));
        camera->Send("off");
        camera->Send("hold 10");
        std::this_thread::sleep_for(900ms);
    }

    // The toolbar's mode button `id`, touched with the pen (1086 mouse, 1087 pen, 1088 eraser).
    void PressToolbarButtonWithThePen(int id) {
        const std::string prefix = "toolbar button " + std::to_string(id) + " at ";
        const std::string log = app->Log();
        const auto at = log.rfind(prefix);
        ASSERT_NE(at, std::string::npos) << log;
        int bx = 0, by = 0, bw = 0, bh = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + at + prefix.size(), "%d,%d %dx%d", &bx, &by, &bw, &bh),
                  4);
        Area bar;
        ASSERT_TRUE(WaitUntil([&] { return (bar = ToolbarArea()).height > 0; }, 5s))
            << "no toolbar";
        // Long enough for the light of a drawing mode to hand over to the mouse first.
        Tap(bar.x + bx + bw / 2, bar.y + by + bh / 2, 8);
    }

    // Slides the pen from a to b in `frames` frames and lifts it; waits until pensim played it.
    void Slide(int ax, int ay, int bx, int by, int frames) {
        camera->Send("move " + At(ax, ay) + " " + At(bx, by) + " " + std::to_string(frames));
        camera->Send("off");
        camera->Send("hold 10");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 * (frames + 11) / 30 + 700));
    }

    NativeWindowEvents Events() const { return ReadEvents(ReadText(eventsLog_)); }

    SwaySession sway{"exec xhost +si:localuser:root\n"
                     "for_window [app_id=\"org.freedesktop.weston.simple-shm\"] floating enable, "
                     "move position 120 300"};
    Sandbox box;
    std::unique_ptr<PenCamera> camera;
    std::unique_ptr<AppProcess> app;
    SwayWindow window;
    WindowImage desktop; // the output before Brivanta started
    ScreenExtent screen;
    int L = 0, M = 0, R = 0; // left, middle and right of where the pen draws

private:
    std::string previousDisplay_;
    std::string eventsLog_;
    int demo_ = -1;
};

TEST_F(WholeProgramOnSway, TheCalibrationCompletesThroughTheTargetsOnTheOverlay) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string prefix = "command button " + std::to_string(kCalibrationCommand) + " at ";
    ASSERT_TRUE(app->WaitForLog(prefix, 10s)) << app->Log();
    std::vector<std::string> dialogs;
    ASSERT_TRUE(WaitUntil([&] { return !(dialogs = WindowsNamed(kCaption, true)).empty(); }, 5s));
    std::this_thread::sleep_for(500ms); // placed by sway
    const Area dialog = WindowArea(dialogs.front());
    const std::string log = app->Log();
    int bx = 0, by = 0, bw = 0, bh = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + log.rfind(prefix) + prefix.size(), "%d,%d %dx%d", &bx, &by,
                          &bw, &bh),
              4);
    Tap(dialog.x + bx + bw / 2, dialog.y + by + bh / 2);

    // The prompt, answered with its default button.
    const std::string prompt = EnglishText("Calibration Msg", "Projection Method");
    ASSERT_TRUE(PressKeyIn(prompt, "Return", 5s)) << "no prompt\n" << app->Log();
    ASSERT_TRUE(app->WaitForLog(kRunStarted, 5s)) << app->Log();

    std::vector<Square> taken;
    for (int n = 1; n <= 13; ++n) {
        SCOPED_TRACE("target " + std::to_string(n));
        std::optional<Square> target;
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto current = FindSquares(Shot("targets"), kRed, kGreen);
                if (current.size() == 1)
                    target = current.front();
                return target.has_value();
            },
            5s))
            << "no current target on grim's picture\n"
            << app->Log();
        std::printf("target %2d: %dx%d at %d,%d\n", n, target->width, target->height, target->left,
                    target->top);
        for (const Square& before : taken)
            EXPECT_FALSE(before.SamePlace(*target));
        camera->Send("on " + At(target->CentreX(), target->CentreY()));
        // Taken once the current target is another (or the run is complete).
        const bool done = WaitUntil(
            [&] {
                if (n == 13)
                    return app->CountInLog(kComplete) > 0;
                const auto current = FindSquares(Shot("targets"), kRed, kGreen);
                return current.size() == 1 && !current.front().SamePlace(*target);
            },
            5s);
        camera->Send("off");
        ASSERT_TRUE(done) << "target not taken\n" << app->Log();
        taken.push_back(*target);
    }
    ASSERT_TRUE(app->WaitForLog(kComplete, 5s)) << app->Log();
    // The run's end wipes the targets off the overlay.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const WindowImage s = Shot("after");
            return FindSquares(s, kRed, kGreen).empty() && FindSquares(s, kWhite, kBlack).empty();
        },
        3s));
}

TEST_F(WholeProgramOnSway, ThePointerFollowsThePenAndAPressUnderTheInkReachesTheNativeWindow) {
    ASSERT_NO_FATAL_FAILURE(
        Start({{"Pen Color", kInkColour}, {"Pen Width", "9"}, {"Transparency", "0"}}));
    ASSERT_NO_FATAL_FAILURE(PutTheMainDialogAside());
    // The pointer goes where the pen is, and comes to rest there.
    for (const auto& [x, y] :
         {std::pair{L, screen.height / 3}, std::pair{R, 2 * screen.height / 3}}) {
        camera->Send("on " + At(x, y));
        const PointerPos want = CalibratedPoint(box, x, y);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto seen = Events().LastMotion;
                return seen && std::abs(seen->x + window.X - want.x) <= 2 &&
                       std::abs(seen->y + window.Y - want.y) <= 2;
            },
            3s))
            << "the native window saw the pointer last at "
            << (Events().LastMotion ? At(Events().LastMotion->x, Events().LastMotion->y)
                                    : "nowhere")
            << ", not at " << At(want.x, want.y);
        camera->Send("off");
        camera->Send("hold 10");
        std::this_thread::sleep_for(500ms);
    }

    // Ink across the middle, then back to the mouse: a touch on the ink is a press in the
    // window beneath.
    ASSERT_NO_FATAL_FAILURE(PressToolbarButtonWithThePen(1087));
    const int y = screen.height / 2;
    Slide(L, y, R, y, 30);
    const PointerPos onInk = CalibratedPoint(box, M, y);
    ASSERT_TRUE(Near(Shot("ink"), onInk.x, onInk.y, 3, kInk)) << app->Log();
    ASSERT_NO_FATAL_FAILURE(PressToolbarButtonWithThePen(1086));
    const int pressesBefore = Events().Presses;
    Tap(M, y);
    EXPECT_TRUE(WaitUntil([&] { return Events().Presses > pressesBefore; }, 2s))
        << ReadText(sway.RuntimeDir() + "/eventdemo.log");
    // (The pointer lies over the middle of the ink on grim's picture.)
    const PointerPos beside = CalibratedPoint(box, L + 30, y);
    EXPECT_TRUE(Near(Shot("pressed"), beside.x, beside.y, 3, kInk)) << "the ink stays\n"
                                                                    << app->Log();
}

// The pen's ink, and the highlighter's (the AND of its colour with what is beneath), on
// grim's picture over the native window; both stay while another native window under them
// draws a new frame all the time.
TEST_F(WholeProgramOnSway, PenAndHighlighterInkShowAndStayWhileTheWindowBeneathRepaints) {
    ASSERT_NO_FATAL_FAILURE(
        Start({{"Pen Color", kInkColour}, {"Pen Width", "5"}, {"Transparency", "0"}}));
    ASSERT_NO_FATAL_FAILURE(PutTheMainDialogAside());
    ASSERT_NO_FATAL_FAILURE(PressToolbarButtonWithThePen(1087));
    const int ax = L, ay = screen.height / 4;
    const int bx = R, by = 3 * screen.height / 4;
    Slide(ax, ay, bx, by, 40);
    const PointerPos a = CalibratedPoint(box, ax, ay);
    const PointerPos b = CalibratedPoint(box, bx, by);
    const WindowImage inked = Shot("inked");
    ASSERT_GT(inked.width, 0);
    for (int i = 1; i < 10; ++i) {
        const int x = a.x + (b.x - a.x) * i / 10;
        const int y = a.y + (b.y - a.y) * i / 10;
        EXPECT_TRUE(Near(inked, x, y, 3, kInk)) << "no ink at " << At(x, y) << "\n" << app->Log();
    }
    EXPECT_FALSE(Near(inked, (a.x + b.x) / 2 + 40, (a.y + b.y) / 2 - 40, 5, kInk));

    // The highlighter: yellow, on the window as it is, is the AND of the two.
    camera->Send("off");
    app.reset();
    camera.reset();
    // A session of its own: the killed one's ink is not offered back.
    std::filesystem::remove_all(box.Root() / "home" / ".local" / "state" / "brivanta");
    ASSERT_NO_FATAL_FAILURE(Start(
        {{"Pen Color", std::to_string(0x00FFFF)}, {"Pen Width", "9"}, {"Transparency", "1"}}));
    ASSERT_NO_FATAL_FAILURE(PutTheMainDialogAside());
    ASSERT_NO_FATAL_FAILURE(PressToolbarButtonWithThePen(1087));
    const int hy = screen.height / 2;
    Slide(L, hy, R, hy, 40);
    const WindowImage highlighted = Shot("highlighted");
    int anded = 0, other = 0;
    const PointerPos h = CalibratedPoint(box, M, hy);
    for (int y = h.y - 3; y <= h.y + 3; ++y)
        for (int x = CalibratedPoint(box, L, hy).x + 10; x < h.x + 80; ++x) {
            const Rgb d = desktop.At(x, y);
            const Rgb want{d[0], d[1], 0};
            (highlighted.At(x, y) == want ? anded : other) += 1;
        }
    EXPECT_GT(anded, 0);
    EXPECT_EQ(other, 0) << "pixels that are not yellow AND the window beneath";

    // A window beneath that draws all the time: the ink stays on every picture.
    const int busy = sway.Spawn({"weston-simple-shm"}, sway.RuntimeDir() + "/simple-shm.log");
    ASSERT_GT(busy, 0);
    std::this_thread::sleep_for(1s);
    for (int i = 0; i < 5; ++i) {
        const WindowImage shot = Shot("busy");
        int left = 0;
        for (int y = h.y - 1; y <= h.y + 1; ++y)
            for (int x = h.x - 40; x < h.x + 40; ++x)
                left += highlighted.At(x, y) == shot.At(x, y) ? 1 : 0;
        EXPECT_EQ(left, 3 * 80) << "picture " << i;
        std::this_thread::sleep_for(200ms);
    }
    sway.End(busy);
}

TEST_F(WholeProgramOnSway, TheEraserWipesOnlyWhatItPassed) {
    ASSERT_NO_FATAL_FAILURE(
        Start({{"Pen Color", kInkColour}, {"Pen Width", "5"}, {"Transparency", "0"}}));
    ASSERT_NO_FATAL_FAILURE(PutTheMainDialogAside());
    ASSERT_NO_FATAL_FAILURE(PressToolbarButtonWithThePen(1087));
    const int y = screen.height / 2;
    const int left = L, right = R;
    Slide(left, y, right, y, 45);
    const WindowImage before = Shot("stroke");
    ASSERT_NO_FATAL_FAILURE(PressToolbarButtonWithThePen(1088));
    const int mx = (left + right) / 2;
    camera->Send("move " + At(mx, y - 120) + " " + At(mx, y + 80) + " 40");
    camera->Send("off");
    camera->Send("hold 10");
    std::this_thread::sleep_for(2500ms);

    const WindowImage after = Shot("erased");
    const PointerPos m = CalibratedPoint(box, mx, y);
    const PointerPos l = CalibratedPoint(box, left + 30, y);
    const PointerPos r = CalibratedPoint(box, right - 30, y);
    // The square hangs to the right of and below the pen: it swept the band just right of
    // the eraser's path.
    const Area band{m.x + 8, m.y - 8, 17, 21};
    EXPECT_GT(CountColour(before, band, kInk), 0) << "the stroke crosses the eraser's band";
    EXPECT_EQ(CountColour(after, band, kInk), 0) << "the ink under the eraser's square is gone";
    EXPECT_TRUE(Near(after, l.x, l.y, 3, kInk)) << "the ink beside it stays";
    EXPECT_TRUE(Near(after, r.x, r.y, 3, kInk)) << "the ink beside it stays";
    // Where the eraser went, the window shows again as it was.
    EXPECT_EQ(Text(after.At(m.x + 16, m.y)), Text(desktop.At(m.x + 16, m.y)));
}

TEST_F(WholeProgramOnSway, ExitLeavesNothingOnTheScreenAndNothingRunning) {
    ASSERT_NO_FATAL_FAILURE(
        Start({{"Pen Color", kInkColour}, {"Pen Width", "9"}, {"Transparency", "0"}}));
    ASSERT_NO_FATAL_FAILURE(PutTheMainDialogAside());
    ASSERT_NO_FATAL_FAILURE(PressToolbarButtonWithThePen(1087));
    Slide(L, screen.height / 2, R, screen.height / 2, 30);
    const PointerPos onInk = CalibratedPoint(box, M, screen.height / 2);
    ASSERT_TRUE(Near(Shot("inked"), onInk.x, onInk.y, 3, kInk));

    AppProcess quit(box, {"/q"});
    EXPECT_EQ(quit.WaitExit(10s), std::optional<int>(0)) << quit.Log();
    // The question whether to close, answered Yes (sway gives it the focus).
    std::string question = EnglishText("String Table", "Msg_terminate");
    question = question.substr(0, question.find("\\n"));
    ASSERT_TRUE(app->WaitForLog("brivanta.ui: Brivanta | " + question, 5s)) << app->Log();
    std::this_thread::sleep_for(500ms);
    Xdotool("key --clearmodifiers Return");
    EXPECT_EQ(app->WaitExit(10s), std::optional<int>(0)) << app->Log();
    camera.reset();
    std::this_thread::sleep_for(500ms);
    const WindowImage after = Shot("after");
    ASSERT_EQ(after.width, desktop.width);
    int changed = 0;
    for (int yy = 0; yy < after.height; ++yy)
        for (int xx = 0; xx < after.width; ++xx)
            changed += after.At(xx, yy) == desktop.At(xx, yy) ? 0 : 1;
    EXPECT_EQ(changed, 0) << "pixels that differ from the desktop before the start";
    // (sway and its clients are the test's own, ended after it.)
    for (const LeftProcess& p : LeftRunning())
        EXPECT_TRUE(p.name == "sway" || p.name == "Xwayland" || p.name.rfind("dbus", 0) == 0 ||
                    p.name.rfind("weston", 0) == 0)
            << p.name << " (" << p.pid << ") still runs";
}

} // namespace
} // namespace brivanta::testing
