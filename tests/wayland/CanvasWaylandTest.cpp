// SPDX-License-Identifier: GPL-3.0-or-later
// The frozen-screen canvas (Snapsheet) on XWayland under a real sway, over native windows:
// it shows the output as it was (grim's picture before and after the desktop changed), leaves
// the keyboard where it was, and a screenshot of the screen surface shows it with the ink.
#include "SwaySession.h"
#include "canvas/SnapsheetCanvas.h"
#include "platform/ScreenDrawProtocol.h"
#include "platform/wayland/CompositorPhotograph.h"
#include "platform/wayland/ScreenSurfaceLayerShell.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QProcess>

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

// How many pixels of the two pictures (of one size) differ.
int Differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

// Where the two pictures differ, for the failure message.
std::string WhereDiffering(const QImage& a, const QImage& b) {
    ScreenArea d;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                d = d.United({x, y, x + 1, y + 1});
    return "differing in " + std::to_string(d.left) + "," + std::to_string(d.top) + " to " +
           std::to_string(d.right) + "," + std::to_string(d.bottom);
}

// `picture` as the canvas shows it: within its edge band every channel ANDed with the mask.
QImage InEdgeBand(const QImage& picture) {
    QImage banded = picture.copy();
    for (const ScreenArea& a : canvas::EdgeBandAreas(picture.width(), picture.height()))
        for (int y = a.top; y < a.bottom; ++y)
            for (int x = a.left; x < a.right; ++x)
                banded.setPixel(x, y, banded.pixel(x, y) & (0xFF000000u | canvas::kEdgeBandMask));
    return banded;
}

class CanvasOnSway : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sway.Start()) << sway.Error();
        sway.UseInThisProcess();
        xDisplay = sway.XDisplay();
        ASSERT_FALSE(xDisplay.empty()) << sway.Log();
        first = StartNative("first");
        ASSERT_TRUE(testing::WaitUntil([&] { return testing::SwayFocused(sway, first); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    int StartNative(const std::string& name) {
        const int pid = sway.Spawn({"stdbuf", "-oL", "weston-eventdemo", "--log-key", "--title=" + name},
                                   sway.RuntimeDir() + "/" + name + ".log");
        EXPECT_TRUE(testing::WaitUntil([&] { return testing::FindSwayWindow(sway, pid).Found; }));
        return pid;
    }

    QImage Shot(const std::string& name) {
        const std::string path = sway.RuntimeDir() + "/" + name + ".png";
        if (!sway.Grim(path))
            return {};
        return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    }

    // Snapsheet as Brivanta starts it on this desktop, over the output, for the toolbar
    // window `peer`; true once its window is on the screen.
    bool StartCanvas(const std::string& peer = "0") {
        canvasLog = sway.RuntimeDir() + "/canvas.log";
        canvas = sway.Spawn({"dbus-run-session", "--", SNAPSHEET, peer, "1024x768+0+0"}, canvasLog,
                            {"DISPLAY=" + xDisplay, "QT_QPA_PLATFORM=xcb", "BRIVANTA_DISPLAY_SERVER=wayland"});
        const bool up = canvas > 0 && testing::WaitUntil([&] { return CanvasMapped(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // its first paint
        return up;
    }

    // Whether XWayland has the canvas's window mapped (xwininfo, run and ended here).
    bool CanvasMapped() {
        QProcess info;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(xDisplay));
        info.setProcessEnvironment(env);
        info.start("xwininfo", {"-name", screen_draw::kCanvasTitle});
        if (!info.waitForFinished(5000)) {
            info.kill();
            info.waitForFinished();
            return false;
        }
        return info.readAllStandardOutput().contains("IsViewable");
    }

    SwaySession sway;
    std::string xDisplay;
    int first = -1;
    int canvas = -1;
    std::string canvasLog;
};

TEST_F(CanvasOnSway, FreezesTheOutputOverNativeWindowsWithoutTakingTheFocus) {
    // The desktop once the native window has stopped changing.
    QImage before = Shot("before");
    ASSERT_TRUE(testing::WaitUntil([&] {
        const QImage again = Shot("before");
        const bool same = !again.isNull() && Differing(again, before) == 0;
        before = again;
        return same;
    }));
    // The canvas's photograph, as it reads it.
    std::string why;
    const QImage photograph = wayland::PhotographCompositor(ScreenArea{0, 0, 1024, 768}, &why);
    ASSERT_FALSE(photograph.isNull()) << why;
    EXPECT_EQ(Differing(photograph.convertToFormat(QImage::Format_RGB32), before), 0);
    // What the canvas shows of it: the photograph in its grey edge band.
    const QImage shown = InEdgeBand(before);

    ASSERT_TRUE(StartCanvas()) << ReadAll(canvasLog);
    // The canvas shows the output as it was, and the native window keeps the keyboard.
    const QImage frozen = Shot("frozen");
    EXPECT_EQ(Differing(frozen, shown), 0) << WhereDiffering(frozen, shown) << ReadAll(canvasLog);
    EXPECT_TRUE(testing::SwayFocused(sway, first));
    // What is typed still goes to the native window.
    const std::string typed = sway.RuntimeDir() + "/first.log";
    const std::size_t keysBefore = ReadAll(typed).size();
    ASSERT_TRUE(sway.Type("k"));
    EXPECT_TRUE(testing::WaitUntil([&] { return ReadAll(typed).size() > keysBefore; }, std::chrono::seconds(2)))
        << ReadAll(typed);

    // A native window that opens beneath changes the desktop, not what the user sees.
    const int second = StartNative("second");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const QImage stillFrozen = Shot("still");
    EXPECT_EQ(Differing(stillFrozen, shown), 0) << WhereDiffering(stillFrozen, shown);

    // The capture's picture (what the screen surface reads of the screen) is the frozen
    // output with the ink on it.
    auto surface = ScreenSurfaceLayerShell::Open({}, &why);
    ASSERT_TRUE(surface) << why;
    const ScreenArea ink{300, 300, 500, 320};
    ASSERT_TRUE(surface->DrawOver(ink, [&](QPainter& p) {
        p.fillRect(ink.left, ink.top, ink.Width(), ink.Height(), QColor(255, 0, 255));
    }));
    QImage captured = surface->Screenshot();
    ASSERT_EQ(captured.size(), before.size());
    captured = captured.convertToFormat(QImage::Format_RGB32);
    QImage expected = shown.copy();
    QPainter(&expected).fillRect(ink.left, ink.top, ink.Width(), ink.Height(), QColor(255, 0, 255));
    EXPECT_EQ(Differing(captured, expected), 0) << WhereDiffering(captured, expected);

    // Ended, the canvas shows the desktop as it is now.
    sway.End(canvas);
    surface->RepaintAll();
    ASSERT_TRUE(testing::WaitUntil([&] { return Differing(Shot("after"), before) > 1000; }));
    (void)second;
}

// Started by a toolbar that is on the screen, the canvas lies under it: the toolbar stays
// usable over the frozen output.
TEST_F(CanvasOnSway, LiesUnderTheToolbarThatStartedIt) {
    const QImage before = Shot("before");
    const std::string probeLog = sway.RuntimeDir() + "/probe.log";
    ASSERT_GT(sway.Spawn({"dbus-run-session", "--", TOOL_WINDOW_PROBE, "200x60+100+100"}, probeLog,
                         {"DISPLAY=" + xDisplay, "QT_QPA_PLATFORM=xcb"}),
              0);
    ASSERT_TRUE(testing::WaitUntil([&] { return ReadAll(probeLog).find("shown") != std::string::npos; }))
        << ReadAll(probeLog);
    const std::string said = ReadAll(probeLog);
    const auto at = said.find("window ");
    ASSERT_NE(at, std::string::npos);
    const std::string toolbar = said.substr(at + 7, said.find('\n', at) - at - 7);
    ASSERT_TRUE(StartCanvas(toolbar)) << ReadAll(canvasLog);
    const QImage shot = Shot("stacked");
    int red = 0;
    for (int y = 100; y < 160; ++y)
        for (int x = 100; x < 300; ++x)
            red += (shot.pixel(x, y) & 0xFFFFFF) == 0xFF0000u;
    EXPECT_GE(red, 200 * 60 * 9 / 10);
    // Beside it, the frozen output.
    EXPECT_EQ(shot.copy(400, 300, 400, 300), InEdgeBand(before).copy(400, 300, 400, 300));
}

// The canvas's photograph of the monitor it covers: the output that lies there alone, in
// XWayland's units (a scaled output's picture fitted to its logical size).
struct PhotographCase {
    const char* name;
    const char* config;
    int outputs;
    const char* output;    // where the ink goes
    ScreenArea area;       // the monitor, in the compositor's space
    ScreenArea inkSeenAt;  // where the ink lies on the photograph
};

class CanvasPhotograph : public ::testing::TestWithParam<PhotographCase> {};

TEST_P(CanvasPhotograph, ShowsTheMonitorsOutputInItsUnits) {
    const PhotographCase& c = GetParam();
    SwaySession sway(c.config, c.outputs);
    ASSERT_TRUE(sway.Start()) << sway.Error();
    sway.UseInThisProcess();
    std::string why;
    auto surface = ScreenSurfaceLayerShell::Open(c.output, &why);
    ASSERT_TRUE(surface) << why;
    // 40 x 40 pixels of the output at (100, 100).
    const ScreenArea ink{100, 100, 140, 140};
    ASSERT_TRUE(surface->DrawOver(ink, [&](QPainter& p) {
        p.fillRect(ink.left, ink.top, ink.Width(), ink.Height(), QColor(255, 0, 255));
    }));
    const QImage photograph = wayland::PhotographCompositor(c.area, &why);
    ASSERT_FALSE(photograph.isNull()) << why;
    ASSERT_EQ(photograph.size(), QSize(c.area.Width(), c.area.Height()));
    int inked = 0;
    int elsewhere = 0;
    for (int y = 0; y < photograph.height(); ++y)
        for (int x = 0; x < photograph.width(); ++x) {
            const bool magenta = (photograph.pixel(x, y) & 0xFFFFFF) == 0xFF00FFu;
            const bool inside = x >= c.inkSeenAt.left && x < c.inkSeenAt.right && y >= c.inkSeenAt.top &&
                                y < c.inkSeenAt.bottom;
            (inside ? inked : elsewhere) += magenta;
        }
    EXPECT_EQ(inked, c.inkSeenAt.Width() * c.inkSeenAt.Height());
    EXPECT_EQ(elsewhere, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, CanvasPhotograph,
    ::testing::Values(
        PhotographCase{"SecondOfTwoOutputs", "", 2, "HEADLESS-2", {1024, 0, 2048, 768}, {100, 100, 140, 140}},
        PhotographCase{"ScaledOutput", "output HEADLESS-1 scale 2", 1, "", {0, 0, 512, 384}, {50, 50, 70, 70}}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace brivanta
