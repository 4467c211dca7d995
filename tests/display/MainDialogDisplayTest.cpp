// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog as a user meets it: shown by a second start after a passed check, and left
// through its OK button.
#include "AppHarness.h"
#include "PenRig.h"

#include <gtest/gtest.h>

#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

constexpr auto kStart = 20s;
const std::string kRunning = "brivanta.shell: running";

// Red pixels in the status line (y 238 to 256 of the dialog's 288 units, below the picture).
int RedInStatusLine(const WindowImage& image) {
    int red = 0;
    for (int y = image.height * 238 / 288; y < image.height * 256 / 288; ++y)
        for (int x = 0; x < image.width; ++x) {
            const auto px = image.At(x, y);
            red += (px[0] > 180 && px[1] < 90 && px[2] < 90) ? 1 : 0;
        }
    return red;
}

std::vector<std::string> WaitShown(const std::string& title) {
    std::vector<std::string> shown;
    for (int i = 0; i < 50 && shown.empty(); ++i, std::this_thread::sleep_for(100ms))
        shown = WindowsNamed(title, true);
    return shown;
}

TEST(MainDialogDisplay, AfterAPassedCheckItWarnsOfNothingAndItsOkAsksBeforeExiting) {
    BRIVANTA_REQUIRE_DISPLAY();
    const std::string caption = EnglishText("String Table", "Dialog Caption");
    std::string confirm = EnglishText("String Table", "Msg_terminate");
    confirm = "brivanta.ui: Brivanta | " + confirm.substr(0, confirm.find("\\n"));

    Sandbox box;
    AppProcess app(box, {});
    // No camera is configured: the start says so, the check then passes on no light at all.
    ASSERT_TRUE(app.WaitForLog("brivanta.ui: Error! | " + EnglishText("String Table", "Msg_Camera_NoFind"),
                               kStart)) << app.Log();
    ASSERT_TRUE(PressKeyIn("Error!", "Return"));
    ASSERT_TRUE(app.WaitForLog(kRunning, kStart)) << app.Log();
    {
        AppProcess second(box, {});
        EXPECT_EQ(second.WaitExit(kStart), 0);
    }
    const auto shown = WaitShown(caption);
    ASSERT_FALSE(shown.empty()) << "the second start shows the main dialog";
    std::this_thread::sleep_for(500ms);
    WindowImage image;
    for (const std::string& id : shown)
        if (WindowImage candidate = CaptureWindow(id); candidate.width > image.width)
            image = std::move(candidate);
    ASSERT_GT(image.width, 200) << "the window shown is the dialog, not a 1 x 1 helper window";
    EXPECT_EQ(RedInStatusLine(image), 0) << "no light warning after a passed check";

    // OK asks; No keeps the program and its dialog.
    ASSERT_TRUE(PressKeyIn(caption, "Return"));
    ASSERT_TRUE(app.WaitForLog(confirm, kStart)) << app.Log();
    std::this_thread::sleep_for(300ms);
    Xdotool("key --clearmodifiers Escape");
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(app.Running());
    EXPECT_EQ(app.CountInLog(confirm), 1);

    // Yes ends it.
    ASSERT_TRUE(PressKeyIn(caption, "Return"));
    ASSERT_TRUE(app.WaitForLog(confirm, kStart));
    std::this_thread::sleep_for(300ms);
    Xdotool("key --clearmodifiers Return");
    EXPECT_EQ(app.WaitExit(kStart), 0) << app.Log();
}

} // namespace
} // namespace brivanta::testing
