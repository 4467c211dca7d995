// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/StrokeStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivanta {
namespace {

// One step of a user's session: a finished pen or eraser stroke, CleanScreen, Ctrl+Z, Ctrl+Y
// on the list the screen shows, or the canvas coming on top or going away.
enum class Act { Pen, Eraser, Clean, Undo, Redo, ToCanvas, ToDesktop };

struct HistoryCase {
    const char* name;
    std::vector<Act> acts;
    // What a redraw of each list paints afterwards: the strokes' numbers (1-based, in act
    // order); nothing while the list's clean is pending.
    std::vector<std::int32_t> desktop;
    std::vector<std::int32_t> canvas;
};

struct Session {
    bool onCanvas = false;
    StrokeStore store{StrokeStore::Hooks{[this] { return onCanvas; }, {}, [this] { return onCanvas; }}};
    std::int32_t strokes = 0;
    std::vector<bool> answers; // of each undo and redo

    void Run(Act a) {
        const StrokeListId shown = onCanvas ? StrokeListId::Canvas : StrokeListId::Desktop;
        switch (a) {
        case Act::Pen:
            ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeBegin, 0xFF, 3, 0, ++strokes, 0), 1);
            ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, strokes, 5), 1);
            ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
            break;
        case Act::Eraser:
            ASSERT_EQ(store.EraserStrokeStep(StrokeOp::StrokeBegin, 3, ++strokes, 0), 1);
            ASSERT_EQ(store.EraserStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0), 1);
            break;
        case Act::Clean:
            store.SetClearPending(true);
            break;
        case Act::Undo:
            answers.push_back(store.Undo(shown));
            break;
        case Act::Redo:
            answers.push_back(store.Redo(shown));
            break;
        case Act::ToCanvas:
        case Act::ToDesktop:
            onCanvas = a == Act::ToCanvas;
            break;
        }
    }

    std::vector<std::int32_t> Painted(StrokeListId list) const {
        std::vector<std::int32_t> xs;
        if (store.ClearPending(list))
            return xs;
        if (const auto copy = store.CopyList(list)) {
            EXPECT_FALSE(copy->Records.empty()); // an empty list does not exist
            for (const StrokeRecord& r : copy->Records)
                xs.push_back(r.Points.front().x);
        }
        return xs;
    }
};

class StrokeHistory : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(StrokeHistory, LeavesWhatTheRedrawPaints) {
    Session s;
    for (const Act a : GetParam().acts)
        ASSERT_NO_FATAL_FAILURE(s.Run(a));
    EXPECT_EQ(s.Painted(StrokeListId::Desktop), GetParam().desktop);
    EXPECT_EQ(s.Painted(StrokeListId::Canvas), GetParam().canvas);
}

using enum Act;
INSTANTIATE_TEST_SUITE_P(
    Orders, StrokeHistory,
    ::testing::Values(
        HistoryCase{"UndoTheLastStroke", {Pen, Pen, Undo}, {1}, {}},
        HistoryCase{"UndoEverythingThenRedoOne", {Pen, Pen, Undo, Undo, Undo, Redo}, {1}, {}},
        HistoryCase{"RedoPastTheEnd", {Pen, Undo, Redo, Redo}, {1}, {}},
        HistoryCase{"UndoTheEraserBringsItsSquaresBack", {Pen, Eraser, Undo}, {1}, {}},
        HistoryCase{"RedoTheEraser", {Pen, Eraser, Undo, Redo}, {1, 2}, {}},
        HistoryCase{"UndoACleanBringsTheInkBack", {Pen, Pen, Clean, Undo}, {1, 2}, {}},
        HistoryCase{"RedoTheClean", {Pen, Clean, Undo, Redo}, {}, {}},
        HistoryCase{"UndoTheStrokeAfterAClean", {Pen, Pen, Clean, Pen, Undo}, {}, {}},
        HistoryCase{"UndoThroughACleanThatAStrokeCarriedOut", {Pen, Pen, Clean, Pen, Undo, Undo}, {1, 2}, {}},
        HistoryCase{"UndoBeforeTheClean", {Pen, Pen, Clean, Pen, Undo, Undo, Undo}, {1}, {}},
        HistoryCase{"RedoTheCarriedOutCleanAndItsStroke", {Pen, Clean, Pen, Undo, Undo, Redo, Redo}, {2}, {}},
        HistoryCase{"DrawAfterUndoDropsTheRedo", {Pen, Pen, Undo, Pen, Redo}, {1, 3}, {}},
        HistoryCase{"EraseAfterUndoDropsTheRedo", {Pen, Pen, Undo, Eraser, Redo}, {1, 3}, {}},
        HistoryCase{"CleanAfterUndoDropsTheRedo", {Pen, Pen, Undo, Clean, Redo, Undo}, {1}, {}},
        HistoryCase{"UndoOnTheCanvasLeavesTheDesktop", {Pen, ToCanvas, Pen, Pen, Undo}, {1}, {2}},
        HistoryCase{"CanvasUndoStopsAtItsOwnList", {Pen, ToCanvas, Pen, Undo, Undo}, {1}, {}},
        HistoryCase{"EachListKeepsItsRedo", {Pen, Undo, ToCanvas, Pen, ToDesktop, Redo}, {1}, {2}},
        HistoryCase{"CanvasCleanUndone", {ToCanvas, Pen, Clean, Pen, Undo, Undo, ToDesktop, Pen}, {3}, {1}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(StrokeHistory, SaysWhenThereIsNothingToUndoOrRedo) {
    Session s;
    s.Run(Act::Undo);
    s.Run(Act::Redo);
    s.Run(Act::Pen);
    EXPECT_TRUE(s.store.CanUndo(StrokeListId::Desktop));
    EXPECT_FALSE(s.store.CanRedo(StrokeListId::Desktop));
    s.Run(Act::Undo);
    EXPECT_FALSE(s.store.CanUndo(StrokeListId::Desktop));
    EXPECT_TRUE(s.store.CanRedo(StrokeListId::Desktop));
    EXPECT_FALSE(s.store.CanUndo(StrokeListId::Canvas));
    EXPECT_EQ(s.answers, (std::vector<bool>{false, false, true}));
}

// The pen worker appends to the list's last record: an undo while a stroke is being drawn
// would take that stroke from under it, so it waits for the stroke's end.
TEST(StrokeHistory, NoUndoOrRedoWhileAStrokeIsBeingDrawn) {
    Session s;
    s.Run(Act::Pen);
    s.Run(Act::Pen);
    s.Run(Act::Undo);
    ASSERT_EQ(s.store.PenStrokeStep(StrokeOp::StrokeBegin, 0xFF, 3, 0, 9, 0), 1);
    EXPECT_FALSE(s.store.Undo(StrokeListId::Desktop));
    EXPECT_FALSE(s.store.CanUndo(StrokeListId::Desktop));
    ASSERT_EQ(s.store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, 9, 1), 1);
    ASSERT_EQ(s.store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(s.Painted(StrokeListId::Desktop), (std::vector<std::int32_t>{1, 9}));
    EXPECT_FALSE(s.store.Redo(StrokeListId::Desktop)); // the new stroke dropped it
    EXPECT_TRUE(s.store.Undo(StrokeListId::Desktop));
    EXPECT_EQ(s.Painted(StrokeListId::Desktop), (std::vector<std::int32_t>{1}));
}

// A stroke whose end never came (a redraw took the pen's context) is finished by the next
// one: undoing that next one must not let stray points of the pen join it.
TEST(StrokeHistory, UndoneStrokeDoesNotReopenTheOneBefore) {
    Session s;
    ASSERT_EQ(s.store.PenStrokeStep(StrokeOp::StrokeBegin, 0xFF, 3, 0, 1, 0), 1);
    s.Run(Act::Pen);
    s.Run(Act::Undo);
    EXPECT_EQ(s.store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, 1, 9), 0);
    EXPECT_EQ(s.store.CopyList(StrokeListId::Desktop)->Records.front().Points.size(), 1u);
    EXPECT_TRUE(s.store.CanRedo(StrokeListId::Desktop));
}

// A redraw that follows the list's finished records must not skip the stroke drawn in place
// of an undone one (same index), nor keep coverage for a record that moved.
TEST(StrokeHistory, FollowersOfTheListStartAgainAfterAnUndo) {
    Session s;
    s.Run(Act::Pen);
    s.Run(Act::Pen);
    auto seen = s.store.CopyFinishedRecords(StrokeListId::Desktop, {}, {});
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->Records.size(), 2u);
    s.Run(Act::Undo);
    s.Run(Act::Pen);
    seen = s.store.CopyFinishedRecords(StrokeListId::Desktop, seen->Cursor, {});
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->Records.size(), 2u);
    EXPECT_EQ(seen->Records[1].Points.front().x, 3);

    std::vector<MadeCoverage> made{{1, std::make_shared<RecordCoverage>()}};
    const std::uint64_t before = seen->Cursor.Serial;
    s.Run(Act::Undo);
    EXPECT_EQ(s.store.KeepCoverage(StrokeListId::Desktop, before, made, 1u << 20), 0u);
}

// Freeing the lists (the exit, the canvas closing) forgets their history with them.
TEST(StrokeHistory, FreedListHasNoHistory) {
    Session s;
    s.Run(Act::Pen);
    s.Run(Act::Pen);
    s.Run(Act::Undo);
    s.store.FreeStrokeList(StrokeListId::Desktop);
    EXPECT_FALSE(s.store.Undo(StrokeListId::Desktop));
    EXPECT_FALSE(s.store.Redo(StrokeListId::Desktop));
    EXPECT_FALSE(s.store.ListExists(StrokeListId::Desktop));
}

} // namespace
} // namespace brivanta
