// SPDX-License-Identifier: GPL-3.0-or-later
// The Wayland side on a real KWin: Plasma's fake input, the layer-shell surface and the
// Screenshot portal (the stand-in portal, taking its pictures through KWin's own screenshot
// interface), seen through a native client (weston-eventdemo).
#include "KwinSession.h"
#include "PrivateSessionBus.h"
#include "platform/Log.h"
#include "platform/portal/PortalScreenshot.h"
#include "platform/wayland/InputInjectorFakeInput.h"
#include "platform/wayland/PlatformLoaderWayland.h"
#include "platform/wayland/ScreenSurfaceLayerShell.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace brivanta {
namespace {

using testing::KwinSession;
using testing::ScreenshotPortalProcess;
using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ThisProgram() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// The portal client runs a local event loop: it needs an application object.
void NeedApplication() {
    static int argc = 1;
    static char name[] = "wayland_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// A button event weston-eventdemo printed, and the last motion before it.
struct Press {
    bool Found = false;
    double X = 0, Y = 0; // surface coordinates of the last motion before it
    std::string Line;
};

std::vector<Press> Presses(const std::string& log) {
    std::vector<Press> out;
    static const std::regex motion(R"(motion.*x: ([-0-9.]+), y: ([-0-9.]+))");
    std::istringstream lines(log);
    std::string line;
    double x = -1, y = -1;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_search(line, m, motion)) {
            x = std::stod(m[1]);
            y = std::stod(m[2]);
        } else if (line.find("button") != std::string::npos) {
            out.push_back({true, x, y, line});
        }
    }
    return out;
}

// A move to the output's pixel (x, y) of an output of `width` x `height` pixels.
MouseInput At(int x, int y, std::uint32_t flags, int width = 1024, int height = 768) {
    MouseInput in;
    in.dx = NormaliseCoordinate(x, width);
    in.dy = NormaliseCoordinate(y, height);
    in.dwFlags = mouse_flags::Move | mouse_flags::Absolute | flags;
    return in;
}

ScreenPainter Fill(const ScreenArea& a, QColor colour) {
    return [a, colour](QPainter& p) { p.fillRect(a.left, a.top, a.Width(), a.Height(), colour); };
}

int PixelsOf(const QImage& shot, const ScreenArea& area, QRgb colour) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            n += (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

TEST(KwinFakeInput, IsOfferedOnlyToProgramsADesktopFileAuthorises) {
    KwinSession kwin; // no desktop file names this program
    ASSERT_TRUE(kwin.Start()) << kwin.Error();
    kwin.UseInThisProcess();
    std::string why;
    EXPECT_FALSE(InputInjectorFakeInput::Open({}, &why));
    EXPECT_NE(why.find("X-KDE-Wayland-Interfaces"), std::string::npos) << why;
}

class OnKwin : public ::testing::Test {
protected:
    explicit OnKwin(int outputScale = 1) : scale(outputScale), kwin(outputScale) {}

    void SetUp() override {
        NeedApplication();
        kwin.Authorise(ThisProgram(), "org_kde_kwin_fake_input");
        kwin.Authorise(ScreenshotPortalProcess::Program(), {}, "org.kde.KWin.ScreenShot2");
        ASSERT_TRUE(kwin.Start()) << kwin.Error();
        kwin.UseInThisProcess();
        log = kwin.RuntimeDir() + "/eventdemo.log";
        demo = kwin.Spawn({"stdbuf", "-oL", "weston-eventdemo", "--log-motion", "--log-button"}, log);
        ASSERT_GT(demo, 0);
        ASSERT_TRUE(kwin.WindowSurfaceOrigin(demo, &originX, &originY)) << kwin.Log();
        std::this_thread::sleep_for(300ms); // its first frames
    }

    // Moves to the output's pixel (x, y) and clicks there until the client has logged
    // `count` button events.
    std::vector<Press> ClickUntilSeen(InputInjector& injector, int x, int y, std::size_t count) {
        std::vector<Press> presses;
        const int w = 1024 * scale, h = 768 * scale;
        for (int i = 0; i < 20 && presses.size() < count; ++i) {
            // A move to where the pointer is already tells the client nothing: one step off
            // first, until the seat's new pointer has reached the client.
            EXPECT_TRUE(injector.SendInput(At(x - scale, y - scale, 0, w, h)));
            EXPECT_TRUE(injector.SendInput(At(x, y, mouse_flags::LeftDown, w, h)));
            EXPECT_TRUE(injector.SendInput(At(x, y, mouse_flags::LeftUp, w, h)));
            std::this_thread::sleep_for(100ms);
            presses = Presses(ReadAll(log));
        }
        return presses;
    }

    // A picture of the desktop as KWin shows it, through the stand-in portal.
    QImage Shot() {
        std::string why;
        auto shot = PortalScreenshot::Open(&why);
        EXPECT_TRUE(shot) << why;
        if (!shot)
            return {};
        PortalScreenshotResult r = shot->Take(10s);
        EXPECT_EQ(r.Status, PortalScreenshotStatus::Taken) << r.Error << portal->Output();
        return r.Image;
    }

    void StartPortal() {
        portal = std::make_unique<ScreenshotPortalProcess>(kwin.BusAddress(), std::vector<std::string>{"--kwin"},
                                                           kwin.ClientEnvironment());
        ASSERT_TRUE(portal->Start()) << portal->Error();
    }

    const int scale;
    KwinSession kwin;
    std::unique_ptr<ScreenshotPortalProcess> portal;
    std::string log;
    int demo = -1;
    int originX = 0, originY = 0; // the client's surface in the compositor's logical space
};

TEST_F(OnKwin, APressThroughFakeInputReachesTheNativeClientWhereThePointerWasPut) {
    std::string why;
    auto injector = InputInjectorFakeInput::Open({}, &why);
    ASSERT_TRUE(injector) << why;
    const int x = KwinSession::kWindowLeft + 150;
    const int y = KwinSession::kWindowTop + 120;
    const std::vector<Press> presses = ClickUntilSeen(*injector, x, y, 2);
    ASSERT_GE(presses.size(), 2u) << ReadAll(log) << kwin.Log();
    // BTN_LEFT (272), pressed then released, at the pixel the pointer was put on.
    EXPECT_NE(presses[0].Line.find("272"), std::string::npos) << presses[0].Line;
    EXPECT_NE(presses[0].Line.find("pressed"), std::string::npos) << presses[0].Line;
    EXPECT_NE(presses[1].Line.find("released"), std::string::npos) << presses[1].Line;
    EXPECT_NEAR(presses[0].X, x - originX, 1.0) << ReadAll(log);
    EXPECT_NEAR(presses[0].Y, y - originY, 1.0) << ReadAll(log);
    EXPECT_EQ(injector->CursorPos(), (ScreenPoint{x, y}));
}

TEST_F(OnKwin, InkShowsOverTheNativeClientPressesPassAndNothingIsLeft) {
    StartPortal();
    const QImage before = Shot();
    ASSERT_EQ(before.size(), QSize(1024, 768));
    std::string why;
    auto surface = ScreenSurfaceLayerShell::Open({}, &why);
    ASSERT_TRUE(surface) << why;
    EXPECT_EQ(surface->Bounds(), (ScreenArea{0, 0, 1024, 768}));

    const ScreenArea stroke{KwinSession::kWindowLeft + 60, KwinSession::kWindowTop + 100,
                            KwinSession::kWindowLeft + 300, KwinSession::kWindowTop + 110};
    for (int x = stroke.left; x < stroke.right; x += 10) {
        const ScreenArea piece{x, stroke.top, x + 10, stroke.bottom};
        ASSERT_TRUE(surface->DrawOver(piece, Fill(piece, QColor(255, 0, 255))));
    }
    std::this_thread::sleep_for(100ms); // KWin's next frame
    const QImage inked = Shot();
    ASSERT_EQ(inked.size(), QSize(1024, 768));
    EXPECT_EQ(PixelsOf(inked, stroke, qRgb(255, 0, 255)), stroke.Width() * stroke.Height());
    const ScreenArea below{stroke.left, stroke.bottom + 5, stroke.right, stroke.bottom + 40};
    EXPECT_EQ(inked.copy(below.left, below.top, below.Width(), below.Height()),
              before.copy(below.left, below.top, below.Width(), below.Height()));

    // A press on the ink reaches the window under it.
    auto injector = InputInjectorFakeInput::Open({}, &why);
    ASSERT_TRUE(injector) << why;
    const std::vector<Press> presses = ClickUntilSeen(*injector, stroke.left + 50, stroke.top + 5, 2);
    ASSERT_GE(presses.size(), 2u) << ReadAll(log);
    EXPECT_NEAR(presses[0].X, stroke.left + 50 - originX, 1.0);

    // Cleared, and then gone: the window shows again, as before.
    surface->Repaint(stroke);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(PixelsOf(Shot(), stroke, qRgb(255, 0, 255)), 0);
    ASSERT_TRUE(surface->DrawOver(stroke, Fill(stroke, QColor(0, 200, 0))));
    surface.reset();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(PixelsOf(Shot(), stroke, qRgb(0, 200, 0)), 0);
}

// At scale 2 the output has 2048 x 1536 pixels over 1024 x 768 of KWin's logical space:
// the pointer goes to the pixel it is given, the ink lies on the pixels it was drawn on.
class OnAScaledKwin : public OnKwin {
protected:
    OnAScaledKwin() : OnKwin(2) {}
};

TEST_F(OnAScaledKwin, PressesAndInkLieOnTheOutputsPixels) {
    std::string why;
    auto injector = InputInjectorFakeInput::Open({}, &why);
    ASSERT_TRUE(injector) << why;
    const int x = 2 * (KwinSession::kWindowLeft + 150) + 1; // the right half of a logical pixel
    const int y = 2 * (KwinSession::kWindowTop + 120);
    const std::vector<Press> presses = ClickUntilSeen(*injector, x, y, 2);
    ASSERT_GE(presses.size(), 2u) << ReadAll(log) << kwin.Log();
    EXPECT_NEAR(presses[0].X, x / 2.0 - originX, 1.0) << ReadAll(log);
    EXPECT_NEAR(presses[0].Y, y / 2.0 - originY, 1.0) << ReadAll(log);

    StartPortal();
    auto surface = ScreenSurfaceLayerShell::Open({}, &why);
    ASSERT_TRUE(surface) << why;
    ASSERT_EQ(surface->Bounds(), (ScreenArea{0, 0, 2048, 1536}));
    const ScreenArea square{201, 201, 241, 221};
    ASSERT_TRUE(surface->DrawOver(square, Fill(square, QColor(255, 0, 255))));
    const QImage shot = surface->Screenshot();
    ASSERT_EQ(shot.size(), QSize(2048, 1536));
    EXPECT_EQ(PixelsOf(shot, square, qRgb(255, 0, 255)), square.Width() * square.Height());
    EXPECT_EQ(PixelsOf(shot, {square.left - 2, square.top, square.left, square.bottom}, qRgb(255, 0, 255)), 0);
}

TEST_F(OnKwin, WhatTheScreenShowsComesThroughThePortalWhereThereIsNoScreenCopy) {
    StartPortal();
    std::string why;
    auto surface = ScreenSurfaceLayerShell::Open({}, &why);
    ASSERT_TRUE(surface) << why;
    // Read at once after the drawing: the picture has the surface's last commit in it.
    const ScreenArea square{300, 300, 340, 340};
    ASSERT_TRUE(surface->DrawOver(square, Fill(square, QColor(0, 0, 255))));
    const QImage shot = surface->Screenshot();
    ASSERT_EQ(shot.size(), QSize(1024, 768));
    EXPECT_EQ(PixelsOf(shot, square, qRgb(0, 0, 255)), square.Width() * square.Height());
    const QImage part = surface->CopyRegion({280, 280, 360, 360});
    ASSERT_EQ(part.size(), QSize(80, 80));
    EXPECT_EQ(part.pixel(30, 30) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(part.pixel(5, 5), shot.pixel(285, 285));

    // Draw paints on what the user sees: inverting turns the blue square yellow and what
    // lies beside it into its inverse.
    const ScreenArea wider{320, 300, 360, 340};
    ASSERT_TRUE(surface->Draw(wider, [&](QPainter& p) {
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.fillRect(wider.left, wider.top, wider.Width(), wider.Height(), Qt::black);
    }));
    const QImage after = surface->Screenshot();
    ASSERT_FALSE(after.isNull());
    EXPECT_EQ(after.pixel(330, 320) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(after.pixel(350, 320) & 0xFFFFFF, ~shot.pixel(350, 320) & 0xFFFFFF);
    EXPECT_EQ(after.pixel(310, 320) & 0xFFFFFF, 0x0000FFu);
}

// The real portals of a Plasma desktop (xdg-desktop-portal and xdg-desktop-portal-kde)
// answer the non-interactive request without a dialog, and the picture has the ink.
TEST_F(OnKwin, ThePlasmaPortalGivesThePictureWithTheInk) {
    ASSERT_TRUE(kwin.StartDesktopPortal()) << kwin.Error();
    std::string why;
    auto surface = ScreenSurfaceLayerShell::Open({}, &why);
    ASSERT_TRUE(surface) << why;
    const ScreenArea square{300, 300, 340, 340};
    ASSERT_TRUE(surface->DrawOver(square, Fill(square, QColor(0, 0, 255))));
    const QImage shot = surface->Screenshot();
    ASSERT_EQ(shot.size(), QSize(1024, 768)) << ReadAll(kwin.RuntimeDir() + "/portal.log");
    EXPECT_EQ(PixelsOf(shot, square, qRgb(0, 0, 255)), square.Width() * square.Height());
    // The portal's file in the user's pictures is gone once read.
    EXPECT_TRUE(std::filesystem::is_empty(kwin.RuntimeDir() + "/home/Pictures"));
}

// What the loader gets on KWin, and what it is told.
struct LoadedOnKwin {
    PlatformServices Platform;
    std::vector<std::string> Lines;
    void UseWayland() {
        const LogSink before = SetLogSink([this](std::string_view category, std::string_view text) {
            if (category == logcat::Platform)
                Lines.emplace_back(text);
        });
        UseWaylandImplementations(Platform, {"wayland", ""});
        SetLogSink(before);
    }
    bool Said(std::string_view words) const {
        for (const auto& line : Lines)
            if (line.find(words) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(OnKwin, TheLoaderTakesTheLayerSurfaceFakeInputAndThePortal) {
    StartPortal();
    LoadedOnKwin loaded;
    loaded.UseWayland();
    ASSERT_TRUE(loaded.Platform.Screen);
    EXPECT_TRUE(loaded.Platform.Injector);
    EXPECT_TRUE(loaded.Said("pointer: Plasma's fake input")) << ::testing::PrintToString(loaded.Lines);
    EXPECT_TRUE(loaded.Said("from the desktop's Screenshot portal")) << ::testing::PrintToString(loaded.Lines);
    EXPECT_EQ(loaded.Platform.Screen->Screenshot().size(), QSize(1024, 768));
}

TEST_F(OnKwin, WithoutAPortalTheSurfaceStillDrawsAndSaysWhatItCannotRead) {
    LoadedOnKwin loaded;
    loaded.UseWayland();
    ASSERT_TRUE(loaded.Platform.Screen);
    EXPECT_TRUE(loaded.Said("offers no screenshot")) << ::testing::PrintToString(loaded.Lines);
    const ScreenArea square{300, 300, 340, 340};
    EXPECT_TRUE(loaded.Platform.Screen->DrawOver(square, Fill(square, QColor(0, 0, 255))));
    EXPECT_TRUE(loaded.Platform.Screen->Screenshot().isNull());
}

} // namespace
} // namespace brivanta
