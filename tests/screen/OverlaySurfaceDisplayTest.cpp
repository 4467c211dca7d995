// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay surface of composited desktops on a real X server (Xvfb with openbox) under a
// compositing manager that the test starts, checked by what the user sees: screenshots of the
// root window taken by another program, and the clicks that a window receives.

#include "annotation/InkPainting.h"
#include "annotation/StrokeRedraw.h"
#include "calibration/TargetPainter.h"
#include "platform/x11/InputInjectorXTest.h"
#include "platform/qt/ScreenSurfaceSwitch.h"
#include "platform/x11/CompositorWatchX11.h"
#include "platform/x11/ScreenSurfaceOverlay.h"
#include "platform/x11/ScreenSurfaceX11.h"

#include "ScreenTestSupport.h"
#include "../display/AppHarness.h"
#include "../display/CompositorHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace brivanta {
namespace {

using namespace std::chrono_literals;
using namespace testing;

constexpr QRgb kInk = 0xFF2040C0;

// A plain coloured window that counts the left presses it receives.
class PressCounter : public QWidget {
public:
    explicit PressCounter(QRgb colour) {
        setWindowTitle(QStringLiteral("brivanta overlay test window"));
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(colour));
        setPalette(pal);
        setAutoFillBackground(true);
    }
    std::atomic<int> presses{0};

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            ++presses;
    }
};

// Shows a window and waits until the user sees its colour near its top-left corner.
bool ShowAndSee(QWidget& w, QRgb colour, const QRect& geometry) {
    w.setGeometry(geometry);
    w.show();
    return WaitFor([&] {
        const QPoint c = w.mapToGlobal(QPoint(10, 10));
        return w.isVisible() && At(UserScreenshot(), c.x(), c.y()) == colour;
    });
}

class OverlaySurfaceDisplay : public ::testing::TestWithParam<CompositorKind> {
protected:
    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        App();
        compositor = std::make_unique<CompositorHost>(GetParam());
        ASSERT_TRUE(compositor->WaitRunning()) << "no compositing manager: " << compositor->Log();
        Pump(300ms); // its first full paint
        std::string whyNot;
        overlay = ScreenSurfaceOverlay::Open(&whyNot);
        ASSERT_NE(overlay, nullptr) << whyNot;
        before = UserScreenshot();
        ASSERT_FALSE(before.isNull()) << "import -window root failed";
    }
    void TearDown() override {
        overlay.reset();
        compositor.reset();
    }

    std::unique_ptr<CompositorHost> compositor;
    std::unique_ptr<ScreenSurfaceOverlay> overlay;
    QImage before;
};

// The targets stay on every screenshot of a second while a window elsewhere changes all the
// time (a compositing manager repaints the screen for it), and a repaint takes them away.
TEST_P(OverlaySurfaceDisplay, TargetsStayWhileAnotherWindowChangesAndGoWithTheRepaint) {
    EXPECT_FALSE(overlay->Mapped()) << "nothing drawn yet";
    QWidget busy;
    QPalette pal = busy.palette();
    busy.setAutoFillBackground(true);
    ASSERT_TRUE(ShowAndSee(busy, pal.color(QPalette::Window).rgb(), {600, 400, 200, 150}));
    int tick = 0;
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, [&] {
        pal.setColor(QPalette::Window, (++tick % 2) ? QColor(kBlue) : QColor(kGreen));
        busy.setPalette(pal);
        busy.update();
    });
    repaint.start(30);

    ASSERT_TRUE(PaintTargets(*overlay, TargetAt(200, 150)));
    EXPECT_TRUE(overlay->Mapped());
    ASSERT_TRUE(WaitFor([] { return HasTarget(UserScreenshot(), 200, 150); }, 2s));
    int missing = 0;
    for (int i = 0; i < 10; ++i) {
        if (!HasTarget(UserScreenshot(), 200, 150))
            ++missing;
        Pump(100ms);
    }
    EXPECT_EQ(missing, 0) << "the target was missing from " << missing << " of 10 screenshots";
    // Transparent elsewhere: the desktop beside the target is unchanged.
    const QImage shot = UserScreenshot();
    EXPECT_EQ(At(shot, 217, 150), At(before, 217, 150));
    EXPECT_EQ(At(shot, 199, 158), At(before, 199, 158));
    EXPECT_EQ(At(shot, 100, 600), At(before, 100, 600));

    // What the surface says the user sees agrees with the user's screenshot.
    const QImage ours = overlay->CopyRegion({195, 145, 222, 172});
    ASSERT_EQ(ours.size(), QSize(27, 27));
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 27; ++x)
            ASSERT_EQ(At(ours, x, y), At(shot, 195 + x, 145 + y)) << x << "," << y;

    repaint.stop();
    overlay->RepaintAll();
    EXPECT_FALSE(overlay->Mapped()) << "an empty overlay stays unmapped";
    EXPECT_TRUE(WaitFor([&] {
        return UserScreenshot().copy(195, 145, 30, 30) == before.copy(195, 145, 30, 30);
    }));
    // Right after the clear, our own copy of the screen no longer holds the target either.
    EXPECT_FALSE(HasTarget(overlay->CopyRegion({0, 0, 400, 400}), 200, 150));
}

// Drawing lies over a window, and stays over windows that are mapped or raised later.
TEST_P(OverlaySurfaceDisplay, InkStaysOverWindowsMappedAndRaisedLater) {
    PressCounter below(kBlue);
    ASSERT_TRUE(ShowAndSee(below, kBlue, {300, 200, 300, 200}));
    const QPoint c = below.mapToGlobal(QPoint(150, 100));
    ASSERT_TRUE(overlay->Draw({c.x() - 20, c.y() - 20, c.x() + 20, c.y() + 20}, [&](QPainter& p) {
        p.fillRect(c.x() - 10, c.y() - 10, 20, 20, QColor(kInk));
    }));
    ASSERT_TRUE(WaitFor([&] { return At(UserScreenshot(), c.x(), c.y()) == kInk; }, 2s));
    EXPECT_EQ(At(UserScreenshot(), c.x() + 15, c.y()), kBlue);

    PressCounter above(kGreen);
    ASSERT_TRUE(ShowAndSee(above, kGreen, {c.x() - 100, c.y() - 60, 200, 120}));
    EXPECT_TRUE(WaitFor([&] { return At(UserScreenshot(), c.x(), c.y()) == kInk; }, 2s))
        << "the new window covers the ink";
    // A window the window manager leaves alone (a menu, a tooltip) goes on top when mapped.
    PressCounter popup(kRed);
    popup.setWindowFlags(Qt::Window | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    ASSERT_TRUE(ShowAndSee(popup, kRed, {c.x() - 50, c.y() - 40, 100, 80}));
    EXPECT_TRUE(WaitFor([&] { return At(UserScreenshot(), c.x(), c.y()) == kInk; }, 2s))
        << "a popup mapped later covers the ink";

    // Each raised in turn, by the window manager as a user's click would, or by itself.
    for (QWidget* w : {static_cast<QWidget*>(&below), static_cast<QWidget*>(&above),
                       static_cast<QWidget*>(&popup)}) {
        if (w == &popup) {
            popup.raise();
        } else {
            testing::Xdotool("windowactivate --sync " + std::to_string(w->winId()));
            const QRgb colour = w == &above ? kGreen : kBlue;
            ASSERT_TRUE(WaitFor([&] { return At(UserScreenshot(), c.x() + 55, c.y()) == colour; }, 3s))
                << "the window manager did not raise the window";
        }
        // The overlay raises itself again as soon as it hears of the restack, and then stays.
        EXPECT_TRUE(WaitFor([&] { return At(UserScreenshot(), c.x(), c.y()) == kInk; }, 2s))
            << "a raised window covers the ink";
        Pump(200ms);
        EXPECT_EQ(At(UserScreenshot(), c.x(), c.y()), kInk) << "the raised window came back over the ink";
    }
}

// The pointer's presses go through the ink to the window beneath; the overlay never takes
// the focus either.
TEST_P(OverlaySurfaceDisplay, APressOnTheInkReachesTheWindowBeneath) {
    PressCounter below(kBlue);
    ASSERT_TRUE(ShowAndSee(below, kBlue, {300, 200, 300, 200}));
    const QPoint c = below.mapToGlobal(QPoint(150, 100));
    ASSERT_TRUE(overlay->Draw({0, 0, 1 << 20, 1 << 20}, [&](QPainter& p) {
        p.fillRect(c.x() - 30, c.y() - 30, 60, 60, QColor(kInk));
    }));
    ASSERT_TRUE(WaitFor([&] { return At(UserScreenshot(), c.x(), c.y()) == kInk; }, 2s));

    testing::Xdotool("mousemove " + std::to_string(c.x()) + " " + std::to_string(c.y()) +
                     " click 1");
    EXPECT_TRUE(WaitFor([&] { return below.presses.load() >= 1; }, 3s))
        << "the window beneath got no press";
    const std::string focused = testing::Xdotool("getwindowfocus");
    EXPECT_NE(focused, std::to_string(overlay->WindowId())) << "the overlay took the focus";
}

// The pen's ink through the overlay, as the program draws it: the live pieces (opaque and
// highlighter) stay over a window, a left press from the pen's injector at the ink reaches the
// window beneath, the eraser's square wipes under it, cleaning takes everything away and the
// redraw brings the strokes back without freezing the window.
TEST_P(OverlaySurfaceDisplay, PenInkOverAWindowTakesNoPressesAndIsErasedCleanedAndRedrawn) {
    PressCounter below(kBlue);
    ASSERT_TRUE(ShowAndSee(below, kBlue, {300, 200, 300, 200}));
    const QPoint c = below.mapToGlobal(QPoint(150, 100));
    ScreenInkRenderer ink(*overlay, nullptr);
    StrokeStore store;
    const InkPen red{0x0000FF, 5, false};
    const InkPen yellow{0x00FFFF, 5, true}; // highlighter: yellow AND blue is black
    const auto stroke = [&](const InkPen& pen, StrokePoint from, StrokePoint to) {
        (void)store.PenStrokeStep(StrokeOp::StrokeBegin, pen.Color, pen.Width, pen.Transparent,
                                  from.x, from.y);
        StrokePoint last = from;
        for (int i = 1; i <= 10; ++i) {
            const StrokePoint p{from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10};
            ink.DrawSegment(pen, last, p);
            (void)store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, p.x, p.y);
            last = p;
        }
        (void)store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0);
    };
    stroke(red, {c.x() - 60, c.y()}, {c.x() + 60, c.y()});
    stroke(yellow, {c.x() + 100, c.y() - 50}, {c.x() + 100, c.y() + 50});
    Pump(1s);
    QImage shot = UserScreenshot();
    EXPECT_EQ(At(shot, c.x() - 40, c.y()), kRed);
    EXPECT_EQ(At(shot, c.x() + 100, c.y() - 30), 0xFF000000u) << "the highlighter's AND";
    EXPECT_EQ(At(shot, c.x() - 40, c.y() + 20), kBlue);

    auto injector = InputInjectorXTest::Open();
    ASSERT_NE(injector, nullptr);
    const ScreenArea b = overlay->Bounds();
    const MouseInput at{NormaliseCoordinate(c.x() - 40, b.Width()), NormaliseCoordinate(c.y(), b.Height()),
                        0, mouse_flags::Move | mouse_flags::Absolute, 0, 0};
    ASSERT_TRUE(injector->SendInput(at));
    MouseInput press = at;
    press.dwFlags = mouse_flags::LeftDown | mouse_flags::Absolute;
    ASSERT_TRUE(injector->SendInput(press));
    press.dwFlags = mouse_flags::LeftUp | mouse_flags::Absolute;
    ASSERT_TRUE(injector->SendInput(press));
    EXPECT_TRUE(WaitFor([&] { return below.presses.load() >= 1; }, 3s))
        << "the pen's press on the ink did not reach the window beneath";

    // The eraser's square (pen width 5: 31 pixels) at the stroke's middle.
    overlay->ClearSeparateDrawing({c.x() - 15, c.y() - 15, c.x() + 16, c.y() + 16});
    EXPECT_TRUE(WaitFor([&] { return At(UserScreenshot(), c.x(), c.y()) == kBlue; }, 2s));
    EXPECT_EQ(At(UserScreenshot(), c.x() - 40, c.y()), kRed) << "beside the square the ink stays";

    overlay->RepaintAll(); // CleanScreen
    EXPECT_FALSE(overlay->Mapped());
    EXPECT_TRUE(WaitFor([&] { return At(UserScreenshot(), c.x() - 40, c.y()) == kBlue; }, 2s));

    StrokeRedraw redraw(*overlay, store, nullptr, {{}, [](auto) {}});
    ASSERT_TRUE(redraw.RedrawStrokes(StrokeListId::Desktop)); // RedrawScreen
    EXPECT_TRUE(WaitFor([&] {
        const QImage s = UserScreenshot();
        return At(s, c.x() - 40, c.y()) == kRed && At(s, c.x(), c.y()) == kRed &&
               At(s, c.x() + 100, c.y() - 30) == 0xFF000000u;
    }, 2s)) << "the redraw did not bring the strokes back";
    // Nothing of the window is frozen: when it changes, the user sees it beside the ink.
    QPalette pal = below.palette();
    pal.setColor(QPalette::Window, QColor(kGreen));
    below.setPalette(pal);
    below.update();
    EXPECT_TRUE(WaitFor([&] { return At(UserScreenshot(), c.x() - 40, c.y() + 20) == kGreen; }, 2s));
    EXPECT_EQ(At(UserScreenshot(), c.x() - 40, c.y()), kRed);
}

INSTANTIATE_TEST_SUITE_P(Compositors, OverlaySurfaceDisplay,
                         ::testing::Values(CompositorKind::PicomXrender,
                                           CompositorKind::PicomFullFrames,
                                           CompositorKind::Xcompmgr),
                         [](const auto& row) { return CompositorTestName(row.param); });

// The program's surface follows the compositing manager as it comes and goes.
TEST(ScreenSurfaceSwitchDisplay, FollowsACompositingManagerStartedAndStopped) {
    BRIVANTA_REQUIRE_DISPLAY();
    App();
    ASSERT_FALSE(testing::CompositorRunning()) << "a compositing manager runs already";
    auto root = ScreenSurfaceX11::Open();
    ASSERT_NE(root, nullptr);
    ScreenSurfaceSwitch screen(std::move(root), [](std::string* whyNot) {
        return std::unique_ptr<ScreenSurface>(ScreenSurfaceOverlay::Open(whyNot));
    });
    screen.Follow(CompositorWatchX11::Open([&](bool running) { screen.SetCompositorRunning(running); }));
    screen.SetPreference("auto");
    EXPECT_EQ(screen.Current(), ScreenSurfaceKind::Root);

    auto compositor = std::make_unique<CompositorHost>(CompositorKind::PicomXrender);
    ASSERT_TRUE(compositor->WaitRunning()) << compositor->Log();
    EXPECT_TRUE(WaitFor([&] { return screen.Current() == ScreenSurfaceKind::Overlay; }, 3s));
    Pump(300ms);
    ASSERT_TRUE(PaintTargets(screen, TargetAt(300, 300)));
    EXPECT_TRUE(WaitFor([] { return HasTarget(UserScreenshot(), 300, 300); }, 2s));

    compositor.reset(); // stopped mid-run
    EXPECT_TRUE(WaitFor([&] { return screen.Current() == ScreenSurfaceKind::Root; }, 3s));
    ASSERT_TRUE(PaintTargets(screen, TargetAt(500, 300)));
    EXPECT_TRUE(WaitFor([] { return HasTarget(UserScreenshot(), 500, 300); }, 2s))
        << "no target on the root window";
    screen.RepaintAll();

    // The setting overrides: the overlay forced without a compositor, the root forced with one.
    screen.SetPreference("overlay");
    EXPECT_EQ(screen.Current(), ScreenSurfaceKind::Overlay);
    screen.SetPreference("root");
    EXPECT_EQ(screen.Current(), ScreenSurfaceKind::Root);
}

} // namespace
} // namespace brivanta
