// A desktop without a notification area: the main dialog offers the tray menu's commands,
// at start and when the panel goes away. Each test runs on an X server of its own, since the
// shared session has a tray host.
#include "AppHarness.h"
#include "PenRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

constexpr auto kStart = 20s;
const std::string kNoTray = "brivanta.shell: no notification area found";

/// Xvfb with openbox on a free display, made the process's DISPLAY while it lives.
class PrivateDisplay {
public:
    PrivateDisplay() {
        if (const char* d = std::getenv("DISPLAY"))
            previous_ = d;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        xvfb_ = SpawnProgram({"/bin/sh", "-c", "exec Xvfb -displayfd " + fd +
                                                   " -screen 0 1024x768x24 -nolisten tcp"});
        ::close(fds[1]);
        char buf[16] = {};
        const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
        ::close(fds[0]);
        if (n <= 0)
            return;
        display_ = ":" + std::string(buf, static_cast<std::size_t>(n));
        display_.erase(display_.find_last_not_of("\n") + 1);
        ::setenv("DISPLAY", display_.c_str(), 1);
        wm_ = SpawnProgram({"openbox", "--sm-disable"});
        std::this_thread::sleep_for(1s);
    }
    ~PrivateDisplay() {
        EndProgram(wm_);
        EndProgram(xvfb_);
        if (previous_.empty())
            ::unsetenv("DISPLAY");
        else
            ::setenv("DISPLAY", previous_.c_str(), 1);
    }
    bool Up() const { return !display_.empty(); }

private:
    std::string previous_, display_;
    int xvfb_ = -1, wm_ = -1;
};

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
