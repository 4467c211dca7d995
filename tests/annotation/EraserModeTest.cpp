// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/EraserMode.h"

#include "ModeFixture.h"
#include "annotation/ToolbarModel.h"
#include "platform/fake/RecordingPenTipWindow.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"
#include "tracking/SpotLocator.h"
#include "tracking/TrackingFixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brivanta {
namespace {

using std::chrono::milliseconds;
using testing::TestFrame;
using Calls = std::vector<std::string>;

// A screen as wide as the lattice in the camera, so that camera steps are screen steps.
constexpr std::int32_t kW = 400;
constexpr std::int32_t kH = 400;

// Builds the entry that the recording window logs for a move, so that expected call lists can be
// written from screen points.
std::string Move(StrokePoint p) {
    return "move " + std::to_string(p.x) + "," + std::to_string(p.y);
}

// Wires an EraserMode to real settings, toolbar, flags and stroke store, and to a window that only
// records its calls. Light and Dark come from ModeFixture and drive EraserFrame through
// HandleFrame; the tests then read the window's calls, the store and the lists filled by the
// hooks.
class EraserFixture : public testing::ModeFixture {
protected:
    EraserFixture() : ModeFixture(kW, kH) {
        flags.EraserActive = true;
        // At this width the tests expect a window of 21 pixels a side, while the stroke record
        // keeps the width 4 itself.
        toolbar.SetCurrentPenWidth(4);
        toolbar.SetSelectedMode(TrackingMode::Eraser);
    }
    std::int32_t HandleFrame() override { return eraser.EraserFrame(); }
    // A missing list or record gives no points, so a test that expects some fails on the
    // comparison instead of reading past the end.
    std::vector<StrokePoint> Points(std::size_t record = 0) const {
        const auto list = store.CopyList(StrokeListId::Desktop);
        return list && list->Records.size() > record ? list->Records[record].Points
                                                     : std::vector<StrokePoint>{};
    }

    SettingsStore settings;
    ToolbarModel toolbar;
    ModeFlags flags;
    FrameHandlerState state;
    StrokeStore store;
    RecordingPenTipWindow window;
    std::atomic<bool> modal{false};
    std::vector<std::string> events; // canvas notices and waits, in order
    int outsideActions = 0;
    std::vector<ScreenArea> cleared; // the squares cleared on the screen surface
    // Declared last because it is built from the members above and its hooks write to them: they
    // are constructed before it and destroyed after it.
    EraserMode eraser{camera.grabber,
                      table,
                      settings,
                      toolbar,
                      flags,
                      state,
                      store,
                      window,
                      modal,
                      EraserHooks{[this] { ++outsideActions; },
                                  [this](std::int32_t code, std::int32_t value) {
                                      events.push_back("canvas " + std::to_string(code) + " " +
                                                       std::to_string(value));
                                  },
                                  [this](const ScreenArea& a) { cleared.push_back(a); }},
                      [this](milliseconds t) {
                          // Nothing sleeps here; the wait is noted in the same list as the canvas
                          // notices, which fixes their order, and is marked when the modal flag is
                          // up at that moment.
                          events.push_back("wait " + std::to_string(t.count()) +
                                           (modal ? " modal" : ""));
                      }};
};

TEST_F(EraserFixture, AStrokeCreatesMovesAndRemovesTheWindow) {
    const StrokePoint a = ScreenOf(200, 200);
    const StrokePoint b = ScreenOf(202, 201);
    EXPECT_EQ(Light(200, 200), 1);
    // The window is moved to the point before it is shown, so it never appears at another place
    // first.
    EXPECT_EQ(window.Calls(), (Calls{"create 21", Move(a), "show"}));
    window.ClearCalls();
    Light(202, 201);
    EXPECT_EQ(window.Calls(), (Calls{Move(b), "repaint"}));
    EXPECT_EQ(Dark(), 0);
    EXPECT_FALSE(window.Exists());
    // The dark frame ends the stroke as well as removing the window.
    EXPECT_FALSE(state.StrokeActive);
    // The canvas hides its window around the removal, which holds ModalActive for 100 ms.
    EXPECT_EQ(events, (Calls{"canvas 2 0", "wait 100 modal", "canvas 2 1"}));
    EXPECT_FALSE(modal);
    // The step from a to b is short, so no midpoint lies between them.
    EXPECT_EQ(Points(), (std::vector<StrokePoint>{a, b}));
    // Each point's square is cleared on the screen surface too (an overlay's ink there).
    EXPECT_EQ(cleared, (std::vector<ScreenArea>{{a.x, a.y, a.x + 21, a.y + 21},
                                                {b.x, b.y, b.x + 21, b.y + 21}}));
    const auto list = store.CopyList(StrokeListId::Desktop);
    EXPECT_EQ(list->Records[0].Kind, StrokeKind::Eraser);
    EXPECT_EQ(list->Records[0].Width, 4);
    EXPECT_TRUE(list->Records[0].Closed);
}

// The midpoint rule: a step of more than 20 pixels in x or y also erases halfway.
struct StepCase {
    // Used as the suffix of the test's name, so it has to be unique in the suite and made of
    // letters, digits or underscores.
    const char* name;
    StrokePoint step;
    bool midpoint;
};
class EraserStep : public EraserFixture, public ::testing::WithParamInterface<StepCase> {};

TEST_P(EraserStep, ErasesTheMidpointOfLongSteps) {
    // The handler sees screen points; the table gives them from camera points, so the fixture
    // finds a camera step that lands on the wanted screen step.
    const StrokePoint a = ScreenOf(200, 200);
    // Tries camera offsets of 0 to 29 in each direction and keeps the first whose screen step
    // matches exactly; rounding in the table may leave none, and then the case is skipped.
    std::optional<CameraPoint> to;
    for (std::int32_t dx = 0; dx < 30 && !to; ++dx)
        for (std::int32_t dy = 0; dy < 30 && !to; ++dy) {
            const StrokePoint s = ScreenOf(200 + dx, 200 + dy);
            if (s.x - a.x == GetParam().step.x && s.y - a.y == GetParam().step.y)
                to = CameraPoint{200 + dx, 200 + dy};
        }
    if (!to)
        GTEST_SKIP() << "no camera point gives this screen step";
    Light(200, 200);
    Light(to->x, to->y);
    const StrokePoint b{a.x + GetParam().step.x, a.y + GetParam().step.y};
    // Integer division truncates: a step of 21 puts the midpoint 10 pixels from a, not 11.
    const StrokePoint m{a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2};
    EXPECT_EQ(Points(), GetParam().midpoint ? (std::vector<StrokePoint>{a, m, b})
                                            : (std::vector<StrokePoint>{a, b}));
}

// Each axis is tested on both sides of the limit: 20 still gives two points, 21 gives three.
INSTANTIATE_TEST_SUITE_P(Steps, EraserStep,
                         ::testing::Values(StepCase{"TwentyInXOnlyThePoint", {20, 0}, false},
                                           StepCase{"TwentyOneInXAddsTheMidpoint", {21, 0}, true},
                                           StepCase{"TwentyInYOnlyThePoint", {0, 20}, false},
                                           StepCase{"TwentyOneInYAddsTheMidpoint", {0, 21}, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(EraserFixture, LightFirstOnTheVisibleToolbarNeverCreatesTheWindow) {
    const StrokePoint bar = ScreenOf(400, 240);
    // The rectangle reaches 10 pixels around the light's screen point, so the light surely falls
    // on the toolbar.
    toolbar.SetToolbarRect({bar.x - 10, bar.y - 10, bar.x + 10, bar.y + 10});
    toolbar.SetVisible(true);
    Light(400, 240);
    EXPECT_TRUE(window.Calls().empty());
    // Light on the toolbar hands over to the mouse mode, which clears the eraser's flag.
    EXPECT_TRUE(flags.MouseActive);
    EXPECT_FALSE(flags.EraserActive);
}

TEST_F(EraserFixture, ReachingTheToolbarEndsTheStrokeWithoutCanvasNotices) {
    const StrokePoint bar = ScreenOf(400, 240);
    toolbar.SetToolbarRect({bar.x - 10, bar.y - 10, bar.x + 10, bar.y + 10});
    toolbar.SetVisible(true);
    Light(200, 200);
    Light(400, 240);
    EXPECT_FALSE(window.Exists());
    // Unlike the removal after a dark frame, this one neither notifies the canvas nor waits; both
    // would show in this list.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(flags.MouseActive);
    EXPECT_FALSE(state.StrokeActive);
}

TEST_F(EraserFixture, ALostWindowStartsANewStrokeAtThePoint) {
    Light(200, 200);
    window.LoseWindow();
    // Drops the first window's calls, so that the list below proves a second creation.
    window.ClearCalls();
    const StrokePoint far = ScreenOf(260, 200); // far enough for a midpoint
    Light(260, 200);
    EXPECT_EQ(window.Calls(), (Calls{"create 21", Move(far), "show"}));
    // The jump is well over 20 pixels; had the lost stroke's last point been kept, a midpoint
    // would stand before this one.
    EXPECT_EQ(Points(1), std::vector<StrokePoint>{far}) << "a new stroke, no stale midpoint";
}

// A server that refuses the window: the stroke goes on without one, in one record, and asks
// once; the next stroke asks again.
TEST_F(EraserFixture, AWindowThatCannotBeCreatedLeavesOneRecordForTheStroke) {
    window.RefuseCreation(true);
    const StrokePoint a = ScreenOf(200, 200);
    const StrokePoint b = ScreenOf(202, 201);
    const StrokePoint far = ScreenOf(260, 200);
    Light(200, 200);
    Light(202, 201);
    Light(260, 200);
    // Three lit frames make one request, and without a window there is nothing to move, show or
    // repaint.
    EXPECT_EQ(window.Calls(), (Calls{"create 21"}));
    // The midpoint is taken from b, the last point, not from the stroke's start; the short step
    // from a to b adds none.
    const StrokePoint mid{b.x + (far.x - b.x) / 2, b.y + (far.y - b.y) / 2};
    EXPECT_EQ(Points(), (std::vector<StrokePoint>{a, b, mid, far}));
    EXPECT_EQ(cleared.size(), 4u) << "the surface's ink is still cleared under each square";
    Dark();
    EXPECT_TRUE(events.empty()) << "no window, nothing for the canvas to hide";
    const auto list = store.CopyList(StrokeListId::Desktop);
    // A refused window does not split the stroke, whereas a window lost in mid-stroke starts a
    // second record.
    ASSERT_EQ(list->Records.size(), 1u);
    EXPECT_TRUE(list->Records[0].Closed);

    window.RefuseCreation(false);
    window.ClearCalls();
    // The dark frame ended the refused stroke, so this light begins record 1 and asks for the
    // window again.
    Light(200, 200);
    EXPECT_EQ(window.Calls(), (Calls{"create 21", Move(a), "show"}));
    EXPECT_EQ(Points(1), std::vector<StrokePoint>{a});
}

TEST_F(EraserFixture, LeavingTheModeRemovesTheWindow) {
    Light(200, 200);
    // Called directly, with no dark frame before it: the window must not outlive the mode when the
    // light is still on.
    eraser.ClearStrokeState();
    EXPECT_FALSE(window.Exists());
}

TEST_F(EraserFixture, OutsideLightArmsTheGestureOnlyWithoutAStroke) {
    Light(200, 200);
    // This camera point lies to the right of the calibrated region. The stroke is still active, so
    // the light there must not count as the start of a gesture.
    Light(630, 240);
    EXPECT_FALSE(state.OutsideSeen);
    Dark();
    Light(630, 240);
    EXPECT_TRUE(state.OutsideSeen);
    Dark();
    // One action after two dark frames: the first only ended the stroke, the second completed the
    // gesture armed by the light before it.
    EXPECT_EQ(outsideActions, 1); // the right band
}

} // namespace
} // namespace brivanta
