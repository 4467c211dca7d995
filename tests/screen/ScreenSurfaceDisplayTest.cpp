// Targets painted straight onto the screen of a real X server (Xvfb with openbox), checked by
// what the user sees: the pixels of a screenshot of the root window taken by another program.

#include "calibration/TargetPainter.h"
#include "platform/x11/ScreenSurfaceX11.h"

#include "../display/AppHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brivanta {
namespace {

using namespace std::chrono_literals;

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlue = 0xFF0000FF;

QApplication& App() {
    static int argc = 1;
    static char name[] = "screen_display_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// The root window as `import` sees it, the way a user's screenshot tool would.
QImage UserScreenshot() {
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("brivanta-shot-" + std::to_string(::getpid()) + ".png"))
                                 .string();
    const std::string cmd = "import -window root " + file + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return {};
    QImage shot(QString::fromStdString(file));
    std::filesystem::remove(file);
    return shot.convertToFormat(QImage::Format_RGB32);
}

QRgb At(const QImage& i, int x, int y) { return i.pixel(x, y) | 0xFF000000; }

// Lets the windows handle their events until `done` holds or the limit passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        App().processEvents();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A current-style target at (l, t): a 17 x 17 square and its two lines.
std::vector<TargetShape> TargetAt(int l, int t) {
    using namespace target_style;
    TargetShape square;
    square.Kind = TargetShapeKind::Rectangle;
    square.Rect = {l, t, l + 17, t + 17};
    square.Pen = CurrentPen;
    square.Brush = CurrentBrush;
    TargetShape across;
    across.Kind = TargetShapeKind::Line;
    across.From = {l, t + 8};
    across.To = {l + 16, t + 8};
    across.Pen = CurrentPen;
    TargetShape down = across;
    down.From = {l + 9, t};
    down.To = {l + 9, t + 16};
    return {square, across, down};
}

void ExpectTarget(const QImage& shot, int l, int t) {
    EXPECT_EQ(At(shot, l, t), kRed);
    EXPECT_EQ(At(shot, l + 16, t + 16), kRed);
    EXPECT_EQ(At(shot, l + 1, t + 1), kGreen);
    EXPECT_EQ(At(shot, l + 15, t + 15), kGreen);
    EXPECT_EQ(At(shot, l + 4, t + 8), kRed);  // the horizontal line
    EXPECT_EQ(At(shot, l + 9, t + 4), kRed);  // the vertical line
    EXPECT_EQ(At(shot, l + 16, t + 8), kRed); // outline, where the line's end is left out
}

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
