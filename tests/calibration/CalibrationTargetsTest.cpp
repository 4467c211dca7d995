// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/CalibrationTargets.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brivanta {
namespace {

// Checks the shape lists that DrawGridTargets and DrawCentreTargets return for given states of the
// calibration procedure. Small helpers build a state, the draw call turns it and the constant
// kScreen into shapes, and Rectangles reduces those to corners and styles for comparison with
// literal pixel places. In the lists indexed here a target takes three consecutive shapes, its
// rectangle and then two cross lines, so the indices count in threes. The tests change no shared
// state and can run in any order.
const TargetScreen kScreen{1024, 768, TargetGeometry{16, 10, 10}};

// Holds only what the order tests compare. Size is left out, so the tests that care whether a
// square is 16 or 17 pixels wide look at the shapes themselves.
struct Placed {
    PixelPoint topLeft;
    bool current;
    friend bool operator==(const Placed&, const Placed&) = default;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Placed. A failed comparison then prints entries such as done@(10,376).
std::ostream& operator<<(std::ostream& os, const Placed& p) {
    return os << (p.current ? "current" : "done") << "@(" << p.topLeft.x << "," << p.topLeft.y
              << ")";
}

// The rectangles of a list, in painting order, with their style.
std::vector<Placed> Rectangles(const std::vector<TargetShape>& shapes) {
    std::vector<Placed> out;
    for (const TargetShape& s : shapes) {
        if (s.Kind != TargetShapeKind::Rectangle)
            continue;
        // Pen and brush must come as a matching pair, which is what lets the pen alone decide the
        // current flag below. The check is non-fatal, so the list is still completed after a
        // mismatch.
        EXPECT_TRUE((s.Pen == target_style::DonePen && s.Brush == target_style::DoneBrush) ||
                    (s.Pen == target_style::CurrentPen && s.Brush == target_style::CurrentBrush));
        out.push_back({{s.Rect.left, s.Rect.top}, s.Pen == target_style::CurrentPen});
    }
    return out;
}

// SecondPhase keeps its default, and NothingOutsideTheSecondPhase relies on that to get no centre
// targets.
ProcedureState GridAt(std::int32_t row, std::int32_t step) {
    ProcedureState s;
    s.GridRow = row;
    s.StepColumn = step;
    return s;
}

// Grid row 3 lies past the three grid rows 0 to 2. The step runs on from 4 to 7 in reading order
// of the cells: cell (1, 0) gives 4 + 2 * 1 + 0 = 6.
ProcedureState CellAt(std::int32_t row, std::int32_t col) {
    ProcedureState s;
    s.GridRow = 3;
    s.StepColumn = 4 + 2 * row + col;
    s.SecondPhase = true;
    s.CellRow = row;
    s.CellColumn = col;
    return s;
}

// Red sits in the lowest byte and blue in the third, so reading these values as RRGGBB would swap
// the two.
TEST(TargetStyle, ColoursAreBgrValues) {
    EXPECT_EQ(target_style::CurrentPen, 0x000000FFu);   // red
    EXPECT_EQ(target_style::CurrentBrush, 0x0000FF00u); // green
    EXPECT_EQ(target_style::DonePen, 0x00FFFFFFu);
    EXPECT_EQ(target_style::DoneBrush, 0x00000000u);
}

TEST(GridTargets, FirstTargetIsOneSquareWithItsCross) {
    const std::vector<TargetShape> shapes = DrawGridTargets(GridAt(0, 0), kScreen);
    ASSERT_EQ(shapes.size(), 3u);
    const ColourRef red = target_style::CurrentPen;
    const ColourRef green = target_style::CurrentBrush;
    // Right and bottom are one past the last pixel: 10 + 17 = 27.
    EXPECT_EQ(shapes[0],
              (TargetShape{TargetShapeKind::Rectangle, {10, 10, 27, 27}, {}, {}, red, green}));
    EXPECT_EQ(shapes[1].Kind, TargetShapeKind::Line);
    // The cross is not symmetric: the horizontal line lies 8 pixels below the top, the vertical
    // one 9 pixels right of the left edge.
    EXPECT_EQ(shapes[1].From, (PixelPoint{10, 18}));
    EXPECT_EQ(shapes[1].To, (PixelPoint{26, 18}));
    EXPECT_EQ(shapes[2].From, (PixelPoint{19, 10}));
    EXPECT_EQ(shapes[2].To, (PixelPoint{19, 26}));
    EXPECT_EQ(shapes[2].Pen, red);
}

TEST(GridTargets, SecondPhaseShowsAllNineDoneAt17PixelSquares) {
    const std::vector<TargetShape> shapes = DrawGridTargets(CellAt(0, 0), kScreen);
    std::vector<Placed> expected;
    // The gap between squares is (1024 - 2 * 10 - 3 * 16) / 2 = 478, so columns are 478 + 16 = 494
    // apart; rows are 350 + 16 = 366 apart. The nested loops also fix the expected order, row by
    // row from the left.
    for (std::int32_t top : {10, 376, 742})
        for (std::int32_t left : {10, 504, 998})
            expected.push_back({{left, top}, false});
    EXPECT_EQ(Rectangles(shapes), expected);
    for (const TargetShape& s : shapes) {
        if (s.Kind == TargetShapeKind::Rectangle) {
            EXPECT_EQ(s.Rect.right - s.Rect.left, 17);
            EXPECT_EQ(s.Rect.bottom - s.Rect.top, 17);
        }
    }
}

// The name becomes part of the test's name, so it must be unique in the suite and hold only
// letters, digits and underscores.
struct GridCase {
    std::string name;
    ProcedureState state;
    std::vector<Placed> rects;
};

class GridTargetsOrder : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridTargetsOrder, DoneBeforeTheCurrentInSnakeOrder) {
    EXPECT_EQ(Rectangles(DrawGridTargets(GetParam().state, kScreen)), GetParam().rects);
}

// While the middle row is in progress it runs from the right, with step 0 at x = 998 and step 2 at
// x = 10. Once the procedure has moved on, that row is listed from the left again, as the eighth
// target's case shows.
INSTANTIATE_TEST_SUITE_P(
    Points, GridTargetsOrder,
    ::testing::Values(
        GridCase{"Third", GridAt(0, 2), {{{10, 10}, false}, {{504, 10}, false}, {{998, 10}, true}}},
        GridCase{"FourthIsMiddleRowRight",
                 GridAt(1, 0),
                 {{{10, 10}, false}, {{504, 10}, false}, {{998, 10}, false}, {{998, 376}, true}}},
        GridCase{"SixthMiddleRowDoneFromTheRight",
                 GridAt(1, 2),
                 {{{10, 10}, false},
                  {{504, 10}, false},
                  {{998, 10}, false},
                  {{998, 376}, false},
                  {{504, 376}, false},
                  {{10, 376}, true}}},
        GridCase{"EighthBottomRowLeftToRight",
                 GridAt(2, 1),
                 {{{10, 10}, false},
                  {{504, 10}, false},
                  {{998, 10}, false},
                  {{10, 376}, false},
                  {{504, 376}, false},
                  {{998, 376}, false},
                  {{10, 742}, false},
                  {{504, 742}, true}}}),
    [](const auto& row) { return row.param.name; });

TEST(GridTargets, OnlyTheCurrentMiddleRowTargetHasItsCrossOnePixelLower) {
    const std::vector<TargetShape> current = DrawGridTargets(GridAt(1, 0), kScreen);
    // Three done targets of the top row, then the current one: rectangle, lines.
    ASSERT_EQ(current.size(), 12u);
    // The three done targets fill indices 0 to 8 and the current rectangle is 9, which leaves 10
    // and 11 for its horizontal and vertical lines.
    EXPECT_EQ(current[10].From, (PixelPoint{998, 376 + 8 + 1}));
    EXPECT_EQ(current[10].To, (PixelPoint{998 + 16, 376 + 8 + 1}));
    EXPECT_EQ(current[11].From, (PixelPoint{998 + 9, 376}));

    // Index 10 is again the fourth target's horizontal line, but that target is now the left
    // square at x = 10, because a finished middle row is listed from the left.
    const std::vector<TargetShape> done = DrawGridTargets(GridAt(2, 0), kScreen);
    // The middle row's targets, now done, have the cross at the usual height.
    EXPECT_EQ(done[10].From, (PixelPoint{10, 376 + 8}));
}

TEST(CentreTargets, NothingOutsideTheSecondPhase) {
    EXPECT_TRUE(DrawCentreTargets(GridAt(0, 0), kScreen).empty());
    EXPECT_TRUE(DrawCentreTargets(GridAt(2, 2), kScreen).empty());
}

struct CentreCase {
    std::string name;
    ProcedureState state;
    std::vector<Placed> rects;
};

class CentreTargetsOrder : public ::testing::TestWithParam<CentreCase> {};

TEST_P(CentreTargetsOrder, AddedOneByOne) {
    EXPECT_EQ(Rectangles(DrawCentreTargets(GetParam().state, kScreen)), GetParam().rects);
}

// Cell row 2 is past both cell rows, so all four cells count as done and none is current. The step
// stays at the last cell's 7.
ProcedureState AfterLastCentre() {
    ProcedureState s = CellAt(1, 1);
    s.CellRow = 2;
    s.CellColumn = 0;
    return s;
}

// A current cell in the left column is painted over its own done square and so appears twice; one
// in the right column appears once. Current squares on the right also sit slightly off their done
// places: (757, 191) against (757, 190), and (758, 566) against (757, 565).
INSTANTIATE_TEST_SUITE_P(
    Points, CentreTargetsOrder,
    ::testing::Values(
        CentreCase{"TopLeftCurrentOverItsDoneSquare",
                   CellAt(0, 0),
                   {{{254, 190}, false}, {{254, 190}, true}}},
        CentreCase{"TopRight", CellAt(0, 1), {{{254, 190}, false}, {{757, 191}, true}}},
        CentreCase{
            "BottomLeft",
            CellAt(1, 0),
            {{{254, 190}, false}, {{757, 190}, false}, {{254, 565}, false}, {{254, 565}, true}}},
        CentreCase{
            "BottomRight",
            CellAt(1, 1),
            {{{254, 190}, false}, {{757, 190}, false}, {{254, 565}, false}, {{758, 566}, true}}},
        CentreCase{
            "AllFourDoneAfterTheLast",
            AfterLastCentre(),
            {{{254, 190}, false}, {{757, 190}, false}, {{254, 565}, false}, {{757, 565}, false}}}),
    [](const auto& row) { return row.param.name; });

TEST(CentreTargets, DoneAndCurrentShapesOfOneCell) {
    const std::vector<TargetShape> shapes = DrawCentreTargets(CellAt(0, 1), kScreen);
    ASSERT_EQ(shapes.size(), 6u);
    // Done square of the top-left cell: 17 x 17, its vertical line one pixel short.
    EXPECT_EQ(shapes[0].Rect, (PixelRect{254, 190, 271, 207}));
    EXPECT_EQ(shapes[1].From, (PixelPoint{254, 198}));
    EXPECT_EQ(shapes[1].To, (PixelPoint{270, 198}));
    EXPECT_EQ(shapes[2].From, (PixelPoint{262, 190}));
    EXPECT_EQ(shapes[2].To, (PixelPoint{262, 205}));
    // Current square of the top-right cell: 16 x 16 with lines through its middle.
    EXPECT_EQ(shapes[3].Rect, (PixelRect{757, 191, 773, 207}));
    EXPECT_EQ(shapes[4].From, (PixelPoint{757, 199}));
    EXPECT_EQ(shapes[4].To, (PixelPoint{773, 199}));
    EXPECT_EQ(shapes[5].From, (PixelPoint{765, 191}));
    EXPECT_EQ(shapes[5].To, (PixelPoint{765, 207}));
    EXPECT_EQ(shapes[5].Pen, target_style::CurrentPen);
}

// Shapes 0 to 2 belong to cell (0, 0) and 3 is this cell's rectangle, so 4 is its horizontal line.
// In the left column that line starts on the square's edge itself, at x = 254.
TEST(CentreTargets, DoneSquareOfTheRightColumnStartsItsCrossOnePixelIn) {
    const std::vector<TargetShape> shapes = DrawCentreTargets(AfterLastCentre(), kScreen);
    ASSERT_EQ(shapes.size(), 12u);
    EXPECT_EQ(shapes[4].From, (PixelPoint{757 + 1, 190 + 8})); // cell (0, 1)
}

} // namespace
} // namespace brivanta
