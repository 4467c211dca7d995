/*
 * Checks which lines reach the log sink: the fixture swaps in a sink that records them as
 * "category: text", and puts the previous one back afterwards because sink and filter outlive a
 * single test.
 */
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivanta {
namespace {

class LogLevels : public ::testing::Test {
protected:
    void SetUp() override {
        previousSink_ = SetLogSink([this](std::string_view category, std::string_view text) {
            lines_.push_back(std::string(category) + ": " + std::string(text));
        });
    }
    void TearDown() override {
        // The recording sink holds `this`, so it has to be replaced before the fixture is
        // destroyed.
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
    EXPECT_EQ(lines_.size(), 2u);
}

} // namespace
} // namespace brivanta
