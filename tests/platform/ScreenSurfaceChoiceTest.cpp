// SPDX-License-Identifier: GPL-3.0-or-later
// The choice between the root window and the overlay, and the surface that follows it.
#include "platform/ScreenSurfaceChoice.h"
#include "platform/fake/MemoryOverlaySurface.h"
#include "platform/fake/MemoryScreenSurface.h"
#include "platform/qt/ScreenSurfaceSwitch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace brivanta {
namespace {

using enum ScreenSurfaceKind;
using Pref = ScreenSurfacePreference;

// Checks how the setting, a running compositing manager and the chance of an overlay decide where
// drawing goes, and how ScreenSurfaceSwitch acts on that while the program runs. The setting's
// text becomes a preference, the facts become a decision with a reason, and the switch passes
// drawing to the chosen surface, making an overlay through a factory only when one is needed.
// Callers first give it a presence to follow, then the preference; later changes of either make it
// decide again.
TEST(ScreenSurfacePreference, ParsesTheThreeWordsWithoutRegardToCaseAndBlanks) {
    EXPECT_EQ(ParseScreenSurfacePreference(""), Pref::Auto);
    EXPECT_EQ(ParseScreenSurfacePreference("auto"), Pref::Auto);
    EXPECT_EQ(ParseScreenSurfacePreference(" Root "), Pref::Root);
    EXPECT_EQ(ParseScreenSurfacePreference("OVERLAY\t"), Pref::Overlay);
    EXPECT_EQ(ParseScreenSurfacePreference("1"), std::nullopt);
    EXPECT_EQ(ParseScreenSurfacePreference("rootwindow"), std::nullopt);
}

// The facts are the preference, whether a compositing manager runs, and why an overlay is
// impossible. reasonHas need only occur somewhere in the reason.
struct ChoiceCase {
    const char* name;
    ScreenSurfaceFacts facts;
    ScreenSurfaceKind kind;
    const char* reasonHas;
};

class ScreenSurfaceChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ScreenSurfaceChoice, FollowsTheSelectionOwnerUnlessTheSettingForcesOne) {
    const ChoiceCase& c = GetParam();
    const ScreenSurfaceDecision d = ChooseScreenSurface(c.facts);
    EXPECT_EQ(d.Kind, c.kind);
    EXPECT_NE(d.Reason.find(c.reasonHas), std::string::npos) << d.Reason;
}

const std::string kNoVisual = "the X server offers no 32-bit visual with an alpha channel";

// An overlay that cannot be made beats even the setting that forces it, and the root window is
// used. A forced overlay without a compositing manager stays an overlay, though the reason
// mentions that none runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenSurfaceChoice,
    ::testing::Values(
        ChoiceCase{"AutoWithoutCompositor", {Pref::Auto, false, ""}, Root, "no compositing manager"},
        ChoiceCase{"AutoWithCompositor", {Pref::Auto, true, ""}, Overlay, "a compositing manager runs"},
        ChoiceCase{"AutoWithCompositorButNoOverlay", {Pref::Auto, true, kNoVisual}, Root, "32-bit visual"},
        ChoiceCase{"RootForcedUnderCompositor", {Pref::Root, true, ""}, Root, "\"Screen Surface\""},
        ChoiceCase{"OverlayForcedWithoutCompositor", {Pref::Overlay, false, ""}, Overlay, "no compositing manager"},
        ChoiceCase{"OverlayForcedUnderCompositor", {Pref::Overlay, true, ""}, Overlay, "\"Screen Surface\""},
        ChoiceCase{"OverlayForcedButImpossible", {Pref::Overlay, true, kNoVisual}, Root, "32-bit visual"}),
    [](const auto& row) { return std::string(row.param.name); });

// A presence watch driven by the test.
class FakePresence final : public CompositorPresence {
public:
    // The answer is fixed at the start; the tests announce later changes through
    // SetCompositorRunning on the switch.
    explicit FakePresence(bool running) : running_(running) {}
    bool Running() const override { return running_; }

private:
    bool running_;
};

// Two memory screens stand for the root window and the overlay; the overlay's factory counts
// its calls and can refuse.
struct SwitchRig {
    // Both callbacks hold this, so a rig has to stay where it was made and must not be copied or
    // moved.
    explicit SwitchRig(bool overlayPossible = true) {
        auto root = std::make_unique<MemoryScreenSurface>(64, 48, QColor(0, 0, 0));
        // The switch owns the screens and the rig only watches them. overlayScreen names the
        // overlay made last and must not be used once the switch has let go of it.
        rootScreen = root.get();
        screen = std::make_unique<ScreenSurfaceSwitch>(
            std::move(root),
            [this, overlayPossible](std::string* whyNot) -> std::unique_ptr<ScreenSurface> {
                ++overlaysMade;
                if (!overlayPossible) {
                    *whyNot = "no overlay here";
                    return nullptr;
                }
                auto overlay = std::make_unique<MemoryScreenSurface>(64, 48, QColor(0, 0, 0));
                overlayScreen = overlay.get();
                return overlay;
            },
            [this](const ScreenSurfaceDecision& d) { reports.push_back(d); });
    }
    // Adds one entry to DrawnAreas of whichever screen is current, which is how the tests see
    // where drawing went.
    void Mark() {
        (void)screen->Draw({1, 1, 3, 3}, [](QPainter& p) { p.fillRect(1, 1, 2, 2, Qt::white); });
    }

    MemoryScreenSurface* rootScreen = nullptr;
    MemoryScreenSurface* overlayScreen = nullptr;
    int overlaysMade = 0;
    std::vector<ScreenSurfaceDecision> reports;
    // Declared last and so destroyed first, while the counters and reports that its callbacks
    // write to still exist.
    std::unique_ptr<ScreenSurfaceSwitch> screen;
};

TEST(ScreenSurfaceSwitch, DrawsWhereTheChoiceSaysAndSwitchesWithTheCompositor) {
    SwitchRig rig;
    rig.screen->Follow(std::make_unique<FakePresence>(false));
    EXPECT_TRUE(rig.reports.empty()) << "nothing is decided before the setting is known";
    rig.screen->SetPreference("auto");
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].Kind, Root);
    rig.Mark();
    EXPECT_EQ(rig.rootScreen->DrawnAreas().size(), 1u);
    // The factory has not been called: no overlay is made while the root window serves.
    EXPECT_EQ(rig.overlaysMade, 0);

    rig.screen->SetCompositorRunning(true);
    EXPECT_EQ(rig.screen->Current(), Overlay);
    ASSERT_NE(rig.overlayScreen, nullptr);
    rig.Mark();
    rig.screen->RepaintAll();
    // The drawing made on the root window is not repeated here: the overlay has only the piece
    // drawn after the switch.
    EXPECT_EQ(rig.overlayScreen->DrawnAreas().size(), 1u);
    EXPECT_EQ(rig.overlayScreen->Repaints(), 1);
    EXPECT_EQ(rig.rootScreen->DrawnAreas().size(), 1u) << "the root window is left alone";

    rig.screen->SetCompositorRunning(false);
    EXPECT_EQ(rig.screen->Current(), Root);
    rig.Mark();
    EXPECT_EQ(rig.rootScreen->DrawnAreas().size(), 2u);
    // One report for each change: root, overlay, root. Drawing and repainting in between add none.
    ASSERT_EQ(rig.reports.size(), 3u);
    EXPECT_EQ(rig.reports[2].Reason, "no compositing manager runs");

    // Once more: a new overlay, the old one and its drawing are gone.
    rig.screen->SetCompositorRunning(true);
    EXPECT_EQ(rig.overlaysMade, 2);
    EXPECT_TRUE(rig.overlayScreen->DrawnAreas().empty());
}

TEST(ScreenSurfaceSwitch, TheSettingForcesASurfaceAndAnUnknownValueMeansAuto) {
    SwitchRig rig;
    rig.screen->Follow(std::make_unique<FakePresence>(true));
    rig.screen->SetPreference("root");
    EXPECT_EQ(rig.screen->Current(), Root);
    EXPECT_EQ(rig.overlaysMade, 0) << "no overlay made for nothing";
    rig.screen->SetPreference("sideways");
    // "sideways" is no known word and acts as auto, so the running compositing manager brings the
    // overlay.
    EXPECT_EQ(rig.screen->Current(), Overlay);
    rig.screen->SetPreference("sideways"); // read again: no new report
    rig.screen->SetPreference("overlay");
    rig.screen->SetCompositorRunning(false);
    EXPECT_EQ(rig.screen->Current(), Overlay) << "forced, it stays without a compositor";
    // Root, the overlay by auto, the overlay by force, and one more when the compositing manager
    // stops: the kind stays the same then, but the facts behind it have changed. The repeated
    // "sideways" adds none.
    EXPECT_EQ(rig.reports.size(), 4u);
}

TEST(ScreenSurfaceSwitch, AnOverlayThatCannotBeMadeLeavesTheRootWindowAndIsNotTriedAgain) {
    SwitchRig rig(false);
    rig.screen->Follow(std::make_unique<FakePresence>(true));
    rig.screen->SetPreference("");
    EXPECT_EQ(rig.screen->Current(), Root);
    ASSERT_FALSE(rig.reports.empty());
    // The text that the factory wrote to whyNot reaches the user of the switch inside the reason.
    EXPECT_NE(rig.reports.back().Reason.find("no overlay here"), std::string::npos);
    rig.screen->SetCompositorRunning(false);
    rig.screen->SetCompositorRunning(true);
    // The refusal is remembered. Without that, each start of a compositing manager would try the
    // factory again and the count would be 2.
    EXPECT_EQ(rig.overlaysMade, 1);
    rig.Mark();
    EXPECT_EQ(rig.rootScreen->DrawnAreas().size(), 1u);
}

TEST(ScreenSurfaceSwitch, AnOperationBeforeTheSettingDecidesWithAuto) {
    SwitchRig rig;
    rig.screen->Follow(std::make_unique<FakePresence>(true));
    // No preference was set, so the drawing itself forces the decision, and that happens before
    // anything is drawn: the piece lands on the overlay.
    rig.Mark();
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].Kind, Overlay);
    EXPECT_EQ(rig.overlayScreen->DrawnAreas().size(), 1u);
}

// The compositing manager ends in the middle of a stroke: what the overlay held goes to the
// root window, and is put there again while the windows repaint over it (here: the memory
// desktop put back), with the pieces drawn since and without what was erased since. After
// the schedule, a repaint takes it away as it takes any drawing on the root window.
TEST(ScreenSurfaceSwitch, AnOverlaysDrawingGoesToTheRootWindowAndOutlivesTheRepaintsThatFollow) {
    using namespace std::chrono_literals;
    auto root = std::make_unique<MemoryScreenSurface>(64, 48, QColor(0, 0, 0));
    MemoryScreenSurface* rootScreen = root.get();
    ScreenSurfaceSwitch screen(
        std::move(root),
        [](std::string*) -> std::unique_ptr<ScreenSurface> {
            // A MemoryOverlaySurface instead of the rig's plain memory screen, because this test
            // needs an overlay whose drawing can be carried over to the root window.
            return std::make_unique<MemoryOverlaySurface>(64, 48, QColor(0, 0, 0));
        },
        [](const ScreenSurfaceDecision&) {}, {40ms, 120ms});
    screen.Follow(std::make_unique<FakePresence>(true));
    screen.SetPreference("auto");
    ASSERT_EQ(screen.Current(), Overlay);
    // Fills rows 9 to 11 between two columns, through the switch, so each piece goes to the
    // surface that is current at that moment.
    const auto line = [&](int from, int to, QColor c) {
        (void)screen.Draw({from, 9, to, 12}, [&](QPainter& p) { p.fillRect(from, 9, to - from, 3, c); });
    };
    // Reads row 10 of the root window directly, past the switch. Setting the alpha bits makes the
    // comparison one of colour alone.
    const auto seen = [&](int x) { return rootScreen->Screenshot().pixel(x, 10) | 0xFF000000u; };
    constexpr QRgb kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;
    line(2, 20, Qt::red);
    EXPECT_EQ(seen(10), kBlack) << "on the overlay, not on the root window";

    screen.SetCompositorRunning(false);
    EXPECT_EQ(seen(10), kRed) << "handed over at once";
    rootScreen->RepaintAll(); // the windows repaint after the compositing manager
    line(30, 40, Qt::blue);   // the stroke goes on
    // Columns 2 to 7 go, so x = 4 must stay black while x = 10 keeps its red. The copy kept for
    // the handover has to lose them too, or the next round would bring them back.
    screen.ClearSeparateDrawing({2, 0, 8, 48}); // the eraser passes
    // Wipes red and blue off the root window; only the scheduled rounds can bring them back.
    rootScreen->RepaintAll();
    // 200 ms covers both rounds, at 40 and 120 ms. The test's thread sleeps meanwhile, so the
    // restoring has to happen without any call from it.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(seen(10), kRed);
    EXPECT_EQ(seen(35), kBlue) << "a piece drawn during the handover";
    EXPECT_EQ(seen(4), kBlack) << "what the eraser took stays away";

    rootScreen->RepaintAll();
    // Leaves time for a further round to show itself; with the schedule used up none may come, and
    // the pixel stays black.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(seen(10), kBlack) << "the handover is over";
}

} // namespace
} // namespace brivanta
