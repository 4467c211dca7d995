// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/StrokeStore.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace brivanta {
namespace {

constexpr std::uint32_t kRed = 0x0000FF;

// Begins a stroke and never ends it, so the record stays open until a later step. A successful
// step returns 1. Tests pass a different x for each stroke to tell them apart.
std::int32_t Pen(StrokeStore& s, std::int32_t x, std::int32_t y = 0) {
    return s.PenStrokeStep(StrokeOp::StrokeBegin, kRed, 3, 0, x, y);
}

// The first point of each record of `list`, in order (x only): enough to tell strokes apart.
std::vector<std::int32_t> Starts(const StrokeStore& s, StrokeListId list) {
    // Stays empty when the list is absent, so tests that must tell an absent list from an empty
    // one ask ListExists.
    std::vector<std::int32_t> xs;
    if (const auto copy = s.CopyList(list))
        for (const StrokeRecord& r : copy->Records)
            xs.push_back(r.Points.front().x);
    return xs;
}

// --- the orders of cleaning, redrawing and drawing --------------------------------------

// One step of a user's session: a pen stroke, an eraser stroke, CleanScreen (sets
// ClearPending) or RedrawScreen (clears it).
enum class Act { Pen, Eraser, Clean, Redraw };

struct OrderCase {
    const char* name;
    std::vector<Act> acts;
    std::vector<std::int32_t> desktopAfter; // the strokes' numbers (1-based, in act order)
};

class StrokeOrder : public ::testing::TestWithParam<OrderCase> {};

// Pen and eraser strokes take the next number as their x, while Clean and Redraw take none. In
// Pen, Clean, Eraser, Pen the strokes are 1, 2 and 3, and the last pen stroke frees the first two,
// leaving {3}.
TEST_P(StrokeOrder, KeepsWhatTheNextRedrawPaints) {
    StrokeStore store;
    std::int32_t n = 0;
    for (const Act a : GetParam().acts) {
        switch (a) {
        case Act::Pen:
            ASSERT_EQ(Pen(store, ++n), 1);
            break;
        case Act::Eraser:
            ASSERT_EQ(store.EraserStrokeStep(StrokeOp::StrokeBegin, 3, ++n, 0), 1);
            break;
        case Act::Clean:
            store.SetClearPending(true);
            break;
        case Act::Redraw:
            store.SetClearPending(false);
            break;
        }
    }
    EXPECT_EQ(Starts(store, StrokeListId::Desktop), GetParam().desktopAfter);
}

// Only a pen stroke acts on the pending clean. An eraser stroke is added to the old list and
// leaves the mark set, so the next pen stroke frees it along with the rest. Acting on the mark
// also removes it, which is why the second pen stroke after a double clean is kept: {2, 3}.
INSTANTIATE_TEST_SUITE_P(
    Orders, StrokeOrder,
    ::testing::Values(
        OrderCase{"CleanRedrawPen_AppendsAfterTheKeptStrokes",
                  {Act::Pen, Act::Pen, Act::Clean, Act::Redraw, Act::Pen},
                  {1, 2, 3}},
        OrderCase{"CleanPen_StartsANewAnnotation", {Act::Pen, Act::Pen, Act::Clean, Act::Pen}, {3}},
        OrderCase{"CleanEraser_KeepsTheOldList", {Act::Pen, Act::Clean, Act::Eraser}, {1, 2}},
        OrderCase{"CleanEraserPen_FreesTheEraserStrokeToo",
                  {Act::Pen, Act::Clean, Act::Eraser, Act::Pen},
                  {3}},
        OrderCase{"CleanTwice_FreesOnce",
                  {Act::Pen, Act::Clean, Act::Clean, Act::Pen, Act::Pen},
                  {2, 3}}),
    [](const auto& row) { return std::string(row.param.name); });

// A clean or a capture finishes the annotation of the surface it was made on: the next pen
// stroke there frees that list, and the other list is kept whatever is drawn meanwhile.
TEST(StrokeStore, ClearPendingIsTheListOfTheSurfaceThatWasCleaned) {
    bool canvas = false; // the canvas layer is open ...
    bool onTop = false;  // ... and on top: its list is the active one
    int enabled = 0;
    StrokeStore store(
        {[&] { return canvas && onTop; }, [&] { ++enabled; }, [&] { return canvas; }});
    ASSERT_EQ(Pen(store, 1), 1);
    canvas = onTop = true;
    ASSERT_EQ(Pen(store, 2), 1);
    // Captured on the canvas, the save dialog over it (so it is not on top meanwhile).
    onTop = false;
    store.SetClearPending(true);
    EXPECT_TRUE(store.ClearPending(StrokeListId::Canvas));
    EXPECT_FALSE(store.ClearPending(StrokeListId::Desktop));
    EXPECT_FALSE(store.ClearPending()) << "asked of the list a redraw would paint now";
    onTop = true;
    EXPECT_TRUE(store.ClearPending());
    ASSERT_EQ(Pen(store, 3), 1);
    EXPECT_EQ(Starts(store, StrokeListId::Canvas), std::vector<std::int32_t>{3});
    EXPECT_EQ(Starts(store, StrokeListId::Desktop), std::vector<std::int32_t>{1})
        << "the desktop's kept";
    EXPECT_FALSE(store.ClearPending());

    // Cleaned on the desktop, then the canvas opened: until it is on top, the desktop's
    // strokes are what would be painted onto it, and they are cleaned. Drawn on the canvas,
    // the desktop's list waits for a stroke on the desktop.
    canvas = onTop = false;
    store.SetClearPending(true);
    canvas = true;
    EXPECT_TRUE(store.ClearPending()) << "no cleaned ink onto the fresh canvas";
    onTop = true;
    EXPECT_FALSE(store.ClearPending()) << "the canvas's own is not pending";
    ASSERT_EQ(Pen(store, 4), 1);
    EXPECT_EQ(Starts(store, StrokeListId::Desktop), std::vector<std::int32_t>{1});
    canvas = onTop = false;
    EXPECT_TRUE(store.ClearPending());
    ASSERT_EQ(Pen(store, 5), 1);
    EXPECT_EQ(Starts(store, StrokeListId::Desktop), std::vector<std::int32_t>{5});
    EXPECT_EQ(Starts(store, StrokeListId::Canvas), (std::vector<std::int32_t>{3, 4}));

    // A freed list is not pending any more.
    canvas = onTop = true;
    store.SetClearPending(true);
    store.FreeStrokeList(StrokeListId::Canvas);
    EXPECT_FALSE(store.ClearPending(StrokeListId::Canvas));

    // Each pen stroke enables RedrawScreen, the canvas ones too.
    EXPECT_EQ(enabled, 5);
    // Eraser strokes never enable it.
    ASSERT_EQ(store.EraserStrokeStep(StrokeOp::StrokeBegin, 3, 3, 0), 1);
    EXPECT_EQ(enabled, 5);
}

// What a mode start asks before it enables RedrawScreen: an annotation made on the canvas
// layer alone counts while that layer is the one drawn on, and only then.
TEST(StrokeStore, RedrawableListIsTheDesktopListOrTheActiveCanvasList) {
    bool canvas = true;
    StrokeStore store({[&] { return canvas; }, {}, {}});
    EXPECT_FALSE(store.RedrawableListExists());
    ASSERT_EQ(Pen(store, 1), 1);
    EXPECT_TRUE(store.RedrawableListExists());
    canvas = false; // the canvas went away: the redraw would paint the absent desktop list
    EXPECT_FALSE(store.RedrawableListExists());
    ASSERT_EQ(Pen(store, 2), 1);
    EXPECT_TRUE(store.RedrawableListExists());
    store.FreeStrokeList(StrokeListId::Canvas);
    canvas = true;
    EXPECT_TRUE(store.RedrawableListExists()) << "the desktop list is always redrawable";
}

TEST(StrokeStore, CountsOnePointPerAppendAndClosesAtTheEnd) {
    StrokeStore store;
    ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeBegin, kRed, 5, 1, 10, 20), 1);
    // The 99 is a width that differs from the 5 given at the begin, so a store that took it from
    // an append would fail the check below.
    EXPECT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 99, 0, 11, 21), 1);
    // The point (0, 0) is an ordinary point and must be stored, not taken for an end mark.
    EXPECT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 99, 0, 0, 0), 1);
    EXPECT_EQ(store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
    // An append after the end returns 0 and adds nothing, so the record still holds three points.
    EXPECT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, 5, 5), 0) << "closed";

    const auto list = store.CopyList(StrokeListId::Desktop);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Records.size(), 1u);
    const StrokeRecord& r = list->Records[0];
    EXPECT_EQ(r.Kind, StrokeKind::Pen);
    EXPECT_EQ(r.Color, kRed);
    EXPECT_EQ(r.Width, 5) << "the append's width is ignored";
    EXPECT_EQ(r.Transparency, 1);
    EXPECT_TRUE(r.Closed);
    EXPECT_EQ(r.Points, (std::vector<StrokePoint>{{10, 20}, {11, 21}, {0, 0}}));
}

// Only a begin step creates a list. Append and end return 0 when there is no record to work on,
// and freeing or copying an absent list does no harm.
TEST(StrokeStore, AppendAndEndWithoutARecordFailAndCreateNothing) {
    StrokeStore store;
    EXPECT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(store.EraserStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0), 0);
    EXPECT_FALSE(store.ListExists(StrokeListId::Desktop));
    store.FreeStrokeList(StrokeListId::Canvas); // absent: nothing happens
    EXPECT_FALSE(store.CopyList(StrokeListId::Canvas));
}

// A caller following the list copies each finished record once, the stroke being drawn not
// until it is finished, and starts again at the first record of a list made anew.
TEST(StrokeStore, CopiesEachFinishedRecordOnceAsTheListGrows) {
    StrokeStore store;
    const auto all = [](const StrokeRecord&) { return true; };
    EXPECT_FALSE(store.CopyFinishedRecords(StrokeListId::Desktop, {}, all)) << "no list";
    ASSERT_EQ(Pen(store, 10), 1);
    ASSERT_EQ(Pen(store, 20), 1);
    ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeBegin, 0, 3, 0, 30, 30), 1); // being drawn
    const auto starts = [](const FinishedRecords& f) {
        std::vector<std::int32_t> xs;
        for (const StrokeRecord& r : f.Records)
            xs.push_back(r.Points.front().x);
        return xs;
    };
    std::optional<FinishedRecords> f = store.CopyFinishedRecords(StrokeListId::Desktop, {}, all);
    ASSERT_TRUE(f);
    EXPECT_EQ(starts(*f), (std::vector<std::int32_t>{10, 20}));
    EXPECT_EQ(f->Indices, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(f->Cursor.Next, 2u);
    const RecordCursor at = f->Cursor;
    EXPECT_TRUE(store.CopyFinishedRecords(StrokeListId::Desktop, at, all)->Records.empty());

    // The stroke ends, another begins and ends: only they come, the wanted ones.
    ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(Pen(store, 40), 1);
    ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
    const auto notForty = [](const StrokeRecord& r) { return r.Points.front().x != 40; };
    f = store.CopyFinishedRecords(StrokeListId::Desktop, at, notForty);
    EXPECT_EQ(starts(*f), (std::vector<std::int32_t>{30}));
    EXPECT_EQ(f->Indices, (std::vector<std::size_t>{2}));
    EXPECT_TRUE(f->Records[0].Closed);
    EXPECT_EQ(f->Cursor.Next, 4u);

    // A list freed and made again is another list, however far the cursor had come.
    store.FreeStrokeList(StrokeListId::Desktop);
    ASSERT_EQ(Pen(store, 50), 1);
    ASSERT_EQ(Pen(store, 60), 1);
    ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
    f = store.CopyFinishedRecords(StrokeListId::Desktop, f->Cursor, all);
    EXPECT_EQ(starts(*f), (std::vector<std::int32_t>{50, 60}));
}

TEST(StrokeStore, FreeingAListLeavesItAbsentAndTheOtherAlone) {
    bool canvas = true;
    StrokeStore store({[&] { return canvas; }, {}, {}});
    ASSERT_EQ(store.EraserStrokeStep(StrokeOp::StrokeBegin, 4, 1, 1), 1);
    canvas = false;
    ASSERT_EQ(Pen(store, 2), 1);
    store.FreeStrokeList(StrokeListId::Canvas);
    EXPECT_FALSE(store.ListExists(StrokeListId::Canvas));
    EXPECT_EQ(Starts(store, StrokeListId::Desktop), std::vector<std::int32_t>{2});
}

// 20000 strokes of 50 points, one from the begin and 49 appended, make 1,000,000 points. The limit
// of 16 << 20 is 16,777,216 bytes, so a point may cost under 17 bytes with its share of the record
// included.
TEST(StrokeStore, AMillionPointsStayUnderSixteenMegabytes) {
    StrokeStore store;
    for (int s = 0; s < 20000; ++s) {
        ASSERT_EQ(Pen(store, s), 1);
        for (int i = 1; i < 50; ++i)
            ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, i, s), 1);
    }
    EXPECT_LT(store.BytesHeld(), 16u << 20);
    // Frees the short strokes first so that they do not count towards the second figure. The same
    // million points then go into a single stroke, which tests the growth of one record instead of
    // the cost of many.
    store.FreeStrokeList(StrokeListId::Desktop);
    ASSERT_EQ(Pen(store, 0), 1);
    for (int i = 1; i < 1000000; ++i)
        ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, i, 0), 1);
    EXPECT_LT(store.BytesHeld(), 16u << 20);
}

// --- the coverage a redraw keeps ------------------------------------------------------

std::shared_ptr<const RecordCoverage> Coverage(std::size_t bytes, std::int32_t w = 640,
                                               std::int32_t h = 480) {
    auto c = std::make_shared<RecordCoverage>();
    c->SurfaceWidth = w;
    c->SurfaceHeight = h;
    // Sets the number of runs, which need not equal what Bytes() reports. Tests therefore compare
    // with the Bytes() of another coverage built with the same count, not with the count itself.
    c->Runs.resize(bytes);
    return c;
}

std::vector<MadeCoverage> Made(std::vector<std::size_t> indices, std::size_t bytes = 100) {
    std::vector<MadeCoverage> made;
    for (const std::size_t i : indices)
        made.push_back({i, Coverage(bytes)});
    return made;
}

// Three records: two ended, the last still growing.
void ThreeStrokes(StrokeStore& store) {
    for (std::int32_t x : {1, 2, 3}) {
        // The ASSERT macros need a function returning void, and a failure leaves only this helper,
        // not the test that called it.
        ASSERT_EQ(Pen(store, x), 1);
        ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, x, 9), 1);
        if (x != 3) {
            ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
        }
    }
}

TEST(StrokeStore, KeepsCoverageForRecordsThatCanNoLongerGrowWithinTheBudget) {
    StrokeStore store;
    ThreeStrokes(store);
    const std::uint64_t serial = store.CopyList(StrokeListId::Desktop)->Serial;
    // The cost of one record's coverage, used below as the unit for budgets and totals.
    const std::size_t one = Coverage(100)->Bytes();

    std::vector<MadeCoverage> made = Made({0, 2, 7}); // the last grows; 7 is no record
    EXPECT_EQ(store.KeepCoverage(StrokeListId::Desktop, serial, made, 1 << 20), 1u);
    EXPECT_EQ(store.CoverageBytes(), one);
    // The store swaps: the caller's entry receives whatever the record held before, which is
    // nothing the first time.
    EXPECT_EQ(made[0].Coverage, nullptr) << "record 0 kept nothing before";
    EXPECT_NE(made[1].Coverage, nullptr) << "refused: left with the caller";

    // Replacing counts the new coverage only; a full budget keeps no more, though one record
    // may take it past the mark.
    made = Made({0, 1});
    // Record 0 already holds one. Replacing it leaves the total at one, still below the budget of
    // one + 1, so record 1 is accepted too and the total ends at 2 * one. Counting the replaced
    // coverage as well would have refused record 1.
    EXPECT_EQ(store.KeepCoverage(StrokeListId::Desktop, serial, made, one + 1), 2u);
    EXPECT_EQ(store.CoverageBytes(), 2 * one);
    EXPECT_NE(made[0].Coverage, nullptr) << "what record 0 let go of";
    made = Made({0});
    // The total has reached the budget, so even a replacement that would not raise it is refused.
    EXPECT_EQ(store.KeepCoverage(StrokeListId::Desktop, serial, made, 2 * one), 0u);

    // Ending the last record lets it keep coverage too.
    ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
    made = Made({2});
    EXPECT_EQ(store.KeepCoverage(StrokeListId::Desktop, serial, made, 1 << 20), 1u);
    const auto copy = store.CopyList(StrokeListId::Desktop);
    // Coverage kept earlier stays in place when another record gets its own.
    EXPECT_TRUE(copy->Records[0].Coverage && copy->Records[1].Coverage &&
                copy->Records[2].Coverage);
}

// A new list gets a new serial, so coverage made for the old one is refused even though its index
// 0 also exists in the new list. Without that check a redraw would paint the shape of a stroke
// that is gone.
TEST(StrokeStore, CoverageGoesWithItsListAndNeverReachesTheNextOne) {
    // Freed by FreeStrokeList, and by the stroke that starts a new annotation after a clean.
    for (const bool clean : {false, true}) {
        StrokeStore store;
        ThreeStrokes(store);
        const std::uint64_t serial = store.CopyList(StrokeListId::Desktop)->Serial;
        std::vector<MadeCoverage> made = Made({0, 1});
        ASSERT_EQ(store.KeepCoverage(StrokeListId::Desktop, serial, made, 1 << 20), 2u);
        if (clean) {
            store.SetClearPending(true);
            ASSERT_EQ(Pen(store, 5), 1);
        } else {
            store.FreeStrokeList(StrokeListId::Desktop);
            // Here record 0 has ended, the index exists and the budget is ample, so only the old
            // serial can be the reason for the refusal below.
            ThreeStrokes(store);
        }
        EXPECT_EQ(store.CoverageBytes(), 0u) << clean;
        const auto copy = store.CopyList(StrokeListId::Desktop);
        EXPECT_NE(copy->Serial, serial) << clean;
        made = Made({0});
        EXPECT_EQ(store.KeepCoverage(StrokeListId::Desktop, serial, made, 1 << 20), 0u)
            << "made for the list that went";
        EXPECT_EQ(copy->Records[0].Coverage, nullptr);
    }
}

TEST(StrokeStore, CoverageForAnotherPictureSizeIsForgotten) {
    StrokeStore store;
    ThreeStrokes(store);
    const std::uint64_t serial = store.CopyList(StrokeListId::Desktop)->Serial;
    std::vector<MadeCoverage> made = {{0, Coverage(100, 640, 480)}, {1, Coverage(100, 800, 600)}};
    ASSERT_EQ(store.KeepCoverage(StrokeListId::Desktop, serial, made, 1 << 20), 2u);
    store.ForgetCoverageNotFor(800, 600);
    // One of the two coverages is left. Both have 100 runs, so the default size used for the
    // comparison gives the same number of bytes.
    EXPECT_EQ(store.CoverageBytes(), Coverage(100)->Bytes());
    const auto copy = store.CopyList(StrokeListId::Desktop);
    EXPECT_EQ(copy->Records[0].Coverage, nullptr);
    ASSERT_NE(copy->Records[1].Coverage, nullptr);
    EXPECT_EQ(copy->Records[1].Coverage->SurfaceWidth, 800);
}

// The redraw button is enabled on entering pen or eraser mode, and only if there is a list to
// redraw. The canvas list is active only when all three conditions hold, so each one is turned off
// in turn.
TEST(StrokeStore, RedrawScreenRules) {
    EXPECT_TRUE(RedrawEnabledOnModeEntry(TrackingMode::Pen, true));
    EXPECT_TRUE(RedrawEnabledOnModeEntry(TrackingMode::Eraser, true));
    EXPECT_FALSE(RedrawEnabledOnModeEntry(TrackingMode::Mouse, true));
    EXPECT_FALSE(RedrawEnabledOnModeEntry(TrackingMode::Pen, false));
    EXPECT_TRUE(RedrawEnabledAfterCanvasOff(true));
    EXPECT_FALSE(RedrawEnabledAfterCanvasOff(false));
    EXPECT_TRUE(CanvasListActive(true, true, true));
    EXPECT_FALSE(CanvasListActive(false, true, true));
    EXPECT_FALSE(CanvasListActive(true, false, true));
    EXPECT_FALSE(CanvasListActive(true, true, false));
}

struct SideCase {
    std::int32_t width;
    std::int32_t side;
};
class EraserSquare : public ::testing::TestWithParam<SideCase> {};
TEST_P(EraserSquare, SideFollowsThePenWidth) {
    EXPECT_EQ(EraserSquareSide(GetParam().width), GetParam().side);
}
// The rows sit on both sides of each change in the rule. Widths 1 and 4 fit 4w + 5, giving 9 and
// 21; widths 5 and 30 fit 2w + 21, giving 31 and 81; from 31 on the side is 80. It therefore jumps
// from 21 to 31 between widths 4 and 5, and drops by one between 30 and 31.
INSTANTIATE_TEST_SUITE_P(Widths, EraserSquare,
                         ::testing::Values(SideCase{1, 9}, SideCase{4, 21}, SideCase{5, 31},
                                           SideCase{30, 81}, SideCase{31, 80}, SideCase{200, 80}),
                         [](const auto& row) { return "Width" + std::to_string(row.param.width); });

} // namespace
} // namespace brivanta
