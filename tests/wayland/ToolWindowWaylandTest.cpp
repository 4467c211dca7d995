// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar's kind of window on XWayland under a real sway, next to a native Wayland
// window: where grim sees it, who has the keyboard focus, where presses go, and what its
// dialogs do.
#include "SwaySession.h"
#include "platform/wayland/InputInjectorVirtualPointer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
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

int PixelsOf(const QImage& shot, int left, int top, int width, int height, QRgb colour) {
    int n = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            n += (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

class ToolWindowOnSway : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sway.Start()) << sway.Error();
        sway.UseInThisProcess();
        xDisplay = sway.XDisplay();
        ASSERT_FALSE(xDisplay.empty()) << sway.Log();
        demoLog = sway.RuntimeDir() + "/eventdemo.log";
        demo = sway.Spawn({"stdbuf", "-oL", "weston-eventdemo", "--log-button", "--log-key"}, demoLog);
        ASSERT_TRUE(testing::WaitUntil([&] { return testing::FindSwayWindow(sway, demo).Found; }))
            << sway.SwayMsg({"-t", "get_tree"});
        ASSERT_TRUE(testing::WaitUntil([&] { return testing::SwayFocused(sway, demo); }));
    }

    // The tool window at 200 x 60 + 100 + 100, once it says it is shown.
    void StartProbe(bool withDialog) {
        probeLog = sway.RuntimeDir() + "/probe.log";
        std::vector<std::string> argv{"dbus-run-session", "--", TOOL_WINDOW_PROBE, "200x60+100+100"};
        if (withDialog)
            argv.emplace_back("dialog");
        probe = sway.Spawn(argv, probeLog, {"DISPLAY=" + xDisplay, "QT_QPA_PLATFORM=xcb"});
        ASSERT_GT(probe, 0);
        ASSERT_TRUE(testing::WaitUntil([&] { return Said("shown"); })) << ReadAll(probeLog);
    }

    // Whether a key typed now reaches the native window: it has the keyboard focus.
    bool NativeWindowTypes() {
        const auto lines = [this] { return Count(ReadAll(demoLog), "key"); };
        const int before = lines();
        return sway.Type("k") && testing::WaitUntil([&] { return lines() > before; }, std::chrono::seconds(2));
    }

    bool Said(const std::string& what) { return ReadAll(probeLog).find(what) != std::string::npos; }

    QImage Shot(const std::string& name) {
        const std::string path = sway.RuntimeDir() + "/" + name + ".png";
        if (!sway.Grim(path))
            return {};
        return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    }

    void ClickAt(int x, int y) {
        std::string why;
        if (!pointer)
            pointer = InputInjectorVirtualPointer::Open({}, &why);
        ASSERT_TRUE(pointer) << why;
        MouseInput click;
        click.dx = NormaliseCoordinate(x, 1024);
        click.dy = NormaliseCoordinate(y, 768);
        click.dwFlags = mouse_flags::Move | mouse_flags::Absolute;
        ASSERT_TRUE(pointer->SendInput(click));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        click.dwFlags = mouse_flags::LeftDown;
        ASSERT_TRUE(pointer->SendInput(click));
        click.dwFlags = mouse_flags::LeftUp;
        ASSERT_TRUE(pointer->SendInput(click));
    }

    SwaySession sway;
    std::string xDisplay;
    std::string demoLog;
    int demo = -1;
    std::string probeLog;
    int probe = -1;
    std::unique_ptr<InputInjectorVirtualPointer> pointer;
};

// Over a native window in full screen (a slide show), where sway hides its own floating
// windows: the tool window lies where it asked to, above it, and neither its showing nor a
// press on it takes the keyboard from the native window.
TEST_F(ToolWindowOnSway, StaysAboveAFullScreenNativeWindowAndOutOfTheFocus) {
    ASSERT_FALSE(sway.SwayMsg({"[pid=" + std::to_string(demo) + "]", "fullscreen", "enable"}).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StartProbe(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const QImage shown = Shot("shown");
    ASSERT_FALSE(shown.isNull());
    EXPECT_GE(PixelsOf(shown, 100, 100, 200, 60, qRgb(255, 0, 0)), 200 * 60 * 9 / 10);
    EXPECT_EQ(PixelsOf(shown, 0, 0, 100, 768, qRgb(255, 0, 0)), 0);
    EXPECT_TRUE(testing::SwayFocused(sway, demo)) << sway.SwayMsg({"-t", "get_tree"});
    EXPECT_TRUE(NativeWindowTypes()) << ReadAll(demoLog);

    ClickAt(200, 130);
    EXPECT_TRUE(testing::WaitUntil([&] { return Said("clicked"); })) << ReadAll(probeLog);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(testing::SwayFocused(sway, demo)) << sway.SwayMsg({"-t", "get_tree"});
    EXPECT_TRUE(NativeWindowTypes()) << ReadAll(demoLog);
    // The press was the tool window's, not the window's beneath.
    EXPECT_EQ(ReadAll(demoLog).find("button"), std::string::npos) << ReadAll(demoLog);
    // Still above after the press.
    EXPECT_GE(PixelsOf(Shot("pressed"), 100, 100, 200, 60, qRgb(255, 0, 0)), 200 * 60 * 9 / 10);
}

// A dialog of the tool window is the compositor's: shown in the middle of the output with
// the keyboard, which goes back to the native window once the dialog closes.
TEST_F(ToolWindowOnSway, ItsDialogTakesTheFocusAndGivesItBack) {
    StartProbe(true);
    ClickAt(200, 130);
    ASSERT_TRUE(testing::WaitUntil([&] { return Said("dialog shown"); })) << ReadAll(probeLog);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const QImage open = Shot("dialog");
    ASSERT_FALSE(open.isNull());
    EXPECT_GE(PixelsOf(open, 412, 334, 200, 100, qRgb(0, 0, 255)), 200 * 100 * 9 / 10);
    EXPECT_FALSE(testing::SwayFocused(sway, demo));
    EXPECT_FALSE(NativeWindowTypes()) << ReadAll(demoLog);
    ASSERT_TRUE(testing::WaitUntil([&] { return Said("dialog closed"); })) << ReadAll(probeLog);
    EXPECT_TRUE(testing::WaitUntil([&] { return testing::SwayFocused(sway, demo); })) << sway.SwayMsg({"-t", "get_tree"});
    EXPECT_TRUE(NativeWindowTypes()) << ReadAll(demoLog);
    // The tool window is still there, above.
    EXPECT_GE(PixelsOf(Shot("closed"), 100, 100, 200, 60, qRgb(255, 0, 0)), 200 * 60 * 9 / 10);
}

} // namespace
} // namespace brivanta
