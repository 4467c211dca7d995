// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/PenMode.h"

#include "InkFixtures.h"
#include "ModeFixture.h"
#include "annotation/ToolbarModel.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"
#include "tracking/TrackingFixtures.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace brivanta {
namespace {

using testing::InkCall;
using testing::Moved;
using testing::TestFrame;
using Kind = InkCall::Kind;

// Drives one pen handler with single calls or whole camera frames and checks the points it stores,
// the ink it paints and the state it leaves. FeedStrokePoint is tested directly for its filter and
// for how accepted points become pieces; the later tests go through Light and Dark, which feed a
// frame and call PenFrame through HandleFrame. Stored points and painted pieces are checked apart,
// because the store can be ahead of the ink while points wait in the pending run. The tests also
// pass state to and from the mouse handler through the shared flags and stroke state.
constexpr std::int32_t kW = 1024;
constexpr std::int32_t kH = 768;
constexpr std::uint32_t kBlue = 0xFF0000;

// The main dialog's pieces around one pen handler, with a ring the test fills.
class PenFixture : public testing::ModeFixture {
protected:
    PenFixture() : ModeFixture(kW, kH) {
        // The pen is already constructed when this body runs, so the tests depend on it reading
        // colour and width from the toolbar when a stroke begins, not in its constructor.
        flags.PenActive = true;
        toolbar.SetCurrentPenColor(kBlue);
        toolbar.SetCurrentPenWidth(5);
        toolbar.SetSelectedMode(TrackingMode::Pen);
    }
    std::int32_t HandleFrame() override { return pen.PenFrame(); }

    std::vector<StrokeRecord> Records() const {
        const auto list = store.CopyList(StrokeListId::Desktop);
        return list ? list->Records : std::vector<StrokeRecord>{};
    }
    InkPen Opaque() const { return {kBlue, 5, false}; }

    SettingsStore settings; // sensitivity 10, x 2, y 2
    ToolbarModel toolbar;
    ModeFlags flags;
    FrameHandlerState state;
    StrokeStore store;
    testing::RecordingInkRenderer ink;
    int outsideActions = 0;
    // Declared last because its initialiser uses the members above it. The hook only counts, so a
    // test can tell whether the outside gesture fired and how often.
    PenMode pen{camera.grabber, table, settings,
                toolbar,        flags, state,
                store,          ink,   InkHooks{[this] { ++outsideActions; }}};
};

// --- FeedStrokePoint: the distance filter, the jump and the pieces ------------------------

struct FeedCase {
    const char* name;
    std::vector<StrokePoint> points;
    // One result per point: 3 for a point taken, 1 for one skipped as too close, 2 for a jump.
    std::vector<std::int32_t> results;
    // "Draw Sensitivity", "-x" and "-y"; the defaults unless given.
    std::int32_t sensitivity = 10, sensitivityX = 2, sensitivityY = 2;
};

// PenFixture is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class FeedStrokePoint : public PenFixture, public ::testing::WithParamInterface<FeedCase> {};

// With the defaults, (2,2) after (0,0) has squared distance 8, below 10, and is skipped; (3,1) has
// exactly 10 and is taken. The direction limits are strict as well: with 6, the step from (0,0) to
// (5,6) is taken because 6 is not below 6. For the jump, 80 along one axis gives 2 but 50 in both
// gives 3; (100,100) is measured from (50,50), not from the run's start.
TEST_P(FeedStrokePoint, FiltersAgainstTheLastAcceptedPoint) {
    settings.DrawSensitivity = GetParam().sensitivity;
    settings.DrawSensitivityX = GetParam().sensitivityX;
    settings.DrawSensitivityY = GetParam().sensitivityY;
    std::vector<std::int32_t> results;
    for (const StrokePoint p : GetParam().points)
        results.push_back(pen.FeedStrokePoint(false, p.x, p.y));
    EXPECT_EQ(results, GetParam().results);
}

// A point is skipped when it is close to the last accepted one in both directions, or
// closer than "Draw Sensitivity" (a squared distance) altogether; a pen moving along an axis
// is close in the other direction only and is followed.
INSTANTIATE_TEST_SUITE_P(Points, FeedStrokePoint,
                         ::testing::Values(FeedCase{"FirstPointIsTaken", {{5, 5}}, {3}},
                                           FeedCase{"TooCloseAltogether", {{0, 0}, {2, 2}}, {3, 1}},
                                           FeedCase{"JustFarEnough", {{0, 0}, {3, 1}}, {3, 3}},
                                           FeedCase{"SkippedPointsDoNotMoveTheLastOne",
                                                    {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
                                                    {3, 1, 1, 3}},
                                           FeedCase{"AlongTheXAxis",
                                                    {{0, 0}, {4, 0}, {8, 0}, {9, 0}, {40, 0}},
                                                    {3, 3, 3, 1, 3}},
                                           FeedCase{"AlongTheYAxis",
                                                    {{0, 0}, {0, -4}, {0, -8}, {0, 30}},
                                                    {3, 3, 3, 3}},
                                           FeedCase{"CloseInBothDirections",
                                                    {{0, 0}, {5, -5}, {5, 6}, {-1, 11}},
                                                    {3, 1, 3, 3}, 0, 6, 6},
                                           FeedCase{"CloseInOneDirectionOnly",
                                                    {{0, 0}, {1, 7}, {8, 8}},
                                                    {3, 3, 3}, 0, 6, 6},
                                           FeedCase{"JumpAlongAnAxis", {{0, 0}, {40, 0}, {120, 0}},
                                                    {3, 3, 2}},
                                           FeedCase{"JumpUpwards", {{0, 100}, {5, 20}}, {3, 2}},
                                           FeedCase{"JumpIsMeasuredFromTheRunsLastPoint",
                                                    {{0, 0}, {50, 50}, {100, 100}},
                                                    {3, 3, 3}}),
                         [](const auto& row) { return std::string(row.param.name); });

// A piece needs four points, so three only wait. The fourth paints the piece and stays in the run
// as the start of the next one, which is what joins the pieces without a gap.
TEST_F(PenFixture, ThreeAcceptedPointsDrawOneCubicPiece) {
    for (const StrokePoint p : {StrokePoint{0, 0}, {10, 10}, {20, 20}})
        pen.FeedStrokePoint(false, p.x, p.y);
    EXPECT_TRUE(ink.Calls().empty());
    pen.FeedStrokePoint(false, 30, 30);
    ASSERT_EQ(ink.Calls().size(), 1u);
    EXPECT_EQ(ink.Calls()[0],
              (InkCall{Kind::Run, Opaque(), {{0, 0}, {10, 10}, {20, 20}, {30, 30}}}));
    const std::vector<StrokePoint> left(pen.PendingRun().begin(), pen.PendingRun().end());
    EXPECT_EQ(left, (std::vector<StrokePoint>{StrokePoint{30, 30}}));
}

TEST_F(PenFixture, TheFinalCallDrawsTheTailThatRemains) {
    struct Tail {
        std::vector<StrokePoint> fed;
        InkCall drawn;
    };
    // A lone point becomes a segment onto itself, while two or three points become a run with the
    // last one repeated, so no accepted point is left unpainted.
    const Tail tails[] = {
        {{{0, 0}}, {Kind::Segment, Opaque(), {{0, 0}, {0, 0}}}},
        {{{0, 0}, {10, 10}}, {Kind::Run, Opaque(), {{0, 0}, {10, 10}, {10, 10}}}},
        {{{0, 0}, {10, 10}, {20, 20}},
         {Kind::Run, Opaque(), {{0, 0}, {10, 10}, {20, 20}, {20, 20}}}},
    };
    for (const Tail& t : tails) {
        ink.Clear();
        // ClearStrokeState takes effect only at the next frame; without that frame, points of the
        // previous tail would still be pending. The frame itself must paint nothing, as exactly
        // one call is expected below.
        pen.ClearStrokeState();
        Dark(); // applies the clear
        for (const StrokePoint p : t.fed)
            pen.FeedStrokePoint(false, p.x, p.y);
        // The last point is passed again at distance 0, which the filter would otherwise skip; the
        // final call answers Final instead.
        EXPECT_EQ(pen.FeedStrokePoint(true, t.fed.back().x, t.fed.back().y), feed_result::Final);
        ASSERT_EQ(ink.Calls().size(), 1u) << t.fed.size();
        EXPECT_EQ(ink.Calls()[0], t.drawn);
    }
}

// --- the frame handler ------------------------------------------------------------------

TEST_F(PenFixture, OneFrameOfLightLeavesATwoPointDot) {
    const StrokePoint p = ScreenOf(200, 200);
    EXPECT_EQ(Light(200, 200), 1);
    EXPECT_TRUE(state.StrokeActive);
    EXPECT_EQ(Dark(), 0);
    EXPECT_FALSE(state.StrokeActive);

    const std::vector<StrokeRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    // The first frame stores the point and its Moved copy. The pending run begins at the copy, so
    // the closing segment joins the copy to itself while the start dot uses the original.
    EXPECT_EQ(records[0].Points, (std::vector<StrokePoint>{p, Moved(p)}));
    EXPECT_EQ(records[0].Color, kBlue);
    EXPECT_EQ(records[0].Width, 5);
    EXPECT_TRUE(records[0].Closed);
    EXPECT_EQ(ink.Calls(), (std::vector<InkCall>{{Kind::Start, Opaque(), {p, p}},
                                                 {Kind::Segment, Opaque(), {Moved(p), Moved(p)}}}));
}

// Underlines and the sides of boxes: a pen that keeps its row (or column) on the screen is
// one stroke through every point it went, drawn piece by piece as it goes.
TEST_F(PenFixture, ALineAlongAnAxisIsOneStrokeThroughEveryPoint) {
    struct Line {
        const char* name;
        std::int32_t dx, dy; // camera pixels a frame
    };
    for (const Line line : {Line{"level", 5, 0}, Line{"upright", 0, 5}}) {
        SCOPED_TRACE(line.name);
        // Drops the level line's record, so that the upright line also finds exactly one.
        store.FreeStrokeList(StrokeListId::Desktop);
        ink.Clear();
        const StrokePoint a = ScreenOf(200, 240);
        Light(200, 240);
        std::vector<StrokePoint> want{a, Moved(a)};
        for (int i = 1; i <= 24; ++i) {
            const StrokePoint p = ScreenOf(200 + line.dx * i, 240 + line.dy * i);
            ASSERT_EQ(line.dx == 0 ? p.x : p.y, line.dx == 0 ? a.x : a.y)
                << "the table must keep a camera row or column on one screen row or column";
            Light(200 + line.dx * i, 240 + line.dy * i);
            want.push_back(p);
        }
        // Before the pen is lifted the ink has reached all but the last piece's points.
        std::vector<InkCall> calls = ink.Calls();
        ASSERT_GE(calls.size(), 2u);
        const StrokePoint reached = calls.back().Points.back();
        // After a piece at most two points wait, because the third completes the next piece; the
        // ink may therefore trail the pen by two steps. The 24 points added here fill eight pieces
        // of three.
        EXPECT_LE(std::abs(reached.x - want.back().x) + std::abs(reached.y - want.back().y),
                  2 * std::abs(want.back().x - want[want.size() - 2].x) +
                      2 * std::abs(want.back().y - want[want.size() - 2].y));
        Dark();

        const std::vector<StrokeRecord> records = Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Points, want);
        // The dot, then pieces that join end to start, up to the last point.
        calls = ink.Calls();
        EXPECT_EQ(calls[0].What, Kind::Start);
        // The start dot lies on want[0], but the first piece begins at the Moved copy, want[1].
        StrokePoint end = want[1];
        for (std::size_t i = 1; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].Points.front(), end) << i;
            end = calls[i].Points.back();
        }
        EXPECT_EQ(end, want.back());
    }
}

TEST_F(PenFixture, ADiagonalStrokeStoresEveryAcceptedPointAndDrawsPieces) {
    std::vector<StrokePoint> want;
    for (std::int32_t i = 0; i < 5; ++i) {
        Light(200 + 5 * i, 200 + 5 * i);
        want.push_back(ScreenOf(200 + 5 * i, 200 + 5 * i));
    }
    Dark();
    want.insert(want.begin() + 1, Moved(want[0]));

    const std::vector<StrokeRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Points, want);
    const std::vector<InkCall> calls = ink.Calls();
    // The dot, one piece of four points, then the tail with the last point repeated.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], (InkCall{Kind::Run, Opaque(), {want[1], want[2], want[3], want[4]}}));
    EXPECT_EQ(calls[2], (InkCall{Kind::Run, Opaque(), {want[4], want[5], want[5]}}));
}

TEST_F(PenFixture, TheHighlighterKeepsThePenOfItsStrokesStart) {
    toolbar.SetPenTransparent(true);
    Light(200, 200);
    // Changing the width in mid-stroke must not show: the calls below still carry width 5.
    toolbar.SetCurrentPenWidth(9);
    Light(210, 210);
    Dark();
    for (const InkCall& c : ink.Calls())
        EXPECT_EQ(c.Pen, (InkPen{kBlue, 5, true})) << c;
    EXPECT_EQ(Records().at(0).Transparency, 1);
}

TEST_F(PenFixture, OnTheVisibleToolbarTheStrokeEndsUndrawnAndTheMouseTakesOver) {
    const StrokePoint bar = ScreenOf(400, 240);
    toolbar.SetToolbarRect({bar.x - 10, bar.y - 10, bar.x + 10, bar.y + 10});
    toolbar.SetVisible(true);
    Light(200, 200);
    Light(205, 205);
    Light(210, 210);
    ink.Clear();
    // Three points are pending here, one short of a piece: the Moved copy and the two later
    // points. The light on the toolbar ends the stroke without painting them and is not stored
    // itself, so the record keeps four points.
    EXPECT_EQ(Light(400, 240), 1);

    EXPECT_TRUE(ink.Calls().empty()) << "the pending points stay undrawn";
    EXPECT_FALSE(state.StrokeActive);
    EXPECT_TRUE(flags.MouseActive);
    EXPECT_FALSE(flags.PenActive);
    // Only the active flags change hands; the selected mode stays Pen.
    EXPECT_EQ(toolbar.SelectedMode(), TrackingMode::Pen);
    const std::vector<StrokeRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].Closed);
    EXPECT_EQ(records[0].Points.size(), 4u) << "the store has the undrawn points";

    // Light arriving on the toolbar with no stroke: a hand-over, nothing drawn or stored.
    flags.PenActive = true;
    flags.MouseActive = false;
    Dark();
    ink.Clear();
    Light(400, 240);
    EXPECT_TRUE(ink.Calls().empty());
    EXPECT_TRUE(flags.MouseActive);
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(PenFixture, WithTheToolbarHiddenThePenDrawsWhereItWouldBe) {
    const StrokePoint bar = ScreenOf(200, 200);
    toolbar.SetToolbarRect({bar.x - 10, bar.y - 10, bar.x + 10, bar.y + 10});
    toolbar.SetVisible(false);
    Light(200, 200);
    EXPECT_TRUE(state.StrokeActive);
    EXPECT_FALSE(flags.MouseActive);
}

TEST_F(PenFixture, LightOutsideTheRegionIsIgnoredWhileDrawingAndArmsTheGestureOtherwise) {
    Light(200, 200);
    Light(205, 205);
    // During a stroke the outside point is neither stored nor treated as a gesture, and the stroke
    // stays open, so the light at (210, 210) continues the same record.
    EXPECT_EQ(Light(630, 240), 1); // outside
    EXPECT_TRUE(state.StrokeActive);
    EXPECT_FALSE(state.OutsideSeen);
    Light(210, 210); // back inside, joined to the stroke
    Dark();
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].Points.size(), 4u);
    EXPECT_EQ(outsideActions, 0);

    Light(630, 240);
    EXPECT_TRUE(state.OutsideSeen);
    // Kept before the dark frame that ends the gesture. The action fires on that frame, not on the
    // light, and not for the middle zone.
    const std::int32_t zone = state.OutsideZone;
    Dark();
    EXPECT_EQ(outsideActions, zone == outside_zone::Middle ? 0 : 1);
    EXPECT_FALSE(state.OutsideSeen);
}

TEST_F(PenFixture, ARedrawThatTookTheContextMakesTheNextPointBeginANewStroke) {
    Light(200, 200);
    Light(205, 205);
    // With the context gone the pen cannot continue its record, although the light never went out.
    // The next point opens a second record that holds just that point, without the Moved copy a
    // fresh touch adds.
    store.TakeDrawContext(); // what RedrawStrokes does
    EXPECT_FALSE(pen.HoldsDrawContext());
    ink.Clear();
    const StrokePoint p = ScreenOf(210, 210);
    Light(210, 210);
    EXPECT_TRUE(pen.HoldsDrawContext());
    EXPECT_TRUE(ink.Calls().empty()) << "no start dot";
    const std::vector<StrokeRecord> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].Points, std::vector<StrokePoint>{p});
}

TEST_F(PenFixture, LightHandedOverByTheMouseBeginsAStrokeWithoutADot) {
    // With the stroke already marked active, the first light does not count as a fresh touch, so
    // it gets neither a start dot nor a Moved copy and the record has one point.
    state.StrokeActive = true; // the mouse handler's hand-over with the light on
    Light(200, 200);
    Dark();
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].Points.size(), 1u);
    for (const InkCall& c : ink.Calls())
        EXPECT_NE(c.What, Kind::Start);
}

TEST_F(PenFixture, DarknessAfterAHandOverWithoutAStrokeDrawsNothingStale) {
    Light(200, 200);
    Light(210, 210);
    Dark();
    ink.Clear();
    // The dark frame now tries to end a stroke the pen never began; the tail of the earlier stroke
    // must not be painted again.
    state.StrokeActive = true; // handed over, but the light is already gone
    Dark();
    EXPECT_TRUE(ink.Calls().empty());
}

TEST_F(PenFixture, AFailedFrameWaitTouchesNothing) {
    // PenFrame is called directly after the shutdown, so the slot counts in Frame are not checked.
    // It returns 0, as a dark frame does, and must not even create the desktop list.
    camera.ring.Shutdown();
    EXPECT_EQ(pen.PenFrame(), 0);
    EXPECT_TRUE(ink.Calls().empty());
    EXPECT_FALSE(store.ListExists(StrokeListId::Desktop));
}

} // namespace
} // namespace brivanta
