// SPDX-License-Identifier: GPL-3.0-or-later
// The layer-shell surface on a real sway: what grim sees of its ink over a native window,
// whether presses still reach that window, and what is left once it is gone.
#include "SwaySession.h"
#include "platform/wayland/InputInjectorVirtualPointer.h"
#include "platform/wayland/ScreenSurfaceLayerShell.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace brivanta {
namespace {

using testing::SwaySession;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int Count(const std::string& text, const std::string& word) {
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

ScreenPainter Fill(const ScreenArea& a, QColor colour) {
    return [a, colour](QPainter& p) { p.fillRect(a.left, a.top, a.Width(), a.Height(), colour); };
}

// How many pixels of `area` in `shot` have exactly `colour`.
int PixelsOf(const QImage& shot, const ScreenArea& area, QRgb colour) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            n += (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

class LayerSurfaceOnSway : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sway.Start()) << sway.Error();
        sway.UseInThisProcess();
        log = sway.RuntimeDir() + "/eventdemo.log";
        demo = sway.Spawn({"stdbuf", "-oL", "weston-eventdemo", "--log-button"}, log);
        ASSERT_GT(demo, 0);
        for (int i = 0; i < 200 && !window.Found; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            window = testing::FindSwayWindow(sway, demo);
        }
        ASSERT_TRUE(window.Found) << sway.SwayMsg({"-t", "get_tree"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // its first frames
        before = Shot("before");
        ASSERT_FALSE(before.isNull());
    }

    QImage Shot(const std::string& name) {
        const std::string path = sway.RuntimeDir() + "/" + name + ".png";
        if (!sway.Grim(path))
            return {};
        return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    }

    SwaySession sway;
    std::string log;
    int demo = -1;
    testing::SwayWindow window;
    QImage before;
};

TEST_F(LayerSurfaceOnSway, InkShowsOverANativeWindowAndPressesStillReachIt) {
    std::string why;
    auto surface = ScreenSurfaceLayerShell::Open("HEADLESS-1", &why);
    ASSERT_TRUE(surface) << why;
    EXPECT_EQ(surface->Bounds(), (ScreenArea{0, 0, 1024, 768}));
    EXPECT_EQ(surface->OutputName(), "HEADLESS-1");

    // A stroke of many small pieces, each its own commit: every one shows, whichever of the
    // two buffers it went out in.
    const ScreenArea stroke{window.X + 100, window.Y + 100, window.X + 400, window.Y + 110};
    for (int x = stroke.left; x < stroke.right; x += 10) {
        const ScreenArea piece{x, stroke.top, x + 10, stroke.bottom};
        ASSERT_TRUE(surface->DrawOver(piece, Fill(piece, QColor(255, 0, 255))));
    }
    const QImage inked = Shot("inked");
    ASSERT_FALSE(inked.isNull());
    EXPECT_EQ(PixelsOf(inked, stroke, qRgb(255, 0, 255)), stroke.Width() * stroke.Height());
    // Nothing beside the stroke changed.
    const ScreenArea below{stroke.left, stroke.bottom + 5, stroke.right, stroke.bottom + 40};
    EXPECT_EQ(inked.copy(below.left, below.top, below.Width(), below.Height()),
              before.copy(below.left, below.top, below.Width(), below.Height()));

    // A press on the ink reaches the window under it.
    auto injector = InputInjectorVirtualPointer::Open({}, &why);
    ASSERT_TRUE(injector) << why;
    MouseInput click;
    for (int i = 0; i < 20 && Count(ReadAll(log), "button") < 2; ++i) {
        click.dx = NormaliseCoordinate(stroke.left + 50 + i, 1024);
        click.dy = NormaliseCoordinate(stroke.top + 5, 768);
        click.dwFlags = mouse_flags::Move | mouse_flags::Absolute | mouse_flags::LeftDown;
        ASSERT_TRUE(injector->SendInput(click));
        click.dwFlags = mouse_flags::LeftUp;
        ASSERT_TRUE(injector->SendInput(click));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(Count(ReadAll(log), "button"), 2) << ReadAll(log);

    // Cleared, the window shows again there.
    surface->Repaint(stroke);
    const QImage cleared = Shot("cleared");
    EXPECT_EQ(PixelsOf(cleared, stroke, qRgb(255, 0, 255)), 0);
}

TEST_F(LayerSurfaceOnSway, ScreenshotsShowTheInkAndDrawReadsWhatIsBeneath) {
    std::string why;
    auto surface = ScreenSurfaceLayerShell::Open({}, &why);
    ASSERT_TRUE(surface) << why;
    const QImage plain = surface->Screenshot();
    ASSERT_EQ(plain.size(), QSize(1024, 768));
    // The compositor's own copy is what grim sees.
    EXPECT_EQ(plain, before);

    const ScreenArea square{300, 300, 340, 340};
    ASSERT_TRUE(surface->DrawOver(square, Fill(square, QColor(0, 0, 255))));
    const QImage part = surface->CopyRegion({280, 280, 360, 360});
    ASSERT_EQ(part.size(), QSize(80, 80));
    EXPECT_EQ(part.pixel(30, 30) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(part.pixel(5, 5), plain.pixel(285, 285));

    // Draw paints on what the user sees: a painter that only inverts the pixels turns the
    // blue square yellow and the window's pixels beside it into their inverse.
    const ScreenArea wider{320, 300, 360, 340};
    ASSERT_TRUE(surface->Draw(wider, [&](QPainter& p) {
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.fillRect(wider.left, wider.top, wider.Width(), wider.Height(), Qt::black);
    }));
    const QImage after = Shot("drawn");
    EXPECT_EQ(after.pixel(330, 320) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(after.pixel(350, 320) & 0xFFFFFF, ~plain.pixel(350, 320) & 0xFFFFFF);
    EXPECT_EQ(after.pixel(310, 320) & 0xFFFFFF, 0x0000FFu);

    bool read = false;
    surface->ReadSeparateDrawing([&](const QImage& pixels, const ScreenArea& where) {
        read = true;
        EXPECT_EQ(where, (ScreenArea{300, 300, 360, 340}));
        EXPECT_EQ(pixels.size(), QSize(60, 40));
    });
    EXPECT_TRUE(read);
}

TEST_F(LayerSurfaceOnSway, NothingIsLeftOnTheScreenOnceItIsGone) {
    {
        std::string why;
        auto surface = ScreenSurfaceLayerShell::Open({}, &why);
        ASSERT_TRUE(surface) << why;
        const ScreenArea a{100, 500, 600, 560};
        ASSERT_TRUE(surface->DrawOver(a, Fill(a, QColor(0, 200, 0))));
        const QImage inked = Shot("inked");
        ASSERT_EQ(PixelsOf(inked, a, qRgb(0, 200, 0)), a.Width() * a.Height());
    }
    EXPECT_EQ(Shot("after"), before);
}

TEST_F(LayerSurfaceOnSway, LeavesTheScreenWhenItHoldsNothingAndComesBackWithTheNextInk) {
    std::string why;
    auto surface = ScreenSurfaceLayerShell::Open({}, &why);
    ASSERT_TRUE(surface) << why;
    EXPECT_FALSE(surface->Mapped()) << "nothing drawn yet";
    const ScreenArea a{200, 200, 260, 230};
    const ScreenArea b{400, 300, 420, 340};
    ASSERT_TRUE(surface->DrawOver(a, Fill(a, QColor(255, 0, 255))));
    ASSERT_TRUE(surface->DrawOver(b, Fill(b, QColor(255, 0, 255))));
    EXPECT_TRUE(surface->Mapped());
    // Wiping a part leaves the rest on the screen; wiping the rest takes it off.
    surface->Repaint(a);
    EXPECT_TRUE(surface->Mapped());
    EXPECT_EQ(PixelsOf(Shot("half"), b, qRgb(255, 0, 255)), b.Width() * b.Height());
    surface->Repaint(b);
    EXPECT_FALSE(surface->Mapped());
    EXPECT_EQ(Shot("wiped"), before);
    // The next ink makes it again, all of it on the screen.
    ASSERT_TRUE(surface->DrawOver(a, Fill(a, QColor(0, 0, 255))));
    EXPECT_TRUE(surface->Mapped());
    const QImage again = Shot("again");
    EXPECT_EQ(PixelsOf(again, a, qRgb(0, 0, 255)), a.Width() * a.Height());
    EXPECT_EQ(PixelsOf(again, b, qRgb(255, 0, 255)), 0);
}

// The named output comes only after the start (a projector plugged in): the surface, on the
// first output until then, goes there with its ink, without a call of the program's. (sway's
// headless outputs cannot be disabled: "Failed to commit output"; so the way back, an output
// that goes away and closes the surface, is not shown here.)
TEST(LayerSurfaceWhenTheNamedOutputComes, GoesThereWithItsInk) {
    SwaySession sway;
    ASSERT_TRUE(sway.Start()) << sway.Error();
    sway.UseInThisProcess();
    std::string why;
    auto surface = ScreenSurfaceLayerShell::Open("HEADLESS-2", &why);
    ASSERT_TRUE(surface) << why;
    EXPECT_EQ(surface->OutputName(), "HEADLESS-1");
    const ScreenArea square{101, 101, 131, 121};
    ASSERT_TRUE(surface->DrawOver(square, Fill(square, QColor(255, 0, 255))));
    const auto inkAt = [&](int left) {
        const std::string path = sway.RuntimeDir() + "/shot.png";
        if (!sway.Grim(path))
            return -1;
        const QImage shot = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
        return PixelsOf(shot, {left + square.left, square.top, left + square.right, square.bottom},
                        qRgb(255, 0, 255));
    };
    ASSERT_EQ(inkAt(0), square.Width() * square.Height());

    ASSERT_NE(sway.SwayMsg({"create_output"}).find("true"), std::string::npos);
    bool moved = false;
    for (int i = 0; i < 60 && !moved; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        moved = inkAt(1024) == square.Width() * square.Height();
    EXPECT_TRUE(moved) << "the ink on the named output\n" << sway.SwayMsg({"-t", "get_outputs"});
    EXPECT_EQ(inkAt(0), 0);
    EXPECT_EQ(surface->OutputName(), "HEADLESS-2");
}

// Screen pixels are the output's pixels whatever its scale: a square drawn at pixel
// (101, 101) lies there on grim's picture (which has the output's pixels too). At a
// fractional scale the compositor (without fractional-scale support) resamples the surface
// from a logical size it rounded: there the edges may be off by one pixel.
struct ScaleCase {
    const char* name;
    const char* scale;
    int slack; // pixels at the square's edges that may differ
};

class LayerSurfaceOnAScaledOutput : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(LayerSurfaceOnAScaledOutput, DrawsInTheOutputsPixels) {
    const ScaleCase& c = GetParam();
    SwaySession sway(std::string("output HEADLESS-1 scale ") + c.scale);
    ASSERT_TRUE(sway.Start()) << sway.Error();
    sway.UseInThisProcess();
    std::string why;
    auto surface = ScreenSurfaceLayerShell::Open({}, &why);
    ASSERT_TRUE(surface) << why;
    EXPECT_EQ(surface->Bounds(), (ScreenArea{0, 0, 1024, 768}));
    const ScreenArea square{101, 101, 131, 121};
    ASSERT_TRUE(surface->DrawOver(square, Fill(square, QColor(255, 0, 255))));
    const std::string path = sway.RuntimeDir() + "/scaled.png";
    ASSERT_TRUE(sway.Grim(path));
    const QImage shot = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(1024, 768));
    const ScreenArea inner{square.left + c.slack, square.top + c.slack, square.right - c.slack,
                           square.bottom - c.slack};
    const ScreenArea outer{square.left - c.slack, square.top - c.slack, square.right + c.slack,
                           square.bottom + c.slack};
    EXPECT_EQ(PixelsOf(shot, inner, qRgb(255, 0, 255)), inner.Width() * inner.Height());
    EXPECT_EQ(PixelsOf(shot, {0, 0, 1024, 768}, qRgb(255, 0, 255)),
              PixelsOf(shot, outer, qRgb(255, 0, 255)));
    // The screen copy agrees.
    const QImage copy = surface->Screenshot();
    ASSERT_EQ(copy.size(), QSize(1024, 768));
    EXPECT_EQ(PixelsOf(copy, inner, qRgb(255, 0, 255)), inner.Width() * inner.Height());
}

INSTANTIATE_TEST_SUITE_P(Scales, LayerSurfaceOnAScaledOutput,
                         ::testing::Values(ScaleCase{"Whole", "2", 0}, ScaleCase{"Fractional", "1.5", 1}),
                         [](const auto& row) { return std::string(row.param.name); });

// The setting "Monitor" names the output: the surface and its ink go there.
TEST(LayerSurfaceOnTwoOutputs, GoesOnTheNamedOutput) {
    SwaySession sway({}, 2);
    ASSERT_TRUE(sway.Start()) << sway.Error();
    sway.UseInThisProcess();
    std::string why;
    auto surface = ScreenSurfaceLayerShell::Open(" HEADLESS-2 ", &why);
    ASSERT_TRUE(surface) << why;
    EXPECT_EQ(surface->OutputName(), "HEADLESS-2");
    EXPECT_EQ(surface->Bounds(), (ScreenArea{0, 0, 1024, 768}));
    const ScreenArea square{101, 101, 131, 121};
    ASSERT_TRUE(surface->DrawOver(square, Fill(square, QColor(255, 0, 255))));
    const std::string path = sway.RuntimeDir() + "/both.png";
    ASSERT_TRUE(sway.Grim(path));
    const QImage shot = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(2048, 768));
    EXPECT_EQ(PixelsOf(shot, {1024 + 101, 101, 1024 + 131, 121}, qRgb(255, 0, 255)), 600);
    EXPECT_EQ(PixelsOf(shot, {0, 0, 1024, 768}, qRgb(255, 0, 255)), 0);
    // A name no output has: the first one.
    auto other = ScreenSurfaceLayerShell::Open("DP-7", &why);
    ASSERT_TRUE(other) << why;
    EXPECT_EQ(other->OutputName(), "HEADLESS-1");
}

TEST(LayerSurfaceWithoutCompositor, OpensNothingAndSaysWhy) {
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    ::setenv("WAYLAND_DISPLAY", "wayland-none", 1);
    std::string why;
    EXPECT_EQ(ScreenSurfaceLayerShell::Open({}, &why), nullptr);
    EXPECT_NE(why.find("cannot connect"), std::string::npos) << why;
}

} // namespace
} // namespace brivanta
