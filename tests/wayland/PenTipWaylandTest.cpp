// SPDX-License-Identifier: GPL-3.0-or-later
// The eraser's pen-tip square as a layer surface of its own on a real sway: where grim sees
// it, that presses pass through it to a native window, and that nothing is left once it goes.
#include "SwaySession.h"
#include "platform/wayland/InputInjectorVirtualPointer.h"
#include "platform/wayland/PenTipWindowLayerShell.h"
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

constexpr QRgb kPenTip = qRgb(128, 255, 128);

int PixelsOf(const QImage& shot, const ScreenArea& area, QRgb colour) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            n += (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

QImage Shot(const SwaySession& sway, const std::string& name) {
    const std::string path = sway.RuntimeDir() + "/" + name + ".png";
    if (!sway.Grim(path))
        return {};
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PenTipOnSway, ShowsWherePointedOverInkAndANativeWindowAndGoesAway) {
    SwaySession sway;
    ASSERT_TRUE(sway.Start()) << sway.Error();
    sway.UseInThisProcess();
    const std::string log = sway.RuntimeDir() + "/eventdemo.log";
    const int demo = sway.Spawn({"stdbuf", "-oL", "weston-eventdemo", "--log-button"}, log);
    testing::SwayWindow window;
    for (int i = 0; i < 200 && !window.Found; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        window = testing::FindSwayWindow(sway, demo);
    }
    ASSERT_TRUE(window.Found) << sway.SwayMsg({"-t", "get_tree"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const QImage before = Shot(sway, "before");
    ASSERT_FALSE(before.isNull());

    // Opened as the loader opens them: the pen tip first, so that it lies above the ink.
    std::string why;
    auto tip = PenTipWindowLayerShell::Open({}, &why);
    ASSERT_TRUE(tip) << why;
    auto ink = ScreenSurfaceLayerShell::Open({}, &why);
    ASSERT_TRUE(ink) << why;
    const ScreenArea inked{200, 200, 400, 260};
    ASSERT_TRUE(ink->DrawOver(inked, [&](QPainter& p) {
        p.fillRect(inked.left, inked.top, inked.Width(), inked.Height(), QColor(255, 0, 255));
    }));

    // Made, it stays hidden until shown; shown, it lies over the ink.
    ASSERT_TRUE(tip->Create(24));
    EXPECT_TRUE(tip->Exists());
    tip->MoveTo(250, 210);
    EXPECT_EQ(PixelsOf(Shot(sway, "hidden"), {0, 0, 1024, 768}, kPenTip), 0);
    tip->Show();
    const QImage shown = Shot(sway, "shown");
    EXPECT_EQ(PixelsOf(shown, {250, 210, 274, 234}, kPenTip), 24 * 24);
    EXPECT_EQ(PixelsOf(shown, {0, 0, 1024, 768}, kPenTip), 24 * 24);

    // The eraser wipes the ink under it: the square stays, a surface apart.
    ink->Repaint({250, 210, 274, 234});
    tip->Repaint();
    EXPECT_EQ(PixelsOf(Shot(sway, "wiped"), {250, 210, 274, 234}, kPenTip), 24 * 24);

    // It follows the pen; a press at its place reaches the window beneath.
    const int x = window.X + 50;
    const int y = window.Y + 50;
    tip->MoveTo(x - 12, y - 12);
    const QImage moved = Shot(sway, "moved");
    EXPECT_EQ(PixelsOf(moved, {x - 12, y - 12, x + 12, y + 12}, kPenTip), 24 * 24);
    EXPECT_EQ(PixelsOf(moved, {250, 210, 274, 234}, kPenTip), 0);
    auto pointer = InputInjectorVirtualPointer::Open({}, &why);
    ASSERT_TRUE(pointer) << why;
    MouseInput click;
    click.dx = NormaliseCoordinate(x, 1024);
    click.dy = NormaliseCoordinate(y, 768);
    for (int i = 0; i < 20 && ReadAll(log).find("button") == std::string::npos; ++i) {
        click.dwFlags = mouse_flags::Move | mouse_flags::Absolute | mouse_flags::LeftDown;
        ASSERT_TRUE(pointer->SendInput(click));
        click.dwFlags = mouse_flags::LeftUp;
        ASSERT_TRUE(pointer->SendInput(click));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(ReadAll(log).find("button"), std::string::npos) << ReadAll(log);

    // Gone: not a pixel of it is left, and it says so.
    tip->Destroy();
    EXPECT_FALSE(tip->Exists());
    const QImage after = Shot(sway, "after");
    EXPECT_EQ(PixelsOf(after, {0, 0, 1024, 768}, kPenTip), 0);
    // A new one can be made at once, of another size, still over the ink.
    ASSERT_TRUE(tip->Create(10));
    EXPECT_TRUE(tip->Exists());
    tip->MoveTo(380, 240);
    tip->Show();
    const QImage again = Shot(sway, "again");
    EXPECT_EQ(PixelsOf(again, {380, 240, 390, 250}, kPenTip), 100);
    EXPECT_EQ(PixelsOf(again, {0, 0, 1024, 768}, kPenTip), 100);
}

struct TipCase {
    const char* name;
    const char* config;
    int outputs;
    const char* output;
    ScreenArea expected; // on grim's picture of every output
};

class PenTipOnOtherOutputs : public ::testing::TestWithParam<TipCase> {};

// The square's points are its output's pixels, whatever the output's place and scale.
TEST_P(PenTipOnOtherOutputs, LiesAtTheOutputsPixel) {
    const TipCase& c = GetParam();
    SwaySession sway(c.config, c.outputs);
    ASSERT_TRUE(sway.Start()) << sway.Error();
    sway.UseInThisProcess();
    std::string why;
    auto tip = PenTipWindowLayerShell::Open(c.output, &why);
    ASSERT_TRUE(tip) << why;
    ASSERT_TRUE(tip->Create(20));
    tip->MoveTo(100, 120);
    tip->Show();
    const QImage shot = Shot(sway, "tip");
    ASSERT_FALSE(shot.isNull());
    const ScreenArea all{0, 0, shot.width(), shot.height()};
    EXPECT_EQ(PixelsOf(shot, c.expected, kPenTip), 400);
    EXPECT_EQ(PixelsOf(shot, all, kPenTip), 400);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PenTipOnOtherOutputs,
    ::testing::Values(TipCase{"SecondOutput", "", 2, "HEADLESS-2", {1124, 120, 1144, 140}},
                      TipCase{"WholeScale", "output HEADLESS-1 scale 2", 1, "", {100, 120, 120, 140}}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace brivanta
