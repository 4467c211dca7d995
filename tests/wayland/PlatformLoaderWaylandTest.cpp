// SPDX-License-Identifier: GPL-3.0-or-later
// What the Wayland side gives the loader: the Wayland implementations where the compositor
// offers their protocols, nothing where it does not (the loader takes XWayland's then), with
// one log line each saying so.
#include "SwaySession.h"
#include "WestonSession.h"
#include "platform/Log.h"
#include "platform/wayland/PlatformLoaderWayland.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivanta {
namespace {

// The platform as the loader hands it over: the windows only (none here).
struct Loaded {
    PlatformServices Platform;
    std::vector<std::string> Lines;

    void UseWayland(const PlatformChoiceSettings& settings = {}) {
        const LogSink before = SetLogSink([this](std::string_view category, std::string_view text) {
            if (category == logcat::Platform)
                Lines.emplace_back(text);
        });
        UseWaylandImplementations(Platform, settings);
        SetLogSink(before);
    }

    int LinesWith(std::string_view words) const {
        int n = 0;
        for (const auto& line : Lines)
            n += line.find(words) != std::string::npos;
        return n;
    }
};

TEST(WaylandLoader, TakesTheLayerSurfaceAndTheVirtualPointerOfAWlrootsCompositor) {
    testing::SwaySession sway;
    ASSERT_TRUE(sway.Start()) << sway.Error();
    sway.UseInThisProcess();
    Loaded loaded;
    loaded.UseWayland({"wayland", "HEADLESS-1"});
    ASSERT_TRUE(loaded.Platform.Screen);
    EXPECT_TRUE(loaded.Platform.Injector);
    EXPECT_EQ(loaded.Platform.Screen->Bounds(), (ScreenArea{0, 0, 1024, 768}));
    EXPECT_EQ(loaded.Platform.ScreenChoice, nullptr);
    EXPECT_EQ(loaded.LinesWith("screen surface: a layer-shell surface"), 1);
    EXPECT_EQ(loaded.LinesWith("pointer: wlroots' virtual pointer"), 1);
}

TEST(WaylandLoader, LeavesToXWaylandWhatTheCompositorLacksAndSaysSoOnce) {
    testing::WestonSession weston;
    ASSERT_TRUE(weston.Start()) << weston.Error();
    weston.UseInThisProcess();
    Loaded loaded;
    loaded.UseWayland();
    EXPECT_FALSE(loaded.Platform.Screen);
    EXPECT_FALSE(loaded.Platform.Injector);
    EXPECT_EQ(loaded.LinesWith("XWayland"), 2);
    EXPECT_EQ(loaded.LinesWith("no layer shell (zwlr_layer_shell_v1)"), 1);
    EXPECT_EQ(loaded.LinesWith("no virtual pointer (zwlr_virtual_pointer_manager_v1)"), 1);
}

} // namespace
} // namespace brivanta
