// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo as the screen shows them: after each, the screen is pixel for pixel what a
// redraw of the remaining strokes paints over the desktop, although the undo repaints and
// paints only the area the step changed.
#include "annotation/InkUndo.h"
#include "platform/fake/MemoryScreenSurface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivanta {
namespace {

// Runs scripted pen, highlighter, eraser, clean, undo and redo steps against an in-memory surface
// and compares the picture after each step with one composed afresh. Screen ties the store, redraw
// and undo objects together; Run turns a step into calls on them, and Redrawn builds the expected
// picture from the store, so leftovers on the live surface show as a difference. Another test
// counts repaints and drawn areas, which the pixel comparison cannot see. The last one checks the
// key mapping alone.
constexpr int kW = 240;
constexpr int kH = 180;

enum class Act { Pen, Highlighter, Eraser, Clean, Undo, Redo };

struct UndoCase {
    const char* name;
    std::vector<Act> acts;
    std::vector<bool> answers; // of each Undo and Redo, in order
};

struct Screen {
    MemoryScreenSurface screen{kW, kH};
    StrokeStore store;
    // Members are initialised in declaration order, so redraw must stay below screen and store,
    // and undo below all three, or their constructors would be handed objects that do not exist
    // yet.
    StrokeRedraw redraw{screen, store, nullptr, {}, 1};
    InkUndo undo{screen, store, redraw};
    int strokes = 0;
    std::vector<bool> answers;

    Screen() {
        redraw.SetReshowToolbarAfterRedraw(false);
        undo.SetRepaintWait(std::chrono::milliseconds(0));
    }

    // Each stroke crosses the ones before it, so that an undo that repaints too little or
    // paints the others twice shows.
    void Stroke(Act a) {
        // Eraser strokes count too and an undo does not lower the counter, so a stroke drawn after
        // an undo lands elsewhere than the undone one. Stroke 2 runs from (80, 40) to (170, 170),
        // still inside 240 by 180.
        const int n = strokes++;
        const int x0 = 20 + 30 * n, y0 = 20 + 10 * (n % 3);
        const std::vector<StrokePoint> points = {
            {x0, y0}, {x0 + 40, y0 + 50}, {x0 + 20, y0 + 110}, {x0 + 90, y0 + 130}};
        if (a == Act::Eraser) {
            ASSERT_EQ(store.EraserStrokeStep(StrokeOp::StrokeBegin, 4, 30, 90 + 5 * n), 1);
            for (int x = 40; x < kW; x += 12)
                ASSERT_EQ(store.EraserStrokeStep(StrokeOp::StrokeAppend, 0, x, 90 + 5 * n), 1);
            ASSERT_EQ(store.EraserStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0), 1);
        } else {
            const bool marker = a == Act::Highlighter;
            ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeBegin, marker ? 0x00FFFF : 0x2020E0,
                                          marker ? 11 : 5, marker ? 1 : 0, points[0].x, points[0].y),
                      1);
            for (std::size_t i = 1; i < points.size(); ++i)
                ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, points[i].x, points[i].y), 1);
            ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
        }
        // The live ink as the redraw paints it.
        screen.RepaintAll();
        (void)redraw.RedrawStrokes(StrokeListId::Desktop);
    }

    void Run(Act a) {
        switch (a) {
        case Act::Pen:
        case Act::Highlighter:
        case Act::Eraser:
            Stroke(a);
            break;
        case Act::Clean: // as CleanScreen does it
            screen.RepaintAll();
            // This step removes no stroke itself but only sets the mark, which is why Redrawn must
            // ask for the mark before it looks at the list.
            store.SetClearPending(true);
            break;
        case Act::Undo:
            answers.push_back(undo.Undo(StrokeListId::Desktop));
            break;
        case Act::Redo:
            answers.push_back(undo.Redo(StrokeListId::Desktop));
            break;
        }
    }

    // What RedrawScreen shows now: the desktop, and the list unless its clean is pending.
    QImage Redrawn() {
        MemoryScreenSurface fresh{kW, kH};
        if (store.ClearPending(StrokeListId::Desktop))
            return fresh.Screenshot();
        const std::optional<StrokeList> list = store.CopyList(StrokeListId::Desktop);
        return list ? ComposeStrokes(fresh.Screenshot(), *list, nullptr, 1) : fresh.Screenshot();
    }
};

// Scans row by row and returns the first differing pixel as "x,y", or an empty string for equal
// pictures, so a failed assertion prints a place instead of two images.
std::string FirstDifference(const QImage& got, const QImage& want) {
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y))
                return std::to_string(x) + "," + std::to_string(y);
    return {};
}

class InkUndoOnScreen : public ::testing::TestWithParam<UndoCase> {};

TEST_P(InkUndoOnScreen, ShowsWhatARedrawOfTheRemainingStrokesPaints) {
    Screen s;
    for (const Act a : GetParam().acts) {
        // An ASSERT that fails in Stroke returns from that function alone; this wrapper ends the
        // test as well, so no later step runs on a half-built stroke.
        ASSERT_NO_FATAL_FAILURE(s.Run(a));
        const QImage want = s.Redrawn();
        ASSERT_EQ(FirstDifference(s.screen.Screenshot(), want), "")
            << "after step " << s.answers.size() << " of the undos and redos";
    }
    EXPECT_EQ(s.answers, GetParam().answers);
}

// The answers count the steps available: two strokes allow two undos, so the third answers false,
// and so does the third redo. In the last case the new stroke leaves nothing to redo, yet the Undo
// after the refused Redo still answers true.
INSTANTIATE_TEST_SUITE_P(
    Orders, InkUndoOnScreen,
    ::testing::Values(
        UndoCase{"UndoTheLastOfThree", {Act::Pen, Act::Pen, Act::Pen, Act::Undo}, {true}},
        UndoCase{"UndoAllThenRedoAll",
                 {Act::Pen, Act::Highlighter, Act::Undo, Act::Undo, Act::Undo, Act::Redo, Act::Redo,
                  Act::Redo},
                 {true, true, false, true, true, false}},
        UndoCase{"UndoneEraserBringsItsSquaresBack",
                 {Act::Pen, Act::Pen, Act::Eraser, Act::Undo, Act::Redo}, {true, true}},
        UndoCase{"UndoTheStrokeBeforeAnEraser",
                 {Act::Pen, Act::Eraser, Act::Pen, Act::Undo, Act::Undo}, {true, true}},
        UndoCase{"UndonePendingCleanBringsTheInkBack",
                 {Act::Pen, Act::Highlighter, Act::Clean, Act::Undo, Act::Redo, Act::Undo},
                 {true, true, true}},
        UndoCase{"UndoneCarriedOutCleanBringsTheInkBack",
                 {Act::Pen, Act::Pen, Act::Clean, Act::Pen, Act::Undo, Act::Undo, Act::Redo,
                  Act::Redo},
                 {true, true, true, true}},
        UndoCase{"DrawAfterUndoDropsTheRedo",
                 {Act::Pen, Act::Pen, Act::Undo, Act::Pen, Act::Redo, Act::Undo},
                 {true, false, true}}),
    [](const ::testing::TestParamInfo<UndoCase>& row) { return std::string(row.param.name); });

TEST(InkUndoOnScreen, RepaintsAndPaintsOnlyTheAreaOfTheStroke) {
    Screen s;
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(s.Run(Act::Pen));
    // Read before the undo takes the stroke away, and copied by value because the list is a
    // temporary that ends with this statement.
    const StrokeRecord last = s.store.CopyList(StrokeListId::Desktop)->Records.back();
    const ScreenArea ink = StrokeInkArea(last);
    // The area is the ink plus nine pixels on each side, clipped because the stroke's points reach
    // down to y 170 and the margin can pass the edge at 180.
    const ScreenArea want = ScreenArea{ink.left - 9, ink.top - 9, ink.right + 9, ink.bottom + 9}
                                .Intersected(s.screen.Bounds());
    ASSERT_LT(want.Width() * want.Height(), kW * kH / 2);
    // Both counts are baselines, since drawing the three strokes has already repainted and
    // painted.
    const int repaints = s.screen.Repaints();
    const std::size_t drawn = s.screen.DrawnAreas().size();
    ASSERT_TRUE(s.undo.Undo(StrokeListId::Desktop));
    EXPECT_EQ(s.screen.Repaints(), repaints + 1);
    const std::vector<ScreenArea> areas = s.screen.DrawnAreas();
    ASSERT_EQ(areas.size(), drawn + 1);
    EXPECT_EQ(areas.back(), want);
}

TEST(InkUndoKeys, ControlZUndoesControlYAndControlShiftZRedo) {
    struct Key {
        char letter;
        bool ctrl, shift, alt;
        InkKeyCommand want;
    };
    // Shift turns Ctrl+Z from undo into redo but leaves Ctrl+Y without a command, and adding Alt
    // to Ctrl+Z gives none either.
    for (const Key k : {Key{'Z', true, false, false, InkKeyCommand::Undo},
                        Key{'Z', true, true, false, InkKeyCommand::Redo},
                        Key{'Y', true, false, false, InkKeyCommand::Redo},
                        Key{'Y', true, true, false, InkKeyCommand::None},
                        Key{'Z', false, false, false, InkKeyCommand::None},
                        Key{'Z', true, false, true, InkKeyCommand::None},
                        Key{'X', true, false, false, InkKeyCommand::None}})
        EXPECT_EQ(InkKeyOf(k.letter, k.ctrl, k.shift, k.alt), k.want)
            << k.letter << " ctrl " << k.ctrl << " shift " << k.shift << " alt " << k.alt;
}

} // namespace
} // namespace brivanta
