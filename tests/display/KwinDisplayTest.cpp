// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on a real headless KWin: its windows on XWayland, its ink on the layer
// surface, the pointer through Plasma's fake input, the screen read through the Screenshot
// portal. Where the pointer and its presses land is what a native Wayland client
// (weston-eventdemo) reports; what is on the screen is the portal's picture.
#include "AppHarness.h"
#include "KwinSession.h"
#include "PenRig.h"
#include "PrivateSessionBus.h"
#include "platform/portal/PortalScreenshot.h"
#include "settings/ProfileFile.h"

#include <QCoreApplication>
#include <QImage>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

const std::string kRunning = "brivanta.shell: running";
constexpr Rgb kInk{0, 0, 255};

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

int Presses(const std::string& log) {
    static const std::regex press(R"(button.*state: pressed)");
    int n = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        n += std::regex_search(line, press) ? 1 : 0;
    return n;
}

class WholeProgramOnKwin : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "kwin_display_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv); // the portal client's event loop
        if (const char* d = std::getenv("DISPLAY"))
            previousDisplay_ = d;
        if (const char* b = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            previousBus_ = b;
        kwin.Authorise((box.ProgramDir() / "Brivanta").string(), "org_kde_kwin_fake_input");
        kwin.Authorise(ScreenshotPortalProcess::Program(), {}, "org.kde.KWin.ScreenShot2");
        ASSERT_TRUE(kwin.Start()) << kwin.Error();
        portal = std::make_unique<ScreenshotPortalProcess>(
            kwin.BusAddress(), std::vector<std::string>{"--kwin"}, kwin.ClientEnvironment());
        ASSERT_TRUE(portal->Start()) << portal->Error();
        // The test's X clients go to KWin's XWayland, its portal requests to KWin's bus.
        ::setenv("DISPLAY", kwin.XDisplay().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", kwin.BusAddress().c_str(), 1);
        eventsLog_ = kwin.RuntimeDir() + "/eventdemo.log";
        const int demo = kwin.Spawn(
            {"stdbuf", "-oL", "weston-eventdemo", "--log-motion", "--log-button"}, eventsLog_);
        ASSERT_GT(demo, 0);
        ASSERT_TRUE(kwin.WindowSurfaceOrigin(demo, &originX, &originY)) << kwin.Log();
        std::this_thread::sleep_for(300ms);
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
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previousBus_.c_str(), 1);
    }

    WindowImage Shot() {
        std::string why;
        auto shot = PortalScreenshot::Open(&why);
        if (!shot)
            return {};
        PortalScreenshotResult r = shot->Take(10s);
        WindowImage image;
        if (r.Status != PortalScreenshotStatus::Taken)
            return image;
        const QImage rgb = r.Image.convertToFormat(QImage::Format_RGB888);
        image.width = rgb.width();
        image.height = rgb.height();
        image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
        for (int y = 0; y < image.height; ++y)
            std::copy_n(rgb.constScanLine(y), image.width * 3,
                        image.rgb.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 3);
        return image;
    }

    // A touch of the pen, `frames` frames long.
    void Tap(int x, int y, int frames = 4) {
        camera->Send("on " + At(x, y));
        camera->Send("hold " + std::to_string(frames));
        camera->Send("off");
        camera->Send("hold 10");
        std::this_thread::sleep_for(900ms);
    }

    Sandbox box;
    KwinSession kwin;
    std::unique_ptr<ScreenshotPortalProcess> portal;
    std::unique_ptr<PenCamera> camera;
    std::unique_ptr<AppProcess> app;
    int originX = 0, originY = 0;

private:
    std::string previousDisplay_;
    std::string previousBus_;
    std::string eventsLog_;

protected:
    int PressesSeen() const { return Presses(ReadText(eventsLog_)); }
};

TEST_F(WholeProgramOnKwin, ThePenPointsPressesAndDrawsInkOverANativeWindow) {
    camera = std::make_unique<PenCamera>(box, false);
    ASSERT_TRUE(ConfigurePenCamera(box, camera->Fifo()));
    ASSERT_TRUE(ProfileFile((box.ProgramDir() / "Setting.ini").string())
                    .WriteStrings("SETTING", {{"Pen Button Mode", "0"},
                                              {"Pen Color", std::to_string(0xFF0000)},
                                              {"Pen Width", "9"},
                                              {"Transparency", "0"}}));
    box.AddEnvironment("WAYLAND_DISPLAY=" + kwin.RuntimeDir() + "/" + kwin.WaylandDisplay());
    box.AddEnvironment("XDG_SESSION_TYPE=wayland");
    box.AddEnvironment("XDG_CURRENT_DESKTOP=KDE");
    box.AddEnvironment("DBUS_SESSION_BUS_ADDRESS=" + kwin.BusAddress());
    app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
    ASSERT_TRUE(app->WaitForLog(kRunning, 20s)) << app->Log() << camera->Log();
    const std::string log = app->Log();
    ASSERT_NE(log.find("screen surface: a layer-shell surface"), std::string::npos) << log;
    ASSERT_EQ(log.find("pointer: XTest"), std::string::npos) << log;

    // Where the pen draws: over the native window (the session's window rule puts its frame
    // at 100,80), clear of the toolbar.
    Area bar;
    ASSERT_TRUE(WaitUntil([&] { return (bar = ToolbarArea()).height > 0; }, 5s)) << "no toolbar";
    const int left = 200, right = 440, y = 250;
    ASSERT_TRUE(bar.x > right + 20 || bar.x + bar.width < left - 20 || bar.y > y + 80 ||
                bar.y + bar.height < y - 20)
        << "the toolbar " << bar.Text() << " lies where the pen draws";
    // The main dialog, shown for want of a notification area, is closed (Escape hides it):
    // the session's window rule puts every window at the same place.
    const std::string caption = EnglishText("String Table", "Dialog Caption");
    ASSERT_TRUE(WaitUntil([&] { return !WindowsNamed(caption, true).empty(); }, 5s));
    ASSERT_TRUE(PressKeyIn(caption, "Escape"));
    ASSERT_TRUE(WaitUntil([&] { return WindowsNamed(caption, true).empty(); }, 5s));
    std::this_thread::sleep_for(500ms);

    // Pen mode from the toolbar's Pen button, touched with the pen; then a stroke over the
    // native window.
    const auto press = [&](int id) {
        const std::string prefix = "toolbar button " + std::to_string(id) + " at ";
        const auto at = log.rfind(prefix);
        ASSERT_NE(at, std::string::npos) << log;
        int bx = 0, by = 0, bw = 0, bh = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + at + prefix.size(), "%d,%d %dx%d", &bx, &by, &bw, &bh),
                  4);
        // Long enough for the pen's light to hand over to the mouse first.
        Tap(bar.x + bx + bw / 2, bar.y + by + bh / 2, 8);
    };
    ASSERT_NO_FATAL_FAILURE(press(1087));
    camera->Send("move " + At(left, y) + " " + At(right, y) + " 30");
    camera->Send("off");
    camera->Send("hold 10");
    std::this_thread::sleep_for(2s);
    const WindowImage shot = Shot();
    ASSERT_GT(shot.width, 0) << portal->Output();
    const PointerPos m = CalibratedPoint(box, (left + right) / 2, y);
    EXPECT_TRUE(Near(shot, m.x, m.y, 4, kInk)) << app->Log();

    // Back to the mouse: a touch of the pen on the ink is a press in the native window.
    ASSERT_NO_FATAL_FAILURE(press(1086));
    const int before = PressesSeen();
    Tap((left + right) / 2, y);
    EXPECT_TRUE(WaitUntil([&] { return PressesSeen() > before; }, 3s))
        << ReadText(kwin.RuntimeDir() + "/eventdemo.log") << app->Log();
}

} // namespace
} // namespace brivanta::testing
