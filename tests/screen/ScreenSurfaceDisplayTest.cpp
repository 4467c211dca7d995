// Targets painted straight onto the screen of a real X server (Xvfb with openbox), checked by
// what the user sees: the pixels of a screenshot of the root window taken by another program.

#include "calibration/TargetPainter.h"
#include "platform/x11/ScreenSurfaceX11.h"

#include "ScreenTestSupport.h"
#include "../display/AppHarness.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QWidget>

#include <chrono>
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

TEST_F(ScreenSurfaceDisplay, TargetLiesOverAWindowUntilTheWindowRepaintsThere) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("brivanta target test window"));
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(kBlue));
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    window.setGeometry(400, 300, 240, 180);
    window.show();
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

} // namespace
} // namespace brivanta
