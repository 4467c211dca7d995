// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProgramLauncher.h"
#include "platform/Log.h"
#include "platform/ShellWords.h"

#include "../support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brivanta {
namespace {

using ::testing::ElementsAre;

TEST(ShellWordsTest, SplitsByTheShellsQuotingWithoutExpandingAnything) {
    EXPECT_THAT(*SplitShellWords("onboard --layout=Compact"), ElementsAre("onboard", "--layout=Compact"));
    EXPECT_THAT(*SplitShellWords("'/opt/my keys/kb' \"a b\" c\\ d"), ElementsAre("/opt/my keys/kb", "a b", "c d"));
    EXPECT_THAT(*SplitShellWords("kb $HOME `id` ;reboot"), ElementsAre("kb", "$HOME", "`id`", ";reboot"));
    // No words at all and an unclosed quote both give no result instead of an empty or partial
    // list.
    EXPECT_FALSE(SplitShellWords(""));
    EXPECT_FALSE(SplitShellWords("   "));
    EXPECT_FALSE(SplitShellWords("kb 'unclosed"));
}

TEST(ProgramLauncherTest, FindsProgramsOnThePathOnly) {
    EXPECT_TRUE(FindOnPath("sh"));
    EXPECT_FALSE(FindOnPath("no-such-program-brivanta"));
    EXPECT_FALSE(FindOnPath("/bin/sh")); // a path is not a name to look up
    EXPECT_FALSE(FindOnPath(""));
}

TEST(ProgramLauncherTest, StartsWithoutAShellAndWithoutOurFiles) {
    ProgramLauncherPosix launcher;
    EXPECT_FALSE(launcher.Start({"no-such-program-brivanta"}));
    EXPECT_FALSE(launcher.Start({}));

    // A descriptor of ours without close-on-exec stays ours: the child has only 0, 1 and 2.
    const int fd = ::open("/dev/null", O_RDONLY);
    // The check needs a number above the three standard descriptors, which the child has anyway.
    ASSERT_GE(fd, 3);
    const std::string check = "test ! -e /proc/self/fd/" + std::to_string(fd);
    const auto pid = launcher.Start({"sh", "-c", check + " && exit 0 || exit 7"});
    ASSERT_TRUE(pid);
    // Polls for about two seconds at most, so a child that hangs fails the test instead of
    // blocking it.
    for (int i = 0; i < 200 && launcher.Running(*pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(launcher.Running(*pid));
    ::close(fd);

    // Words stay words: no shell sees them.
    const auto literal = launcher.Start({"true", "; touch /tmp/brivanta-launcher-shell"});
    // `true` ignores its arguments; the file could appear only if something read the second word
    // as a command.
    ASSERT_TRUE(literal);
    for (int i = 0; i < 200 && launcher.Running(*literal); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(::access("/tmp/brivanta-launcher-shell", F_OK) == 0);
}

TEST(ProgramLauncherTest, EndsWhatItStarted) {
    ProgramLauncherPosix launcher;
    const auto pid = launcher.Start({"sleep", "30"});
    ASSERT_TRUE(pid);
    EXPECT_TRUE(launcher.Running(*pid));
    launcher.End(*pid);
    // Asked without a wait, so End() may return only once the process no longer counts as running.
    EXPECT_FALSE(launcher.Running(*pid));
    EXPECT_FALSE(launcher.Running(1)); // not ours
}

bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// Another package's program (the on-screen keyboard) writes its warnings into our log as
// debug lines, each under its name, and nothing into our own standard error.
TEST(ProgramLauncherTest, AProgramsOutputBecomesDebugLinesOfTheLog) {
    test::LogCapture log;
    const DebugFilter filter = SetDebugFilter([](std::string_view) { return true; });
    char errPath[] = "/tmp/brivanta-launcher-err-XXXXXX";
    const int errFile = ::mkstemp(errPath);
    ASSERT_GE(errFile, 0);
    const int ourErr = ::dup(2);
    ::dup2(errFile, 2);
    {
        ProgramLauncherPosix launcher;
        const auto pid = launcher.Start(
            {"sh", "-c", "echo one; echo two >&2; printf 'three\\r\\nfour'"}, ChildOutput::Log);
        EXPECT_TRUE(pid);
        EXPECT_TRUE(WaitUntil([&] { return log.Lines().size() >= 4; }));
    }
    ::dup2(ourErr, 2);
    ::close(ourErr);
    ::close(errFile);
    SetDebugFilter(filter);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"sh: one", "sh: two", "sh: three", "sh: four"}));
    std::ifstream err(errPath);
    std::stringstream text;
    text << err.rdbuf();
    EXPECT_EQ(text.str(), "") << "the program wrote to our standard error";
    std::remove(errPath);
}

// With debug lines off the output is still read: a program that writes much never waits on
// a full pipe.
TEST(ProgramLauncherTest, AProgramThatWritesMuchEndsWhileDebugLinesAreOff) {
    test::LogCapture log;
    ProgramLauncherPosix launcher;
    const auto pid = launcher.Start({"sh", "-c", "yes warning | head -c 1000000"}, ChildOutput::Log);
    ASSERT_TRUE(pid);
    EXPECT_TRUE(WaitUntil([&] { return !launcher.Running(*pid); })) << "blocked on its output";
    EXPECT_TRUE(log.Lines().empty());
}

} // namespace
} // namespace brivanta
