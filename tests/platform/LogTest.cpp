// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace brivanta {
namespace {

// Swaps the process's log sink for one that stores each line as "category: text", then drives Log,
// LogDebug and LogRepeats and compares what was stored. The repeat tests mostly pass explicit time
// points counted from a fixed origin, so their windows run out without waiting. Sink and debug
// filter are shared by the whole process, so the teardown puts the former sink back and clears the
// filter; otherwise one test's state would leak into the next.
class LogLevels : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda holds this, so it must not stay installed after the fixture is gone. The sink
        // it replaces comes back as the return value.
        previousSink_ = SetLogSink([this](std::string_view category, std::string_view text) {
            lines_.push_back(std::string(category) + ": " + std::string(text));
        });
    }
    void TearDown() override {
        SetLogSink(std::move(previousSink_));
        SetDebugFilter({});
    }
    std::vector<std::string> lines_;

private:
    LogSink previousSink_;
};

TEST_F(LogLevels, DebugLinesStayOutUntilTheFilterLetsTheirCategoryThrough) {
    LogDebug(logcat::Shell, "quiet");
    Log(logcat::Shell, "said");
    EXPECT_EQ(lines_, (std::vector<std::string>{"brivanta.shell: said"}));

    SetDebugFilter([](std::string_view category) { return category == logcat::Capture; });
    LogDebug(logcat::Shell, "still quiet");
    LogDebug(logcat::Capture, "now heard");
    EXPECT_EQ(lines_.back(), "brivanta.capture: now heard");
    // "said" and "now heard" make two; a third line would mean that "still quiet" got through the
    // filter for the other category.
    EXPECT_EQ(lines_.size(), 2u);
}

using namespace std::chrono_literals;

class LogRepeatsTest : public LogLevels {
protected:
    const LogRepeats::Clock::time_point t0{};
};

TEST_F(LogRepeatsTest, AFloodWritesItsFirstLineAndThenHowManyMoreCame) {
    LogRepeats repeats(logcat::Shell, 2s);
    EXPECT_TRUE(repeats.Write("ignored", t0));
    // The last repeat comes at 9999 x 100 us = 999.9 ms, well inside the 2 s window. That is why
    // the count below speaks of 1 s although the window is twice as long.
    for (int i = 1; i < 10000; ++i)
        EXPECT_FALSE(repeats.Write("ignored", t0 + i * 100us)) << i;
    EXPECT_EQ(lines_, (std::vector<std::string>{"brivanta.shell: ignored"}));
    EXPECT_EQ(repeats.HeldBack(), 9999u);

    // The first line after the window tells the count, then starts the next window.
    EXPECT_TRUE(repeats.Write("ignored", t0 + 2s));
    EXPECT_EQ(lines_, (std::vector<std::string>{"brivanta.shell: ignored",
                                                "brivanta.shell: 9999 more like this in the last 1 s",
                                                "brivanta.shell: ignored"}));
    // The window restarted at t0 + 2s, so this line is held back; Flush then tells its count
    // without waiting for the window's end.
    EXPECT_FALSE(repeats.Write("ignored", t0 + 3s));
    repeats.Flush();
    EXPECT_EQ(lines_.back(), "brivanta.shell: 1 more like this in the last 1 s");
    repeats.Flush();
    EXPECT_EQ(lines_.size(), 4u) << "nothing more to tell";
    EXPECT_EQ(repeats.HeldBack(), 0u);
}

TEST_F(LogRepeatsTest, ABurstPassesWholeAndLinesFarApartAllPass) {
    LogRepeats repeats(logcat::Canvas, 1s, 3);
    for (int i = 0; i < 5; ++i)
        (void)repeats.Write("line " + std::to_string(i), t0 + i * 10ms);
    EXPECT_EQ(lines_, (std::vector<std::string>{"brivanta.canvas: line 0", "brivanta.canvas: line 1",
                                                "brivanta.canvas: line 2"}));
    lines_.clear();
    // Gaps of 5 s outlast the 1 s window, so each line passes. The first also brings out the old
    // count: 1 + 3 = 4 lines.
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(repeats.Write("apart", t0 + i * 5s));
    EXPECT_EQ(lines_.front(), "brivanta.canvas: 2 more like this in the last 1 s");
    EXPECT_EQ(lines_.size(), 4u);
}

TEST_F(LogRepeatsTest, AsksForOneFlushPerWindowAtItsEnd) {
    std::vector<std::chrono::milliseconds> asked;
    LogRepeats repeats(logcat::Shell, 2s, 1, [&](std::chrono::milliseconds d) { asked.push_back(d); });
    (void)repeats.Write("x", t0);
    EXPECT_TRUE(asked.empty()) << "nothing held back yet";
    (void)repeats.Write("x", t0 + 500ms);
    (void)repeats.Write("x", t0 + 600ms);
    // The delay runs from the first held-back line to the window's end, 2000 - 500 = 1500 ms. The
    // line at 600 ms asks for nothing more.
    EXPECT_EQ(asked, (std::vector<std::chrono::milliseconds>{1500ms}));
    // Flush tells the count but leaves the window open, so the line at 700 ms is held back and
    // needs a new request.
    repeats.Flush();
    (void)repeats.Write("x", t0 + 700ms);
    EXPECT_EQ(asked.size(), 2u) << "held back again after the flush";
}

TEST_F(LogRepeatsTest, DebugRepeatsAreNeitherWrittenNorCountedWhileTheFilterIsClosed) {
    LogRepeats repeats(logcat::Capture, 1s);
    EXPECT_FALSE(repeats.WriteDebug("quiet", t0));
    EXPECT_FALSE(repeats.WriteDebug("quiet", t0));
    EXPECT_EQ(repeats.HeldBack(), 0u);
    SetDebugFilter([](std::string_view) { return true; });
    // Written at the very time of the two quiet calls: had those opened a window, this line would
    // be held back.
    EXPECT_TRUE(repeats.WriteDebug("heard", t0));
    EXPECT_FALSE(repeats.WriteDebug("heard", t0));
    EXPECT_EQ(lines_, (std::vector<std::string>{"brivanta.capture: heard"}));
}

TEST_F(LogRepeatsTest, ThreadsShareOneCount) {
    // These writes take the real time, and an hour's window cannot end during the test: of 4 x
    // 2500 = 10000 lines one is written and 9999 are counted.
    LogRepeats repeats(logcat::Tracking, 1h);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2500; ++i)
                (void)repeats.Write("busy");
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(lines_.size(), 1u);
    EXPECT_EQ(repeats.HeldBack(), 9999u);
}

} // namespace
} // namespace brivanta
