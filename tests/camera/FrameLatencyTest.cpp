// SPDX-License-Identifier: GPL-3.0-or-later
// Frame latency tracing: the summaries' statistics, and that the mouse handler takes one
// sample per traced frame, at its first injector call, and none while tracing is off.
#include "../tracking/TrackingFixtures.h"
#include "annotation/ToolbarModel.h"
#include "platform/CameraSource.h"
#include "platform/Log.h"
#include "platform/fake/RecordingInputInjector.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"
#include "tracking/MouseEmulator.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brivanta {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class LatencyLogLines : public ::testing::Test {
protected:
    LatencyLogLines() {
        previousSink = SetLogSink([this](std::string_view category, std::string_view text) {
            if (category == logcat::Tracking)
                lines.emplace_back(text);
        });
    }
    ~LatencyLogLines() override {
        SetLogSink(previousSink);
        SetLatencyTrace(traceBefore);
    }

    LogSink previousSink;
    bool traceBefore = LatencyTraceOn();
    std::vector<std::string> lines;
};

TEST_F(LatencyLogLines, SummariesGiveNearestRankStatisticsPerWindowAndForTheWholeRun) {
    static_assert(FrameLatencyLog::kWindow == 300);
    std::vector<std::chrono::nanoseconds> first(300);
    std::iota(first.begin(), first.end(), 1us); // 1 .. 300 us
    std::vector<std::chrono::nanoseconds> second(300);
    std::iota(second.begin(), second.end(), 1001us); // 1001 .. 1300 us
    std::mt19937 shuffle(7);
    std::shuffle(first.begin(), first.end(), shuffle);
    std::shuffle(second.begin(), second.end(), shuffle);
    {
        FrameLatencyLog log;
        for (const auto sample : first)
            log.Add(sample);
        for (const auto sample : second)
            log.Add(sample);
        log.Add(-5us); // clocks of different threads: counts as no time at all
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "frame latency to the injector, last 300 frames: count 300, median "
                         "150 us, p99 297 us, max 300 us",
                         "frame latency to the injector, last 300 frames: count 300, median "
                         "1150 us, p99 1297 us, max 1300 us",
                         "frame latency to the injector, whole run: count 601, median 300 us, "
                         "p99 1294 us, max 1300 us"}));
}

// One mouse emulator on a ring that the test fills with stamped frames.
class TracedMouse : public LatencyLogLines {
protected:
    TracedMouse() {
        testing::BuildAxisTable(calibration, 1024, 768);
        settings.MouseSensitivity = 400;
        settings.MouseDownMoveSpeed = 10;
        flags.MouseActive = true;
        toolbar.SetVisible(true);
    }

    // A frame with the light at camera (x, y), or a dark one, that reached the frame sink at
    // `arrival`; returns what the handler returned.
    std::int32_t Frame(std::optional<std::pair<int, int>> light, Clock::time_point arrival) {
        testing::TestFrame frame;
        if (light)
            frame.Spot(light->first, light->second);
        camera.grabber.BufferCB(0.0, frame.Data(), frame.Length(), arrival);
        return emu->MouseFrame();
    }
    std::string WholeRun() {
        emu.reset();
        for (const auto& line : lines)
            if (line.find("whole run") != std::string::npos)
                return line;
        return {};
    }

    testing::TestCamera camera;
    ActiveCalibration calibration;
    SettingsStore settings;
    ToolbarModel toolbar;
    ModeFlags flags;
    FrameHandlerState state;
    RecordingInputInjector injector{1024, 768};
    std::optional<MouseEmulator> emu{
        std::in_place, camera.grabber, calibration, settings, toolbar, flags, state, injector,
        MouseHooks{},  [](std::chrono::milliseconds) {}};
};

TEST_F(TracedMouse, EachTracedFrameCountsOnceFromItsArrivalToItsFirstInjectorCall) {
    SetLatencyTrace(true);
    flags.MouseRestart = true;
    injector.SetCursor({0, 0});
    const auto early = Clock::now() - 3ms;
    ASSERT_EQ(Frame(std::pair{300, 240}, early), 1); // glide and press: many calls, one sample
    ASSERT_GT(injector.Events().size(), 3u);
    ASSERT_EQ(Frame(std::pair{340, 260}, early), 1);               // drag
    ASSERT_EQ(Frame(std::nullopt, early), 0);                      // release
    ASSERT_EQ(Frame(std::nullopt, early), 0);                      // nothing to send: no sample
    ASSERT_EQ(Frame(std::pair{200, 200}, Clock::time_point{}), 1); // untraced frame
    const std::string line = WholeRun();
    ASSERT_NE(line.find("count 3,"), std::string::npos) << line;
    // Every sample is at least the 3 ms the frames waited before the handler saw them.
    const auto median = std::stoi(line.substr(line.find("median ") + 7));
    EXPECT_GE(median, 3000) << line;
}

TEST_F(TracedMouse, NothingIsTakenWhileTracingIsOff) {
    SetLatencyTrace(false);
    ASSERT_EQ(Frame(std::pair{300, 240}, Clock::now()), 1);
    ASSERT_EQ(Frame(std::nullopt, Clock::now()), 0);
    EXPECT_FALSE(injector.Events().empty());
    EXPECT_EQ(WholeRun(), "");
    EXPECT_TRUE(lines.empty());
}

} // namespace
} // namespace brivanta
