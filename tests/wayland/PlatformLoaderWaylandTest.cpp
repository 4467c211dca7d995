// What the loader puts in place on a Wayland compositor: the Wayland implementations where
// the compositor offers their protocols, the X11 ones (here test doubles) where it does not,
// with one log line each saying so.
#include "SwaySession.h"
#include "WestonSession.h"
#include "platform/Log.h"
#include "platform/fake/MemoryScreenSurface.h"
#include "platform/fake/RecordingInputInjector.h"
#include "platform/wayland/PlatformLoaderWayland.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivanta {
namespace {

// The X11 side as the loader finds it: doubles that the test recognises afterwards.
struct Loaded {
    PlatformServices Platform;
    ScreenSurface* X11Screen = nullptr;
    InputInjector* X11Injector = nullptr;
    std::vector<std::string> Lines;

    Loaded() {
        auto screen = std::make_unique<MemoryScreenSurface>(1024, 768);
        X11Screen = screen.get();
        Platform.Screen = std::move(screen);
        auto injector = std::make_unique<RecordingInputInjector>(1024, 768);
        X11Injector = injector.get();
        Platform.Injector = std::move(injector);
    }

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
    EXPECT_NE(loaded.Platform.Screen.get(), loaded.X11Screen);
    EXPECT_NE(loaded.Platform.Injector.get(), loaded.X11Injector);
    ASSERT_TRUE(loaded.Platform.Screen);
    EXPECT_EQ(loaded.Platform.Screen->Bounds(), (ScreenArea{0, 0, 1024, 768}));
    EXPECT_EQ(loaded.Platform.ScreenChoice, nullptr);
    EXPECT_EQ(loaded.LinesWith("screen surface: a layer-shell surface"), 1);
    EXPECT_EQ(loaded.LinesWith("pointer: wlroots' virtual pointer"), 1);
}

TEST(WaylandLoader, KeepsTheX11OnesWhereTheCompositorLacksTheProtocolsAndSaysSoOnce) {
    testing::WestonSession weston;
    ASSERT_TRUE(weston.Start()) << weston.Error();
    weston.UseInThisProcess();
    Loaded loaded;
    loaded.UseWayland();
    EXPECT_EQ(loaded.Platform.Screen.get(), loaded.X11Screen);
    EXPECT_EQ(loaded.Platform.Injector.get(), loaded.X11Injector);
    EXPECT_EQ(loaded.LinesWith("XWayland"), 2);
    EXPECT_EQ(loaded.LinesWith("no layer shell (zwlr_layer_shell_v1)"), 1);
    EXPECT_EQ(loaded.LinesWith("no virtual pointer (zwlr_virtual_pointer_manager_v1)"), 1);
}

} // namespace
} // namespace brivanta
