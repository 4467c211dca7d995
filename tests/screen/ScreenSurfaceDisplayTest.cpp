// SPDX-License-Identifier: GPL-3.0-or-later
// Targets painted straight onto the screen of a real X server (Xvfb with openbox), checked by
// what the user sees: the pixels of a screenshot of the root window taken by another program.

#include "calibration/TargetPainter.h"
#include "platform/x11/ScreenSurfaceX11.h"

#include "ScreenTestSupport.h"
#include "../display/AppHarness.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace brivanta {
namespace {

using namespace std::chrono_literals;
using namespace testing;

class ScreenSurfaceDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        App();
        surface = ScreenSurfaceX11::Open();
        ASSERT_NE(surface, nullptr);
        before = UserScreenshot();
        ASSERT_FALSE(before.isNull()) << "import -window root failed";
    }
    void TearDown() override {
        if (surface)
            surface->RepaintAll();
    }

    std::unique_ptr<ScreenSurfaceX11> surface;
    QImage before;
};

TEST_F(ScreenSurfaceDisplay, TargetOnTheDesktopHasExactPixelsUntilTheDesktopRepaints) {
    ASSERT_TRUE(PaintTargets(*surface, TargetAt(200, 150)));
    const QImage shot = UserScreenshot();
    ExpectTarget(shot, 200, 150);
    // Right and bottom edges exclusive: the column and the row beyond the square are untouched.
    EXPECT_EQ(At(shot, 217, 150), At(before, 217, 150));
    EXPECT_EQ(At(shot, 200, 167), At(before, 200, 167));
    EXPECT_EQ(At(shot, 199, 158), At(before, 199, 158));

    // Our own copy of the screen agrees with the user's.
    const QImage ours = surface->CopyRegion({195, 145, 222, 172});
    ASSERT_EQ(ours.size(), QSize(27, 27));
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 27; ++x)
            ASSERT_EQ(At(ours, x, y), At(shot, 195 + x, 145 + y)) << x << "," << y;

    surface->RepaintAll();
    EXPECT_TRUE(WaitFor([&] {
        return UserScreenshot().copy(195, 145, 30, 30) == before.copy(195, 145, 30, 30);
    }));
}

// A plain blue window at `place`, shown.
void ShowBlueWindow(QWidget& window, const QRect& place) {
    window.setWindowTitle(QStringLiteral("brivanta screen test window"));
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(kBlue));
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    window.setGeometry(place);
    window.show();
}

TEST_F(ScreenSurfaceDisplay, TargetLiesOverAWindowUntilTheWindowRepaintsThere) {
    QWidget window;
    ShowBlueWindow(window, {400, 300, 240, 180});
    const auto centre = [&] { return window.mapToGlobal(QPoint(120, 90)); };
    ASSERT_TRUE(WaitFor([&] {
        const QPoint c = centre();
        return window.isVisible() && At(UserScreenshot(), c.x(), c.y()) == kBlue;
    })) << "the test window never showed";

    const QPoint c = centre();
    ASSERT_TRUE(PaintTargets(*surface, TargetAt(c.x(), c.y())));
    ASSERT_TRUE(PaintTargets(*surface, TargetAt(100, 500))); // on the desktop, elsewhere
    const QImage over = UserScreenshot();
    ExpectTarget(over, c.x(), c.y());
    EXPECT_EQ(At(over, c.x() + 17, c.y()), kBlue);

    // Repainting the window's part only: the window is blue again there, the other target
    // stays on the desktop.
    surface->Repaint({c.x() - 5, c.y() - 5, c.x() + 25, c.y() + 25});
    EXPECT_TRUE(WaitFor([&] {
        const QImage s = UserScreenshot();
        return At(s, c.x(), c.y()) == kBlue && At(s, c.x() + 1, c.y() + 1) == kBlue &&
               At(s, c.x() + 9, c.y() + 4) == kBlue;
    })) << "the window did not repaint over the target";
    ExpectTarget(UserScreenshot(), 100, 500);

    surface->RepaintAll();
    EXPECT_TRUE(WaitFor([&] {
        return UserScreenshot().copy(95, 495, 30, 30) == before.copy(95, 495, 30, 30);
    }));
}

TEST_F(ScreenSurfaceDisplay, TargetsPaintedFromAWorkerThreadAppear) {
    bool ok = false;
    std::thread worker([&] { ok = PaintTargets(*surface, TargetAt(600, 100)); });
    worker.join();
    EXPECT_TRUE(ok);
    ExpectTarget(UserScreenshot(), 600, 100);
    EXPECT_TRUE(surface->Screenshot().size() == before.size());
}

// The pen's pieces go to the server without reading the screen back: anti-aliased ink as a
// layer laid over the screen, the highlighter as a picture ANDed into it. Both must leave
// exactly the pixels that painting on the screen's own picture leaves, over every colour,
// over a window as over the desktop, and at the screen's edge.
struct ApartCase {
    const char* name;
    bool over; // DrawOver, else DrawAnd
    ScreenArea area;
};

class DrawApart : public ScreenSurfaceDisplay, public ::testing::WithParamInterface<ApartCase> {};

TEST_P(DrawApart, LeavesThePixelsThatPaintingOnTheScreenLeaves) {
    const ApartCase& c = GetParam();
    QWidget window;
    ShowBlueWindow(window, {300, 200, 200, 150});
    ASSERT_TRUE(WaitFor([&] {
        const QPoint p = window.mapToGlobal(QPoint(100, 75));
        return window.isVisible() && At(UserScreenshot(), p.x(), p.y()) == kBlue;
    })) << "the test window never showed";

    const ScreenArea a = c.area.Intersected(surface->Bounds());
    ASSERT_FALSE(a.Empty());
    // Every pixel a colour of its own, so that each blend and each AND is seen.
    std::uint32_t seed = 12345;
    QImage pattern(a.Width(), a.Height(), QImage::Format_RGB32);
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            pattern.setPixel(x, y, 0xFF000000u | (seed >> 8));
        }
    ASSERT_TRUE(surface->Draw(a, [&](QPainter& p) { p.drawImage(a.left, a.top, pattern); }));
    ASSERT_TRUE(surface->CopyRegion(a) == pattern) << "the pattern did not reach the screen";

    const int cx = (c.area.left + c.area.right) / 2, cy = (c.area.top + c.area.bottom) / 2;
    const ScreenPainter paint = [&](QPainter& p) {
        if (c.over) {
            p.setRenderHint(QPainter::Antialiasing, true);
            QPen pen(QColor(200, 40, 90), 7.3);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            QPainterPath path(QPointF(c.area.left + 5.5, cy));
            path.cubicTo(cx, c.area.top - 40, cx + 10, c.area.bottom + 40, c.area.right - 4, cy);
            p.drawPath(path);
        } else {
            p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            QPen pen(QColor(0x40, 0xC0, 0xF0), 9);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.drawPolyline(QPolygon({QPoint(c.area.left + 6, cy), QPoint(cx, c.area.top + 8),
                                     QPoint(c.area.right - 6, c.area.bottom - 8)}));
        }
    };
    QImage want = pattern;
    {
        QPainter p(&want);
        p.translate(-a.left, -a.top);
        p.setClipRect(a.left, a.top, a.Width(), a.Height());
        paint(p);
    }
    ASSERT_FALSE(want == pattern) << "the painting changes nothing";

    ASSERT_TRUE(c.over ? surface->DrawOver(c.area, paint) : surface->DrawAnd(c.area, paint));
    const QImage got = surface->CopyRegion(a);
    ASSERT_EQ(got.size(), want.size());
    // The server's blend rounds its products exactly where the toolkit's approximates, so a
    // partly covered pixel of the ink may differ by one in a channel; an untouched pixel and
    // a fully inked one may not, and the highlighter's AND is exact everywhere.
    const auto close = [&](QRgb g, QRgb w, QRgb untouched) {
        if (g == w)
            return true;
        if (!c.over || w == untouched || w == QColor(200, 40, 90).rgb())
            return false;
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((g >> shift) & 0xFF) -
                         static_cast<int>((w >> shift) & 0xFF)) > 1)
                return false;
        return true;
    };
    int wrong = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (!close(At(got, x, y), At(want, x, y), At(pattern, x, y)) && ++wrong <= 5)
                ADD_FAILURE() << "at " << a.left + x << "," << a.top + y << ": " << std::hex
                              << At(got, x, y) << " instead of " << At(want, x, y);
    EXPECT_EQ(wrong, 0);
    // And the user sees it so too.
    const QImage shot = UserScreenshot();
    EXPECT_EQ(At(shot, a.left + a.Width() / 2, a.top + a.Height() / 2),
              At(got, a.Width() / 2, a.Height() / 2));
}

INSTANTIATE_TEST_SUITE_P(
    InkPieces, DrawApart,
    ::testing::Values(ApartCase{"InkOverDesktopAndWindow", true, {240, 160, 400, 260}},
                      ApartCase{"HighlighterOverDesktopAndWindow", false, {240, 160, 400, 260}},
                      ApartCase{"InkCutByTheScreensEdge", true, {-30, -20, 90, 70}},
                      ApartCase{"HighlighterCutByTheScreensEdge", false, {-30, -20, 90, 70}},
                      ApartCase{"LargerThanThePiecesDrawnAsBefore", true, {100, 100, 720, 700}}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace brivanta
