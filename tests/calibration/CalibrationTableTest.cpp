// SPDX-License-Identifier: GPL-3.0-or-later
#include "LatticeFixtures.h"
#include "../support/LogCapture.h"

#include "calibration/CalibrationTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brivanta {
namespace {

using testing::kXs;
using testing::kYs;
using testing::MakeAxisTable;
using testing::SetAxisLattice;

// Checks the calibration table, which turns 640 x 480 camera pixels into projector screen
// coordinates through a 5 x 5 lattice of measured and derived points bounding 16 cells. The tests
// climb in the order the data flows: line crossings give the derived points, border points may be
// pushed outward, a cell maps a pixel to the screen, a zone shift adjusts screen y, and the build
// fills the lookup table. Most fixtures start from an evenly spaced upright lattice, so expected
// values can be worked out by hand, and then move single points. The build tests reuse the single
// steps to predict table entries, so a change in one step shows up in both places. The last group
// feeds collapsed, collinear and extreme lattices and checks that results stay bounded.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
// Differences between coordinates at the two ends reach 2^32 - 1, so the cases that use both need
// arithmetic wider than 32 bits.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// --- IntersectLines ---------------------------------------------------------------------

struct IntersectCase {
    // Also becomes the GoogleTest case name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    std::string name;
    PixelPoint p1, p2, p3, p4;
    // Empty when the lines have no usable crossing, whether they are parallel, have no direction,
    // or cross beyond 32 bits.
    std::optional<PixelPoint> expected;
};

class IntersectLinesTest : public ::testing::TestWithParam<IntersectCase> {};

// The points define infinite lines, p1-p2 and p3-p4, and comparing whole optionals checks the
// missing result and the coordinates in one step.
TEST_P(IntersectLinesTest, GivesTheTruncatedCrossing) {
    const auto& c = GetParam();
    EXPECT_EQ(IntersectLines(c.p1, c.p2, c.p3, c.p4), c.expected);
}

// NearlyParallelBeyond32Bits is not truly parallel: its directions are (1000000, 1) and (1000001,
// 1), so the determinant is -1 and the crossing lies at x = 1000000 * 1000001, about 10^12, which
// no 32-bit point can hold. ExtremeButParallel has x differences of 2^32 - 1, which would wrap in
// 32 bits before the determinant is formed.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntersectLinesTest,
    ::testing::Values(
        IntersectCase{"Perpendicular", {0, 0}, {10, 0}, {5, -5}, {5, 5}, PixelPoint{5, 0}},
        IntersectCase{"Diagonals", {0, 0}, {10, 10}, {0, 10}, {10, 0}, PixelPoint{5, 5}},
        // (-5, -2.5): truncation toward zero gives -2, not -3.
        IntersectCase{"NegativeTruncatesTowardZero", {-10, -5}, {10, 5}, {-5, -10}, {-5, 10},
                      PixelPoint{-5, -2}},
        IntersectCase{"FractionTruncates", {0, 0}, {3, 1}, {2, -10}, {2, 10}, PixelPoint{2, 0}},
        IntersectCase{"Parallel", {0, 0}, {10, 0}, {0, 5}, {10, 5}, std::nullopt},
        IntersectCase{"SameLine", {0, 0}, {10, 10}, {20, 20}, {30, 30}, std::nullopt},
        IntersectCase{"CoincidentPoints", {7, 7}, {7, 7}, {0, 0}, {10, 3}, std::nullopt},
        IntersectCase{"AllZero", {0, 0}, {0, 0}, {0, 0}, {0, 0}, std::nullopt},
        IntersectCase{"NearlyParallelBeyond32Bits", {0, 0}, {1000000, 1}, {0, 1},
                      {1000001, 2}, std::nullopt},
        IntersectCase{"ExtremeButParallel", {kMin, 0}, {kMax, 1}, {kMin, 1}, {kMax, 2},
                      std::nullopt},
        IntersectCase{"FarPoints", {100000, -100000}, {-100000, -100000}, {0, 100000},
                      {0, -100000}, PixelPoint{0, -100000}}),
    [](const auto& row) { return row.param.name; });

// --- derived points and extrapolation ---------------------------------------------------

TEST(DeriveSecondaryPoints, ReproducesAnUprightLattice) {
    // Q[0] to Q[3] are inputs like the nine grid points. Q[4] to Q[15] are zeroed first, so a
    // point the derivation failed to write cannot pass on its old, correct value.
    CalibrationTable t = MakeAxisTable();
    for (std::size_t j = 4; j < 16; ++j)
        t.SecondaryPoints[j] = {0, 0};
    t.DeriveSecondaryPoints();
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            EXPECT_EQ(t.LatticePoint(col, row),
                      (PixelPoint{kXs[static_cast<std::size_t>(col)],
                                  kYs[static_cast<std::size_t>(row)]}))
                << col << "," << row;
}

// The fallback applies point by point, so one undefined line affects just the three derived points
// that lie on it.
TEST(DeriveSecondaryPoints, ParallelLinesGiveTheMidpointOfTheGridPoints) {
    CalibrationTable t = MakeAxisTable();
    // Q[0] on Q[2] makes the vertical line of lattice column 1 undefined: Q[4], Q[9] and
    // Q[14] fall back to the middle of their grid rows.
    t.SecondaryPoints[2] = t.SecondaryPoints[0];
    t.DeriveSecondaryPoints();
    EXPECT_EQ(t.SecondaryPoints[4], (PixelPoint{170, 40}));
    EXPECT_EQ(t.SecondaryPoints[9], (PixelPoint{170, 240}));
    EXPECT_EQ(t.SecondaryPoints[14], (PixelPoint{170, 440}));
    // Odd midpoints truncate toward zero.
    t.GridPoints[0] = {-71, 40};
    // Q[0] still equals Q[2], so the midpoint rule applies again: (-71 + 270) / 2 = 99.5, stored
    // as 99.
    t.GridPoints[1] = {270, 40};
    t.DeriveSecondaryPoints();
    EXPECT_EQ(t.SecondaryPoints[4], (PixelPoint{99, 40}));
}

// A build says once which points took the midpoint; settings never calibrated (every point
// zero, as at each start before the first calibration) are no fault to warn about.
TEST(DeriveSecondaryPoints, SaysOnceWhichPointsTookTheMidpoint) {
    // Must exist before the first build, and it keeps collecting over both builds. The exact
    // comparison at the end therefore also proves that the first build added nothing.
    test::LogCapture log;
    CalibrationTable uncalibrated;
    // The argument false builds from the points without extrapolating the border.
    uncalibrated.BuildCalibration(false);
    // The streamed front() is evaluated only when the check fails, that is when there is at least
    // one line, so it does not read an empty list.
    EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();

    CalibrationTable t = MakeAxisTable();
    t.SecondaryPoints[2] = t.SecondaryPoints[0];
    t.BuildCalibration(false);
    // Three fallbacks give a single message with the indices in ascending order, not one message
    // per point.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "lattice points 4, 9, 14 have no intersection; using the grid midpoints"}));
}

TEST(ExtrapolateBorderPoints, PushesEveryBorderPointOutward) {
    // W 1024: F_x = 18, a_x = 247, 100 px to the neighbour: 8 px. H 768: F_y = 18,
    // a_y = 183: (100 * 18) / 183 + 1 = 10 px.
    CalibrationTable t = MakeAxisTable(1024, 768);
    // Changes the points in place, so a second call would push them out again from their new
    // positions.
    t.ExtrapolateBorderPoints();
    // Only the first and last values differ from the input lattice. A point in the middle of a
    // side moves along one axis, while a corner moves along both: (70, 40) becomes (62, 30).
    const std::array<std::int32_t, 5> xs{62, 170, 270, 370, 478};
    const std::array<std::int32_t, 5> ys{30, 140, 240, 340, 450};
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            EXPECT_EQ(t.LatticePoint(col, row), (PixelPoint{xs[static_cast<std::size_t>(col)],
                                                            ys[static_cast<std::size_t>(row)]}))
                << col << "," << row;
}

// The push is proportional to the distance between a border point and the lattice point next to
// it, so moving an inner point changes the borders beside it and no others.
TEST(ExtrapolateBorderPoints, UsesEachPointsOwnNeighbour) {
    CalibrationTable t = MakeAxisTable(1024, 768);
    t.LatticeRef(1, 2) = {200, 240}; // Q[9], the neighbour of P[3], is 130 px away
    t.LatticeRef(3, 3) = {330, 300}; // Q[3]: neighbour of Q[13] (x) and of Q[15] (y)
    t.ExtrapolateBorderPoints();
    // 130 * 18 / 247 is 9 after truncation, plus 1 gives 10, so x becomes 60 instead of the 62 of
    // the even lattice.
    EXPECT_EQ(t.GridPoints[3].x, 70 - (130 * 18) / 247 - 1);
    EXPECT_EQ(t.SecondaryPoints[13].x, 470 + (140 * 18) / 247 + 1);
    // The vertical push divides by a_y = 183: 140 * 18 / 183 is 13, plus 1 gives 14, so y becomes
    // 454.
    EXPECT_EQ(t.SecondaryPoints[15].y, 440 + (140 * 18) / 183 + 1);
    EXPECT_EQ(t.SecondaryPoints[3], (PixelPoint{330, 300})); // inner points stay
}

// A target spacing that is not positive would turn the push inward or divide by zero, so that axis
// is left alone while the other one is still extrapolated.
TEST(ExtrapolateBorderPoints, ScreenTooSmallForTheTargetsLeavesThatAxis) {
    CalibrationTable t = MakeAxisTable(30, 768); // a_x = (30 - 20 - 16) / 4 = -1
    t.ExtrapolateBorderPoints();
    // x keeps its 70, and y still moves by the usual 10 px from 40 to 30.
    EXPECT_EQ(t.GridPoints[0], (PixelPoint{70, 30}));
    EXPECT_EQ(t.GridPoints[8], (PixelPoint{470, 450}));
}

TEST(ExtrapolateBorderPoints, SaturatesInsteadOfOverflowing) {
    CalibrationTable t = MakeAxisTable(1024, 768);
    // Only 5 px remain before the 32-bit limit, while the push is about 156 million px. The
    // distance to the neighbour, 170 - (kMin + 5), is already larger than kMax.
    t.LatticeRef(0, 2) = {kMin + 5, 240};
    t.LatticeRef(4, 2) = {kMax - 5, 240};
    t.ExtrapolateBorderPoints();
    EXPECT_EQ(t.GridPoints[3].x, kMin);
    EXPECT_EQ(t.GridPoints[5].x, kMax);
}

TEST(ExtrapolateBorderPoints, FarTargetsAndFarPointsSaturateToo) {
    // An edited profile: points at both ends of 32 bits and targets pushed far off the
    // screen make the step times the target offset exceed 64 bits.
    CalibrationTable t = MakeAxisTable(1024, 768);
    t.Targets.Size = kMin;
    t.Targets.ShiftX = kMin;
    t.Targets.ShiftY = kMin;
    // The step from this point to its right neighbour is kMin - kMax = -(2^32 - 1), and the lower
    // pair set below has the same step in y.
    t.LatticeRef(3, 2) = {kMax, kMax};
    t.LatticeRef(4, 2) = {kMin, 240};
    t.LatticeRef(2, 3) = {370, kMax};
    t.LatticeRef(2, 4) = {370, kMin};
    t.ExtrapolateBorderPoints();
    // The result crosses the whole range, from kMin to kMax, so a wrapped product or sum would
    // show up as a different value.
    EXPECT_EQ(t.LatticePoint(4, 2).x, kMax);
    EXPECT_EQ(t.LatticePoint(2, 4).y, kMax);
}

// --- MapInCell ----------------------------------------------------------------------------

TEST(MapInCell, CellBasesFollowTheTruncatedQuarters) {
    // The width 1366 tells the roundings apart: the second base is 1366 / 4 = 341, the third is
    // 1366 / 2 = 683 and not 2 * 341 = 682, and the fourth is 3 * 341 = 1023 and not 3 * 1366 / 4
    // = 1024. At 1024 these formulas agree.
    for (const auto& [w, bases] :
         {std::pair{1024, std::array<std::int32_t, 4>{0, 256, 512, 768}},
          std::pair{1366, std::array<std::int32_t, 4>{0, 341, 683, 1023}}}) {
        CalibrationTable t = MakeAxisTable(w, 768);
        const std::array<std::int32_t, 4> baseY{0, 192, 384, 576};
        for (int c = 0; c < 16; ++c) {
            // Cells are numbered row by row, four to a row, so cell 6 is column 2 of row 1. The
            // cell's top left lattice point must land exactly on its base.
            const int k = c % 4;
            const int r = c / 4;
            EXPECT_EQ(t.MapInCell(kXs[static_cast<std::size_t>(k)],
                                  kYs[static_cast<std::size_t>(r)], c),
                      (PixelPoint{bases[static_cast<std::size_t>(k)],
                                  baseY[static_cast<std::size_t>(r)]}))
                << "W " << w << " cell " << c;
        }
    }
}

TEST(MapInCell, FarEdgeIsOnePixelPastTheCell) {
    // W 396: W/4 = 99 and the 100-px cell maps 1:1 (factor W/4 + 1 = 100).
    CalibrationTable t = MakeAxisTable(396, 396);
    EXPECT_EQ(t.MapInCell(170, 150, 5).x, 99);       // left edge of cell 5: W/4
    // 99 of 100 px across gives 99 * 100 / 100 = 99 on top of the base. The edge itself at x = 270
    // would give 199, one more than the base 198 of the next cell.
    EXPECT_EQ(t.MapInCell(269, 150, 5).x, 99 + 99);  // just left of its right edge
    EXPECT_EQ(t.MapInCell(220, 190, 5), (PixelPoint{99 + 50, 99 + 50}));
}

// The camera pixel is mapped through the given cell alone, without a build, so the clamping of
// that cell's edges is seen directly.
struct ClampCase {
    std::string name;
    int cell;
    PixelPoint camera;
    PixelPoint screen;
};

class MapInCellClampTest : public ::testing::TestWithParam<ClampCase> {};

// Lattice columns at -160, 160, 320, 480, 800 and rows at -100, 100, 200, 300, 600, so the
// outer edges lie outside the frame; W = H = 1020 makes W/4 + 1 = 256.
TEST_P(MapInCellClampTest, ClampsOnlyTheListedCells) {
    CalibrationTable t;
    t.ScreenWidth = 1020;
    t.ScreenHeight = 1020;
    SetAxisLattice(t, {-160, 160, 320, 480, 800}, {-100, 100, 200, 300, 600});
    const auto& c = GetParam();
    // Clamping moves a cell's outer edge to the frame before the ratio is taken. Cell 3 spans x
    // 480 to 800, cut to 640, so x = 560 is halfway and gives 765 + 128; uncut it would be a
    // quarter and give 765 + 64.
    EXPECT_EQ(t.MapInCell(c.camera.x, c.camera.y, c.cell), c.screen);
}

// Cell 12 is cut at the left and the bottom: its rows 300 to 600 end at 480, so y = 400 gives 100
// * 256 / 180 = 142. Cell 13 keeps the full 300 rows, so the same y gives 100 * 256 / 300 = 85.
INSTANTIATE_TEST_SUITE_P(
    Cells, MapInCellClampTest,
    ::testing::Values(
        ClampCase{"Cell0NotClamped", 0, {0, 0}, {128, 128}},
        ClampCase{"Cell3RightAndTop", 3, {560, 0}, {765 + 128, 0}},
        ClampCase{"Cell7Right", 7, {560, 150}, {765 + 128, 255 + 128}},
        ClampCase{"Cell11Right", 11, {560, 250}, {765 + 128, 510 + 128}},
        ClampCase{"Cell4NotClamped", 4, {0, 150}, {128, 255 + 128}},
        ClampCase{"Cell12LeftAndBottom", 12, {0, 400}, {0, 765 + 142}},
        ClampCase{"Cell13NotClamped", 13, {200, 400}, {255 + 64, 765 + 85}},
        ClampCase{"Cell15RightAndBottom", 15, {560, 400}, {765 + 128, 765 + 142}}),
    [](const auto& row) { return row.param.name; });

TEST(MapInCell, ZeroDenominatorGivesUnknown) {
    CalibrationTable t = MakeAxisTable();
    // A default table has no area in any cell, so even the origin pixel must not map.
    EXPECT_EQ(CalibrationTable().MapInCell(0, 0, 0), kUnknownEntry); // all points zero
    t.LatticeRef(1, 1) = {170, 40};  // cell 1's left edge is now a single point row
    t.LatticeRef(1, 0) = {170, 40};
    EXPECT_EQ(t.MapInCell(200, 100, 1), kUnknownEntry);
    // Starts again from the even lattice, so the collapsed left edge above cannot be the reason
    // for the next result.
    t = MakeAxisTable();
    t.LatticeRef(2, 0) = {170, 80};  // cell 1's top edge vertical: T undefined
    EXPECT_EQ(t.MapInCell(200, 100, 1), kUnknownEntry);
    // Valid cell numbers run from 0 to 15. Numbers beyond either end give the unknown entry
    // instead of reading past the lattice.
    EXPECT_EQ(t.MapInCell(200, 100, 16), kUnknownEntry);
    EXPECT_EQ(t.MapInCell(200, 100, -1), kUnknownEntry);
}

// A pixel may lie up to one cell width before the cell and up to two widths from its left edge.
// Both limits are inclusive, and y follows the same rule.
TEST(MapInCell, PixelFarOutsideItsCellIsUnknown) {
    CalibrationTable t = MakeAxisTable(1024, 768);
    // 200 / 100 * 257 = 514 in x and 10 * 193 / 100 = 19 in y, each added to the base of cell 5,
    // which is (256, 192).
    EXPECT_EQ(t.MapInCell(170 + 200, 150, 5), (PixelPoint{256 + 514, 192 + 19})); // 2 widths
    EXPECT_EQ(t.MapInCell(170 + 201, 150, 5), kUnknownEntry);
    EXPECT_EQ(t.MapInCell(170 - 100, 150, 5), (PixelPoint{256 - 257, 192 + 19}));
    EXPECT_EQ(t.MapInCell(170 - 101, 150, 5), kUnknownEntry);
    EXPECT_EQ(t.MapInCell(200, 140 - 101, 5), kUnknownEntry);
}

TEST(MapInCell, ResultsBeyond32BitsGiveUnknown) {
    // The scale factor is kMax / 4 + 1 = 2^29, so four cell widths already exceed the 32-bit
    // range.
    CalibrationTable t = MakeAxisTable(kMax, kMax);
    t.LatticeRef(1, 0) = {170, 40};
    t.LatticeRef(2, 0) = {171, 40}; // a 1-px wide top edge stretches x by 2^29 per pixel
    t.LatticeRef(2, 1) = {171, 140};
    EXPECT_EQ(t.MapInCell(600, 100, 1), kUnknownEntry);
}

struct MirrorCase {
    std::string name;
    // Stays a plain integer, so that a value outside the known positions can be tested.
    std::int32_t position;
    PixelPoint screen;
};

class MapInCellMirrorTest : public ::testing::TestWithParam<MirrorCase> {};

// Mirroring comes after the cell mapping and replaces x by W - x or y by H - y; position 1 does
// both. A value that is not known behaves as upright.
TEST_P(MapInCellMirrorTest, MirrorsByProjectorPosition) {
    CalibrationTable t = MakeAxisTable(396, 396);
    t.ProjectorPosition = GetParam().position;
    // Pixel (190, 150) is 20 and 10 px into cell 5, whose scale is 1:1 here, so the upright result
    // is 99 + 20 and 99 + 10.
    EXPECT_EQ(t.MapInCell(190, 150, 5), GetParam().screen); // upright: (119, 109)
}

INSTANTIATE_TEST_SUITE_P(Positions, MapInCellMirrorTest,
                         ::testing::Values(MirrorCase{"Upright", 0, {119, 109}},
                                           MirrorCase{"Turned", 1, {396 - 119, 396 - 109}},
                                           MirrorCase{"MirroredX", 2, {396 - 119, 109}},
                                           MirrorCase{"MirroredY", 3, {119, 396 - 109}},
                                           MirrorCase{"UnknownValue", 9, {119, 109}}),
                         [](const auto& row) { return row.param.name; });

TEST(MapInCell, MirroredScreenZeroBecomesTheWidth) {
    CalibrationTable t = MakeAxisTable(1024, 768);
    t.ProjectorPosition = projector_position::MirroredX;
    // W - 0 is 1024, one past the last screen column 1023. Code that uses mapped points must
    // accept the full width as a value.
    EXPECT_EQ(t.MapInCell(70, 40, 0).x, 1024);
}

// --- ShiftByZone --------------------------------------------------------------------------

struct ShiftCase {
    // The cases come in pairs around each band limit, so a limit that moves by one row or column
    // fails a named case.
    std::string name;
    std::int32_t position;
    PixelPoint before;
    PixelPoint after;
};

class ShiftByZoneTest : public ::testing::TestWithParam<ShiftCase> {};

// The point is changed in place, and the band is chosen from y before the shift. An x outside the
// screen blocks the shift: x = -1 with y = 200 stays as it is although 200 lies in the first band.
TEST_P(ShiftByZoneTest, AdjustsScreenYByZone) {
    CalibrationTable t;
    t.ScreenWidth = 1024;
    t.ScreenHeight = 768;
    t.ProjectorPosition = GetParam().position;
    PixelPoint p = GetParam().before;
    t.ShiftByZone(p);
    EXPECT_EQ(p, GetParam().after);
}

// H 768: bands 128..255 (+3) and 480..671 at x < 170 or x >= 854 (+4) for positions 0, 2;
// 54..328 and 438..657 (-4) for positions 1, 3.
INSTANTIATE_TEST_SUITE_P(
    Zones, ShiftByZoneTest,
    ::testing::Values(
        ShiftCase{"AboveFirstBand", 0, {500, 127}, {500, 127}},
        ShiftCase{"FirstBandTop", 0, {500, 128}, {500, 131}},
        ShiftCase{"FirstBandBottom", 0, {500, 255}, {500, 258}},
        ShiftCase{"BelowFirstBand", 0, {500, 256}, {500, 256}},
        ShiftCase{"LowerLeftCorner", 0, {169, 480}, {169, 484}},
        ShiftCase{"LowerLeftLastRow", 0, {0, 671}, {0, 675}},
        ShiftCase{"LowerLeftBelow", 0, {0, 672}, {0, 672}},
        ShiftCase{"LowerMiddle", 0, {170, 500}, {170, 500}},
        ShiftCase{"LowerRight", 0, {854, 500}, {854, 504}},
        ShiftCase{"LowerRightEdge", 0, {1023, 500}, {1023, 504}},
        ShiftCase{"PastTheWidth", 0, {1024, 500}, {1024, 500}},
        ShiftCase{"UnknownX", 0, {-1, 200}, {-1, 200}},
        ShiftCase{"UnknownBoth", 0, {-1, -1}, {-1, -1}},
        ShiftCase{"MirroredXFirstBand", 2, {10, 200}, {10, 203}},
        ShiftCase{"TurnedBelowFirstBand", 1, {10, 53}, {10, 53}},
        ShiftCase{"TurnedFirstBand", 1, {10, 54}, {10, 50}},
        ShiftCase{"TurnedFirstBandEnd", 1, {10, 328}, {10, 324}},
        ShiftCase{"TurnedGap", 1, {10, 329}, {10, 329}},
        ShiftCase{"MirroredYSecondBand", 3, {10, 438}, {10, 434}},
        ShiftCase{"MirroredYSecondBandEnd", 3, {10, 658}, {10, 658}},
        ShiftCase{"UnknownPosition", 4, {500, 200}, {500, 200}}),
    [](const auto& row) { return row.param.name; });

// --- the build ----------------------------------------------------------------------------

// The shift the build adds for an upright 1024 x 768 screen.
PixelPoint Shifted(PixelPoint p) {
    // Relies on a new table standing in the upright position, since only the screen size is set
    // here.
    CalibrationTable t;
    t.ScreenWidth = 1024;
    t.ScreenHeight = 768;
    t.ShiftByZone(p);
    return p;
}

// Row and column 4 are left out because a lattice point belongs to the cell to its lower right,
// and those points have none.
TEST(BuildCalibration, UprightViewMapsLatticePointsToCellBases) {
    CalibrationTable t = MakeAxisTable(1024, 768);
    t.BuildCalibration(false);
    const std::array<std::int32_t, 4> bx{0, 256, 512, 768};
    const std::array<std::int32_t, 4> by{0, 192, 384, 576};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            const PixelPoint cam = t.LatticePoint(col, row);
            const auto r = t.Lookup(cam.x, cam.y);
            // Asserted and not just expected, because the point is compared only when the pixel is
            // mapped.
            ASSERT_EQ(r.Status, LookupStatus::Mapped) << col << "," << row;
            // The shift depends on the base: row 1 has y = 192 and becomes 195. Row 3 has y = 576,
            // which becomes 580 at x = 0 but stays 576 at x = 768, short of the right corner that
            // begins at 854.
            EXPECT_EQ(r.Point, Shifted({bx[static_cast<std::size_t>(col)],
                                        by[static_cast<std::size_t>(row)]}))
                << col << "," << row;
        }
    EXPECT_EQ(t.Lookup(270, 240).Point, (PixelPoint{512, 384})); // screen centre
    // Half of 257 and 193 truncate to 128 and 96. The resulting y = 480 is in the lower band, but
    // x = 384 lies between the corners, so nothing is added.
    EXPECT_EQ(t.Lookup(220, 290).Point, (PixelPoint{256 + 128, 384 + 96}));
    EXPECT_EQ(t.CalibratedBox(), (PixelRect{70, 40, 470, 440}));
    EXPECT_EQ(t.ScanRect(), (PixelRect{0, 0, 640, 480}));
    // The right and bottom edges belong to no cell and lie outside the region.
    EXPECT_EQ(t.Lookup(470, 240).Status, LookupStatus::Outside);
    EXPECT_EQ(t.Lookup(270, 440).Status, LookupStatus::Outside);
    // The last pixel inside maps to (1022, 767), so the screen's end is nearly reached without
    // touching the edge.
    EXPECT_EQ(t.Lookup(469, 439).Point, (PixelPoint{768 + 99 * 257 / 100, 576 + 99 * 193 / 100}));
}

// A projector seen from below and to the left: the screen's corners land on a keystoned
// quadrilateral. The lattice points are the homography images of the screen lattice.
void SetKeystone(CalibrationTable& t) {
    // The third row makes the divisor w change across the screen, which gives the keystone. The
    // corner (0, 0) lands on (60, 50), while (1024, 0) has w = 0.877 and lands on (558, 33).
    const double h[3][3] = {{0.42, 0.05, 60}, {-0.02, 0.5, 50}, {-0.00012, 0.00009, 1}};
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) {
            const double u = 1024.0 * col / 4;
            const double v = 768.0 * row / 4;
            const double w = h[2][0] * u + h[2][1] * v + h[2][2];
            // The casts drop the fraction, so the points lie up to one pixel off the exact images,
            // as whole-pixel input would.
            t.LatticeRef(col, row) = {
                static_cast<std::int32_t>((h[0][0] * u + h[0][1] * v + h[0][2]) / w),
                static_cast<std::int32_t>((h[1][0] * u + h[1][1] * v + h[1][2]) / w)};
        }
}

// Walks each row and then each column of the frame and requires that screen x and y do not run
// backwards, which also covers the seams between cells.
TEST(BuildCalibration, KeystonedViewIsMonotonicInside) {
    CalibrationTable t;
    t.ScreenWidth = 1024;
    t.ScreenHeight = 768;
    SetKeystone(t);
    t.BuildCalibration(false);
    int mapped = 0;
    for (int y = 0; y < 480; ++y) {
        std::int32_t last = kMin;
        for (int x = 0; x < 640; ++x) {
            const auto r = t.Lookup(x, y);
            if (r.Status != LookupStatus::Mapped)
                continue;
            ++mapped;
            // The previous value survives unmapped pixels, so the order is checked across gaps
            // too.
            ASSERT_GE(r.Point.x, last) << x << "," << y;
            ASSERT_GE(r.Point.x, 0);
            ASSERT_LE(r.Point.x, 1024);
            last = r.Point.x;
        }
    }
    for (int x = 0; x < 640; ++x) {
        // Wider than the row check's variable because last - 4 would overflow 32 bits while last
        // is still kMin.
        std::int64_t last = kMin;
        for (int y = 0; y < 480; ++y) {
            const auto r = t.Lookup(x, y);
            if (r.Status != LookupStatus::Mapped)
                continue;
            // Leaving a shifted band lowers y again: the row before the end of the first band
            // gives 255 + 3 = 258, and the next one gives 256.
            ASSERT_GE(r.Point.y, last - 4) << x << "," << y; // the zone shift steps back <= 4
            ASSERT_GE(r.Point.y, 0);
            ASSERT_LE(r.Point.y, 768 + 4);
            last = r.Point.y;
        }
    }
    // Without this the loops would pass when nothing is mapped at all.
    EXPECT_GT(mapped, 100000);
}

// Middle is the answer when no band matches. It covers x = 700, beyond the frame, and (270, 240),
// inside the region, so a caller cannot use it to tell the two apart.
TEST(BuildCalibration, ZonesAroundTheRegion) {
    CalibrationTable t = MakeAxisTable();
    t.BuildCalibration(false);
    struct Probe { PixelPoint p; std::int32_t zone; };
    for (const Probe& probe : {Probe{{270, 10}, outside_zone::TopOrBottom},
                               Probe{{30, 10}, outside_zone::TopOrBottom},
                               // left of the top zone's slanted end: the left band
                               Probe{{10, 10}, outside_zone::Left},
                               Probe{{270, 470}, outside_zone::TopOrBottom},
                               Probe{{10, 240}, outside_zone::Left},
                               Probe{{69, 240}, outside_zone::Left},
                               Probe{{630, 240}, outside_zone::Right},
                               Probe{{470, 240}, outside_zone::Right},
                               Probe{{700, 240}, outside_zone::Middle},
                               Probe{{270, 240}, outside_zone::Middle}}) {
        EXPECT_EQ(t.ClassifyOutside(probe.p.x, probe.p.y), probe.zone)
            << probe.p.x << "," << probe.p.y;
    }
}

TEST(BuildCalibration, MirroredPositionKeepsPointsAndEarlierZones) {
    CalibrationTable t = MakeAxisTable();
    t.BuildCalibration(false);
    // Kept as a copy, since the second build works on the same table.
    const PixelRect left = t.LeftBand();
    t.ProjectorPosition = projector_position::MirroredX;
    // The upright derivation would put this point back to (170, 40), so the odd 171 shows whether
    // it ran.
    t.SecondaryPoints[4] = {171, 40}; // no derivation: it stays as set
    // Moves the left border by 40 px, so a left band computed anew would differ from the saved
    // one.
    t.GridPoints[3] = {30, 240};
    t.BuildCalibration(false);
    EXPECT_EQ(t.SecondaryPoints[4], (PixelPoint{171, 40}));
    EXPECT_EQ(t.LeftBand(), left);
    EXPECT_EQ(t.Lookup(70, 40).Point, (PixelPoint{1024, 0}));
}

// Folded lattices, where neighbouring cells overlap, take the tie rules.
class FoldedLattice : public ::testing::Test {
protected:
    void SetUp() override {
        t_ = MakeAxisTable(1024, 768);
        t_.ProjectorPosition = projector_position::MirroredY; // keeps all 25 points as set
    }
    // Repeats the two steps behind a table entry in their order: the cell mapping with its
    // mirroring first, then the zone shift, which needs the final screen y to choose a band.
    PixelPoint Through(int cell, int x, int y) {
        PixelPoint p = t_.MapInCell(x, y, cell);
        t_.ShiftByZone(p);
        return p;
    }
    // Tells which cells overlap at a pixel. The tests assert this first, so a changed lattice
    // cannot quietly make them check a pixel with no conflict.
    bool In(int cell, int x, int y) { return t_.CellPolygon(cell).Contains(x, y); }
    CalibrationTable t_;
};

TEST_F(FoldedLattice, HorizontalNeighboursGoToTheLeftCell) {
    t_.LatticeRef(3, 1) = {200, 140}; // cell 6 folds over into cell 5
    t_.BuildCalibration(false);
    ASSERT_TRUE(In(5, 260, 145) && In(6, 260, 145));
    // Rules out the rows above and below, so the result can only come from the choice between left
    // and right.
    ASSERT_FALSE(In(9, 260, 145) || In(10, 260, 145) || In(1, 260, 145) || In(2, 260, 145));
    // If both cells gave the same point, the check below could not tell which one won.
    ASSERT_NE(Through(5, 260, 145), Through(6, 260, 145));
    EXPECT_EQ(t_.Entry(260, 145), Through(5, 260, 145));
}

TEST_F(FoldedLattice, VerticalNeighboursGoToTheLowestCell) {
    // The left end of the edge between cells 5 and 9 rises to y = 100. At x = 175 that edge lies
    // at y = 107, so y = 130 is under it and inside cell 9.
    t_.LatticeRef(1, 2) = {170, 100}; // cells 5 and 9 fold up into cell 1
    t_.BuildCalibration(false);
    ASSERT_TRUE(In(1, 175, 130) && In(5, 175, 130) && In(9, 175, 130));
    ASSERT_FALSE(In(13, 175, 130));
    ASSERT_NE(Through(1, 175, 130), Through(9, 175, 130));
    ASSERT_NE(Through(5, 175, 130), Through(9, 175, 130));
    // A cell gives way when the cell directly below also contains the pixel, so 1 yields to 5 and
    // 5 yields to 9, the lowest on the camera image.
    EXPECT_EQ(t_.Entry(175, 130), Through(9, 175, 130));
}

// Recomputes the choice for the whole region with three folds at once, so sideways and vertical
// overlaps are also met in combination.
TEST_F(FoldedLattice, EveryRegionPixelTakesTheFirstQualifyingCell) {
    t_.LatticeRef(3, 1) = {200, 140};
    t_.LatticeRef(1, 2) = {170, 100};
    t_.LatticeRef(2, 3) = {400, 420};
    t_.BuildCalibration(false);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (!t_.IsCalibrated(x, y))
                continue;
            int cell = -1;
            // The lowest cell number that contains the pixel wins unless cell c + 4, the one
            // below, contains it as well. Cells 12 to 15 have no row below, and the test on c must
            // come first to keep c + 4 within range.
            for (int c = 0; c < 16 && cell < 0; ++c)
                if (In(c, x, y) && (c >= 12 || !In(c + 4, x, y)))
                    cell = c;
            // A pixel in the region that no cell claims is expected to be unknown. An unknown
            // point also passes through the shift unchanged.
            const PixelPoint expected = cell < 0 ? kUnknownEntry : Through(cell, x, y);
            ASSERT_EQ(t_.Entry(x, y), expected) << x << "," << y << " cell " << cell;
        }
}

TEST_F(FoldedLattice, UnclaimedPixelAboveTheTopEdgeTakesScreenXFromBelow) {
    // Q[4] straight above P[1]: cell 1's top edge is vertical, so the cell maps nothing, and
    // the region bulges above the grid line P[0]-P[1] (into pass 2's top polygon).
    t_.LatticeRef(1, 0) = {270, 20};
    t_.BuildCalibration(false);
    const int x = 265;
    const int y = 35;
    ASSERT_TRUE(t_.IsCalibrated(x, y));
    ASSERT_TRUE(In(1, x, y) && !In(0, x, y));
    EXPECT_EQ(t_.MapInCell(x, y, 1), kUnknownEntry);
    // The sides of cell 5 are vertical, so screen x is the same down this column: 256 + 95 * 257 /
    // 100 = 500. Any row inside the cell would serve.
    const PixelPoint below = t_.Entry(x, 150); // cell 5, the first known entry below
    ASSERT_NE(below.x, kUnknownCoordinate);
    EXPECT_EQ(t_.Entry(x, y), (PixelPoint{below.x, kUnknownCoordinate}));
    // A known x is enough for Mapped, so a caller can receive a point whose y is
    // kUnknownCoordinate.
    EXPECT_EQ(t_.Lookup(x, y).Status, LookupStatus::Mapped);
    // Cell 1's pixels below the grid line get the same screen x from the walk.
    EXPECT_EQ(t_.Entry(x, 100), (PixelPoint{below.x, kUnknownCoordinate}));
}

// Unlike the case above, nothing fills in screen x here. The pixel is inside the region, so the
// status is Unknown and not Outside.
TEST_F(FoldedLattice, UnclaimedPixelNoRuleReachesStaysUnknown) {
    t_.LatticeRef(1, 0) = {170, 140}; // Q[4] onto Q[0]: cell 1 is a triangle below y = 40
    t_.BuildCalibration(false);
    ASSERT_TRUE(t_.IsCalibrated(260, 100));
    ASSERT_TRUE(In(1, 260, 100));
    EXPECT_EQ(t_.Entry(260, 100), kUnknownEntry);
    EXPECT_EQ(t_.Lookup(260, 100).Status, LookupStatus::Unknown);
}

// --- degenerate input ---------------------------------------------------------------------

// Degenerate lattices may map a pixel a little outside the screen, never wildly.
void ExpectOnlySoundEntries(const CalibrationTable& t) {
    // Holds the largest distance of a mapped coordinate from the screen centre (512, 384). The
    // subtraction is done in 64 bits, so an extreme entry cannot overflow inside the check itself.
    std::int64_t worst = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const auto r = t.Lookup(x, y);
            if (r.Status == LookupStatus::Mapped)
                worst = std::max({worst, std::abs(std::int64_t{r.Point.x} - 512),
                                  std::abs(std::int64_t{r.Point.y} - 384)});
        }
    // Allows x from -512 to 1536 and y from -640 to 1408 on a 1024 x 768 screen.
    EXPECT_LE(worst, 1024);
}

TEST(BuildCalibration, FreshSettingsWithAllPointsZeroCalibrateNothing) {
    CalibrationTable t;
    t.ScreenWidth = 1024;
    t.ScreenHeight = 768;
    t.BuildCalibration(false);
    EXPECT_EQ(t.CalibratedBox(), PixelRect{});
    for (int y = 0; y < 480; y += 3)
        for (int x = 0; x < 640; x += 3)
            ASSERT_EQ(t.Lookup(x, y).Status, LookupStatus::Outside);
    // Raw entries outside the region are (0, 0), which is also a real screen position. Only the
    // status from Lookup tells the two apart.
    for (const PixelPoint& e : t.LookupTable())
        ASSERT_EQ(e, (PixelPoint{0, 0}));
}

TEST(BuildCalibration, CollinearPointsBuildWithoutArea) {
    CalibrationTable t;
    t.ScreenWidth = 1024;
    t.ScreenHeight = 768;
    // All points satisfy y = x / 2, and the secondary points below use the same line. The grid
    // midpoints fall on it without rounding, for example (0, 0) and (40, 20) give (20, 10), so
    // truncation cannot create a sliver of area.
    for (std::size_t i = 0; i < 9; ++i)
        t.GridPoints[i] = {static_cast<std::int32_t>(40 * i), static_cast<std::int32_t>(20 * i)};
    for (std::size_t j = 0; j < 4; ++j)
        t.SecondaryPoints[j] = {static_cast<std::int32_t>(50 * j + 10),
                                static_cast<std::int32_t>(25 * j + 5)};
    t.BuildCalibration(false);
    ExpectOnlySoundEntries(t);
    int calibrated = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            calibrated += t.IsCalibrated(x, y) ? 1 : 0;
    EXPECT_EQ(calibrated, 0); // the derived points fall back onto the same line: no area
}

struct FarCase {
    std::string name;
    // A negative column means that every lattice point is replaced; otherwise the pair names the
    // single point to move.
    int col, row;
};

class FarPointTest : public ::testing::TestWithParam<FarCase> {};

TEST_P(FarPointTest, BuildsWithoutUndefinedBehaviour) {
    CalibrationTable t = MakeAxisTable();
    const auto& c = GetParam();
    if (c.col < 0) {
        for (auto& p : t.GridPoints)
            p = {100000, -100000};
        for (auto& p : t.SecondaryPoints)
            p = {100000, -100000};
    } else {
        // The listed positions are grid points or Q[0], which the build takes as input. A derived
        // point would be overwritten by the upright build before it had any effect.
        t.LatticeRef(c.col, c.row) = {100000, -100000};
    }
    t.BuildCalibration(false);
    ExpectOnlySoundEntries(t);
    // The scan area stays within the frame however far the points lie, which bounds both the work
    // and the table writes.
    EXPECT_EQ(t.ScanRect(), (PixelRect{0, 0, 640, 480}));
    EXPECT_EQ(t.Lookup(-1, 0).Status, LookupStatus::Outside);
    EXPECT_EQ(t.Lookup(0, 480).Status, LookupStatus::Outside);
    EXPECT_EQ(t.Lookup(kMin, kMax).Status, LookupStatus::Outside);
    (void)t.ClassifyOutside(kMin, kMax);
    // And once more storing, which extrapolates the far point further out.
    t.BuildCalibration(true);
    ExpectOnlySoundEntries(t);
}

INSTANTIATE_TEST_SUITE_P(Points, FarPointTest,
                         ::testing::Values(FarCase{"AllPoints", -1, -1},
                                           FarCase{"TopLeftCorner", 0, 0},
                                           FarCase{"CellCentre", 1, 1},
                                           FarCase{"Centre", 2, 2},
                                           FarCase{"BottomRightCorner", 4, 4}),
                         [](const auto& row) { return row.param.name; });

TEST(BuildCalibration, HugeLatticeAroundTheFrameStaysInRange) {
    CalibrationTable t;
    t.ScreenWidth = 1024;
    t.ScreenHeight = 768;
    // The frame fits entirely into cell 10, whose corner is at (0, 0) and whose sides are 50000 px
    // long. Its corners are not the outermost points in the direction of the frame's origin, so
    // pixel (0, 0) still maps after extrapolation.
    SetAxisLattice(t, {-100000, -50000, 0, 50000, 100000}, {-100000, -50000, 0, 50000, 100000});
    t.BuildCalibration(true);
    ExpectOnlySoundEntries(t);
    EXPECT_EQ(t.CalibratedBox(), (PixelRect{0, 0, 640, 480}));
    EXPECT_EQ(t.Lookup(0, 0).Status, LookupStatus::Mapped);
}

// Entry answers with the nearest frame pixel where Lookup reports Outside, so a caller that needs
// to know whether a position is in the frame must use Lookup.
TEST(Entry, ClampsReadsToTheFrame) {
    CalibrationTable t = MakeAxisTable();
    t.BuildCalibration(false);
    EXPECT_EQ(t.Entry(-5, -5), t.Entry(0, 0));
    EXPECT_EQ(t.Entry(kMax, kMax), t.Entry(639, 479));
    // The table holds one entry per camera pixel, 307200 in all, whatever the size of the
    // calibrated region.
    EXPECT_EQ(t.LookupTable().size(), 640u * 480u);
}

} // namespace
} // namespace brivanta
