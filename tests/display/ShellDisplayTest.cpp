// The program's start and exit on a real X server: single instance, "/q", the exit question,
// and the start without a settings file.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

constexpr auto kStart = 20s;
const std::string kRunning = "brivanta.shell: running";

std::string FirstLine(const std::string& text) {
    const auto cut = text.find("\\n");
    return cut == std::string::npos ? text : text.substr(0, cut);
}

// Starts the program and answers the start-up camera message (no camera is configured).
std::unique_ptr<AppProcess> StartRunning(const Sandbox& box) {
    auto app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
    const std::string noCamera = EnglishText("String Table", "Msg_Camera_NoFind");
    EXPECT_TRUE(app->WaitForLog("brivanta.ui: Error! | " + noCamera, kStart)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Error!", "Return"));
    EXPECT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log();
    return app;
}

class ShellDisplay : public ::testing::Test {
protected:
    void SetUp() override { BRIVANTA_REQUIRE_DISPLAY(); }
    const std::string caption = EnglishText("String Table", "Dialog_Caption");
    const std::string confirm =
        "brivanta.ui: Brivanta | " + FirstLine(EnglishText("String Table", "Msg_terminate"));
};

TEST_F(ShellDisplay, SecondStartShowsTheFirstInstanceAndEnds) {
    Sandbox box;
    auto first = StartRunning(box);
    ASSERT_FALSE(WindowsNamed(caption, false).empty()) << "the hidden main window exists";
    EXPECT_TRUE(WindowsNamed(caption, true).empty()) << "and is not shown";

    AppProcess second(box, {});
    EXPECT_EQ(second.WaitExit(kStart), 0);
    EXPECT_EQ(second.CountInLog(kRunning), 0);

    bool shown = false;
    for (int i = 0; i < 50 && !shown; ++i, std::this_thread::sleep_for(100ms))
        shown = !WindowsNamed(caption, true).empty();
    EXPECT_TRUE(shown) << "the first instance's window is shown";
    EXPECT_TRUE(first->Running());
}

class QuitSwitch : public ShellDisplay, public ::testing::WithParamInterface<const char*> {};

TEST_P(QuitSwitch, AsksTheRunningInstanceToExit) {
    Sandbox box;
    auto first = StartRunning(box);
    AppProcess quit(box, {GetParam()});
    EXPECT_EQ(quit.WaitExit(kStart), 0);
    ASSERT_TRUE(first->WaitForLog(confirm, kStart)) << first->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(first->WaitExit(kStart), 0);
}

TEST_P(QuitSwitch, WithoutARunningInstanceEndsAtOnceAndCreatesNothing) {
    Sandbox box;
    AppProcess quit(box, {GetParam()});
    EXPECT_EQ(quit.WaitExit(kStart), 0);
    EXPECT_TRUE(std::filesystem::is_empty(box.RuntimeDir())) << "no lock file";
    EXPECT_EQ(quit.CountInLog("brivanta.ui:"), 0) << quit.Log();
    EXPECT_EQ(quit.CountInLog(kRunning), 0);
}

INSTANTIATE_TEST_SUITE_P(Spellings, QuitSwitch, ::testing::Values("/q", "/Q"),
                         [](const auto& row) {
                             return std::string(row.param) == "/q" ? "Lower" : "Upper";
                         });

TEST_F(ShellDisplay, AnsweringNoToTheExitQuestionKeepsTheProgramRunning) {
    Sandbox box;
    auto first = StartRunning(box);
    {
        AppProcess quit(box, {"/q"});
        EXPECT_EQ(quit.WaitExit(kStart), 0);
    }
    ASSERT_TRUE(first->WaitForLog(confirm, kStart)) << first->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Escape"));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(first->Running());
    EXPECT_TRUE(WindowsNamed("Brivanta", true).empty()) << "the question is gone";

    // Still the single instance, and it still answers.
    AppProcess again(box, {"/q"});
    EXPECT_EQ(again.WaitExit(kStart), 0);
    ASSERT_TRUE(first->WaitForLog(confirm, kStart));
    EXPECT_EQ(first->CountInLog(confirm), 2);
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(first->WaitExit(kStart), 0);
}

TEST_F(ShellDisplay, WithoutSettingsFileTheCommonLibraryIsNotFound) {
    Sandbox box(/*withSettings=*/false);
    AppProcess app(box, {});
    ASSERT_TRUE(app.WaitForLog("brivanta.ui: Brivanta | Error : Common Library - Path!", kStart))
        << app.Log();
    EXPECT_TRUE(app.Running()) << "the message waits for the user";
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_TRUE(app.WaitExit(kStart).has_value());
    EXPECT_EQ(app.CountInLog("brivanta.ui:"), 1) << app.Log();
    EXPECT_EQ(app.CountInLog(kRunning), 0);
}

} // namespace
} // namespace brivanta::testing
