// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas freezes the whole screen: when the program that started it is killed outright
// (no command 1 comes any more), the canvas must not stay.
#include "AppHarness.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

const std::string kCanvasTitle = "Brivanta Screen Capture";

// Ended, or ended and not yet reaped by whoever took it over.
bool Ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field, state;
    if (!(stat >> field >> field >> state))
        return true;
    return state == "Z" || state == "X";
}

TEST(CanvasParentDisplay, EndsWhenTheProgramThatStartedItIsKilled) {
    BRIVANTA_REQUIRE_DISPLAY();
    Sandbox box;
    const std::string out = (box.Root() / "parent.out").string();
    const std::string err = (box.Root() / "parent.err").string();
    // The parent: starts the canvas as Brivanta does, as its child, and waits for it.
    int parent = SpawnProgram({"/bin/sh", "-c", "\"$0\" toolbar & echo $!; wait",
                               (box.ProgramDir() / "Snapsheet").string()},
                              -1, out, err);
    ASSERT_GT(parent, 0);
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i, std::this_thread::sleep_for(100ms))
        shown = !WindowsNamed(kCanvasTitle, true).empty();
    ASSERT_TRUE(shown) << "no canvas";
    int canvas = 0;
    std::ifstream(out) >> canvas;
    ASSERT_GT(canvas, 0);

    ::kill(parent, SIGKILL);
    int status = 0;
    ::waitpid(parent, &status, 0);
    parent = -1;
    bool ended = false;
    for (int i = 0; i < 30 && !ended; ++i, std::this_thread::sleep_for(100ms))
        ended = WindowsNamed(kCanvasTitle, false).empty() && Ended(canvas);
    EXPECT_TRUE(ended) << "the canvas runs on without its parent";
    std::ifstream log(err);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("the program that started the canvas has gone"), std::string::npos) << text;
    if (!ended)
        ::kill(canvas, SIGKILL);
}

} // namespace
} // namespace brivanta::testing
