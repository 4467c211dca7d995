// SPDX-License-Identifier: GPL-3.0-or-later
// A desktop without a notification area: the main dialog offers the tray menu's commands,
// at start and when the panel goes away. Each test runs on an X server of its own, since the
// shared session has a tray host.
#include "AppHarness.h"
#include "PenRig.h"

#include <gtest/gtest.h>

#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

constexpr auto kStart = 20s;
const std::string kNoTray = "brivanta.shell: no notification area found";

int WidestShown(const std::string& title) {
    int widest = 0;
    for (int i = 0; i < 50 && widest < 200; ++i, std::this_thread::sleep_for(100ms))
        for (const std::string& id : WindowsNamed(title, true))
            widest = std::max(widest, CaptureWindow(id).width);
    return widest;
}

std::unique_ptr<AppProcess> StartWithoutCamera(const Sandbox& box) {
    auto app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
    EXPECT_TRUE(app->WaitForLog("brivanta.ui: Error! | " + EnglishText("String Table", "Msg_Camera_NoFind"),
                                kStart)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Error!", "Return"));
    EXPECT_TRUE(app->WaitForLog("brivanta.shell: running", kStart)) << app->Log();
    return app;
}

class NoTrayDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        ASSERT_TRUE(display.Up()) << "a private X server for this test";
    }
    PrivateDisplay display;
    const std::string caption = EnglishText("String Table", "Dialog Caption");
};

TEST_F(NoTrayDisplay, AtStartTheMainDialogOffersTheMenuAndSaysWhy) {
    Sandbox box;
    auto app = StartWithoutCamera(box);
    ASSERT_TRUE(app->WaitForLog(kNoTray, 5s)) << app->Log();
    EXPECT_GT(WidestShown(caption), 200) << "the main dialog is shown";
}

TEST_F(NoTrayDisplay, WhenThePanelGoesAwayTheMainDialogComes) {
    Sandbox box;
    std::unique_ptr<AppProcess> app;
    {
        TrayHost tray;
        app = StartWithoutCamera(box);
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(app->CountInLog(kNoTray), 0) << app->Log();
        EXPECT_TRUE(WindowsNamed(caption, true).empty()) << "hidden while the tray is there";
    }
    ASSERT_TRUE(app->WaitForLog(kNoTray, 6s)) << app->Log();
    EXPECT_GT(WidestShown(caption), 200);
}

} // namespace
} // namespace brivanta::testing
