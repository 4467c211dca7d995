// SPDX-License-Identifier: GPL-3.0-or-later
// The compositor's outputs as the program's monitors, on a real sway: names, places in the
// compositor's space and scales, and the loader's pieces all on the output the setting names.
#include "SwaySession.h"
#include "platform/Log.h"
#include "platform/wayland/MonitorListWayland.h"
#include "platform/wayland/PlatformLoaderWayland.h"

#include <gtest/gtest.h>

#include <thread>

namespace brivanta {
namespace {

using testing::SwaySession;

MonitorInfo Output(std::string name, ScreenArea area, double scale) {
    MonitorInfo m;
    m.Name = std::move(name);
    m.Area = area;
    m.PixelScale = scale;
    return m;
}

TEST(MonitorListOnSway, ListsTheOutputsInTheCompositorsSpaceWithTheirScales) {
    // HEADLESS-2 has 1024 x 768 pixels at scale 2: 512 x 384 units right of HEADLESS-1.
    SwaySession sway("output HEADLESS-2 scale 2", 2);
    ASSERT_TRUE(sway.Start()) << sway.Error();
    sway.UseInThisProcess();
    std::string why;
    auto list = MonitorListWayland::Open(&why);
    ASSERT_TRUE(list) << why;
    const std::vector<MonitorInfo> expected{Output("HEADLESS-1", {0, 0, 1024, 768}, 1.0),
                                            Output("HEADLESS-2", {1024, 0, 1536, 384}, 2.0)};
    EXPECT_EQ(list->Monitors(), expected);

    // An output that comes later is in the next list.
    ASSERT_FALSE(sway.SwayMsg({"create_output"}).empty());
    std::vector<MonitorInfo> now;
    for (int i = 0; i < 40 && now.size() < 3; ++i) {
        now = list->Monitors();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(now.size(), 3u) << sway.SwayMsg({"-t", "get_outputs"});
    EXPECT_EQ(now[2].Name, "HEADLESS-3");
    EXPECT_FALSE(now[2].Area.Empty());
}

struct Choice {
    const char* name;
    const char* setting;
    const char* output; // what the surface, the pen tip and the monitor all take
    ScreenArea area;
};

class LoaderOnTwoOutputs : public ::testing::TestWithParam<Choice> {};

// The surface, the pointer and the current monitor (the calibration's screen) take one output.
TEST_P(LoaderOnTwoOutputs, PutsEveryPieceOnTheSameOutput) {
    const Choice& c = GetParam();
    SwaySession sway({}, 2);
    ASSERT_TRUE(sway.Start()) << sway.Error();
    sway.UseInThisProcess();
    PlatformServices p;
    std::vector<std::string> lines;
    const LogSink before = SetLogSink([&](std::string_view category, std::string_view text) {
        if (category == logcat::Platform)
            lines.emplace_back(text);
    });
    UseWaylandImplementations(p, {"wayland", c.setting});
    ASSERT_TRUE(p.Monitors && p.Screen && p.PenTip && p.Injector);
    EXPECT_TRUE(SelectMonitor(p.Monitors.get(), *p.Monitor, c.setting));
    SetLogSink(before);
    const std::optional<MonitorInfo> chosen = p.Monitor->Get();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->Name, c.output);
    EXPECT_EQ(chosen->Area, c.area);
    bool logged = false;
    for (const auto& line : lines)
        logged = logged || line.find(std::string("layer surface on the output ") + c.output) == 0;
    EXPECT_TRUE(logged);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LoaderOnTwoOutputs,
    ::testing::Values(Choice{"Named", "HEADLESS-2", "HEADLESS-2", {1024, 0, 2048, 768}},
                      Choice{"Empty", "", "HEADLESS-1", {0, 0, 1024, 768}},
                      Choice{"Unknown", "DP-7", "HEADLESS-1", {0, 0, 1024, 768}}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace brivanta
