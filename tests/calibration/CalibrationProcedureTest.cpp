// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/CalibrationProcedure.h"

#include "LatticeFixtures.h"
#include "settings/SettingsStore.h"
#include "support/TempDir.h"
#include "annotation/ToolbarModel.h"
#include "capture/CGrabberCallback.h"
#include "capture/FrameRing.h"
#include "tracking/ModeController.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brivanta {
namespace {

// A 640 x 480 frame laid out as the ring holds it (bottom row first, BGR), all black.
class TestFrame {
public:
    TestFrame() : pixels_(static_cast<std::size_t>(kCameraWidth) * kCameraHeight * 3, 0) {}

    FrameView View() const { return FrameView{kCameraWidth, kCameraHeight, pixels_.data()}; }

    // Offset gives the first byte of the pixel, and with BGR order the green one follows. Blue and
    // red stay 0, so the tests pass only while the scan and the refinement work on green. There is
    // no range check: x must lie in 0..639 and y in 0..479, which keeps the centre of a Spot at
    // least 3 pixels from the border.
    void SetGreen(std::int32_t x, std::int32_t y, std::uint8_t g) {
        pixels_[View().Offset(x, y) + 1] = g;
    }
    // Columns x0..x1 and rows y0..y1, inclusive.
    void Fill(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t g) {
        for (std::int32_t y = y0; y <= y1; ++y)
            for (std::int32_t x = x0; x <= x1; ++x)
                SetGreen(x, y, g);
    }
    // A 7 x 7 spot centred on p.
    void Spot(PixelPoint p, std::uint8_t g = 220) { Fill(p.x - 3, p.y - 3, p.x + 3, p.y + 3, g); }

private:
    std::vector<std::uint8_t> pixels_;
};

// --- the spot scan -------------------------------------------------------------------------

TEST(ScanCalibrationSpot, ThreeRowsIsTheMinimum) {
    TestFrame two;
    two.Fill(100, 100, 105, 101, 200);
    EXPECT_FALSE(ScanCalibrationSpot(two.View(), 150));

    TestFrame three;
    three.Fill(100, 100, 105, 102, 200);
    // The box holds left, top, right and bottom, with the last column and row included, in the
    // same order as the arguments of Fill.
    EXPECT_EQ(ScanCalibrationSpot(three.View(), 150), (SpotScanBox{100, 100, 105, 102}));
}

TEST(ScanCalibrationSpot, APixelEqualToTheThresholdIsNotLit) {
    TestFrame f;
    f.Fill(100, 100, 105, 102, 150);
    EXPECT_FALSE(ScanCalibrationSpot(f.View(), 150));
    EXPECT_TRUE(ScanCalibrationSpot(f.View(), 149));
}

TEST(ScanCalibrationSpot, ARunReachingTheLastColumnIsDropped) {
    TestFrame f;
    f.Fill(630, 100, 639, 104, 200);
    EXPECT_FALSE(ScanCalibrationSpot(f.View(), 150));
    // One pixel short of the edge it counts.
    TestFrame g;
    g.Fill(630, 100, 638, 104, 200);
    EXPECT_EQ(ScanCalibrationSpot(g.View(), 150), (SpotScanBox{630, 100, 638, 104}));
}

// Two lit pixels are needed to make a run. A single one keeps the row's run open across the dark
// gap, so the box starts at 100 and not at 104, where the longer run begins.
TEST(ScanCalibrationSpot, ALonePixelJoinsTheNextLitPixelsOfItsRow) {
    TestFrame f;
    f.Fill(104, 100, 110, 102, 200);
    f.SetGreen(100, 100, 200); // alone, a gap of three, then the run
    EXPECT_EQ(ScanCalibrationSpot(f.View(), 150), (SpotScanBox{100, 100, 110, 102}));
}

TEST(ScanCalibrationSpot, OnlyTheFirstRunOfARowCounts) {
    TestFrame f;
    f.Fill(100, 100, 105, 102, 200);
    // At eleven rows this block is taller than the first, so neither size nor height decides which
    // one is taken: the scan leaves a row after its first run.
    f.Fill(300, 100, 305, 110, 200); // same rows, further right: never looked at
    EXPECT_EQ(ScanCalibrationSpot(f.View(), 150), (SpotScanBox{100, 100, 105, 102}));
}

TEST(ScanCalibrationSpot, ARowWhoseRunIsIgnoredDoesNotFinishTheBox) {
    TestFrame f;
    f.Fill(100, 100, 105, 102, 200);
    f.Fill(200, 103, 205, 103, 200); // right of the box: ignored, and no finish on this row
    f.Fill(100, 104, 105, 104, 200); // not the next row of the box: ignored
    // Row 105 is dark: the box finishes there.
    EXPECT_EQ(ScanCalibrationSpot(f.View(), 150), (SpotScanBox{100, 100, 105, 102}));
}

TEST(ScanCalibrationSpot, RunsOverlappingTheBoxWidenIt) {
    TestFrame f;
    f.Fill(100, 100, 105, 100, 200);
    f.Fill(95, 101, 102, 101, 200); // reaches past the left edge
    f.Fill(99, 102, 112, 102, 200); // starts inside, ends further right
    // The left edge is the smallest of 100, 95 and 99, the right edge the greatest of 105, 102 and
    // 112.
    EXPECT_EQ(ScanCalibrationSpot(f.View(), 150), (SpotScanBox{95, 100, 112, 102}));
}

TEST(ScanCalibrationSpot, AnEmptyFrameGivesNothing) {
    TestFrame f;
    EXPECT_FALSE(ScanCalibrationSpot(f.View(), 150));
    // A default view has no picture behind it and must be turned down rather than scanned.
    EXPECT_FALSE(ScanCalibrationSpot(FrameView{}, 150));
}

// --- RefineSpot ---------------------------------------------------------------------------

TEST(RefineSpotCentre, FiveByFiveLevelIsReachedByTwelvePixels) {
    // The level is the highest green value that at least half the box's pixels reach, with the
    // half rounded down. Each check below moves one pixel and shifts the count around that limit
    // of 12.
    const SpotScanBox box{100, 50, 104, 54};
    TestFrame f;
    f.Fill(100, 50, 104, 54, 100);
    f.Fill(100, 50, 104, 51, 200); // 10 pixels at 200
    f.SetGreen(100, 52, 200);
    f.SetGreen(101, 52, 200); // 12 at 200: half of 25 is 12
    EXPECT_EQ(RefineSpotCentre(f.View(), box, 151).Level, 200);
    f.SetGreen(101, 52, 180); // 11 at 200, 12 at 180 or more
    EXPECT_EQ(RefineSpotCentre(f.View(), box, 151).Level, 180);
    f.SetGreen(101, 52, 100); // 11 at 200 or more, then all 25 at 100
    // The last argument is no lower bound: a level of 100 stands although 151 was passed in. It
    // comes into play when the box is mostly dark.
    EXPECT_EQ(RefineSpotCentre(f.View(), box, 151).Level, 100);
}

TEST(RefineSpotCentre, UniformSquareGivesItsCentre) {
    TestFrame f;
    f.Fill(100, 50, 104, 54, 200);
    const SpotRefinement r = RefineSpotCentre(f.View(), {100, 50, 104, 54}, 151);
    EXPECT_EQ(r.Centre, (PixelPoint{102, 52}));
    EXPECT_EQ(r.Level, 200);
}

TEST(RefineSpotCentre, LevelAndCentreOfABrightCoreInADimBox) {
    // A dim 11 x 9 box with a bright 5 x 5 core off to the lower right.
    TestFrame f;
    f.Fill(100, 50, 110, 58, 160);
    f.Fill(105, 53, 109, 57, 250);
    // 25 of 99 pixels are bright; the level falls to 160, where every row is one run.
    const SpotRefinement dim = RefineSpotCentre(f.View(), {100, 50, 110, 58}, 151);
    EXPECT_EQ(dim.Level, 160);
    // The middle of the whole box, (100 + 110) / 2 and (50 + 58) / 2; the bright core does not
    // pull the centre towards itself.
    EXPECT_EQ(dim.Centre, (PixelPoint{105, 54}));
    // With the box around the core only the core counts.
    const SpotRefinement core = RefineSpotCentre(f.View(), {104, 52, 110, 58}, 151);
    EXPECT_EQ(core.Level, 250);
    EXPECT_EQ(core.Centre, (PixelPoint{107, 55}));
}

TEST(RefineSpotCentre, MostlyDarkBoxTakesTheFallbackLevel) {
    // A thin diagonal: few of the box's pixels have any green at all.
    TestFrame f;
    // Ten of the 100 pixels are lit where 50 are needed, and the rest have no green, so no level
    // above 0 is reached by half the box.
    for (std::int32_t i = 0; i < 10; ++i)
        f.SetGreen(200 + i, 100 + i, 220);
    const SpotRefinement r = RefineSpotCentre(f.View(), {200, 100, 209, 109}, 151);
    EXPECT_EQ(r.Level, 151);
    // No row has a run of two: the box's centre.
    EXPECT_EQ(r.Centre, (PixelPoint{204, 104}));
}

TEST(RefineSpotCentre, OneRowBoxAndRunsOfOnePixel) {
    TestFrame f;
    f.Fill(300, 200, 302, 200, 200);
    // Half of three pixels rounds down to one, and a box one row high must still give a centre.
    const SpotRefinement r = RefineSpotCentre(f.View(), {300, 200, 302, 200}, 151);
    EXPECT_EQ(r.Level, 200);
    EXPECT_EQ(r.Centre, (PixelPoint{301, 200}));
}

// --- CheckStep and CheckCellCentre --------------------------------------------------------

ProcedureState At(std::int32_t row, std::int32_t step) {
    // The fields not set here keep their defaults, which stand for the first phase with its nine
    // grid targets.
    ProcedureState s;
    s.GridRow = row;
    s.StepColumn = step;
    return s;
}

struct QuadrantCase {
    std::string name;
    PixelPoint spot;
    std::int32_t position;
};

// For the first target CheckStep does not judge the spot: it derives the projector position from
// the quadrant the spot lies in and writes it to the table.
class FirstTargetQuadrant : public ::testing::TestWithParam<QuadrantCase> {};

TEST_P(FirstTargetQuadrant, SetsTheProjectorPositionAndPasses) {
    CalibrationTable t;
    // Starts from a value that is no expected result, so the cases expecting 0 also prove that the
    // position was written.
    t.ProjectorPosition = 7;
    EXPECT_TRUE(CheckStep(At(0, 0), t, GetParam().spot.x, GetParam().spot.y));
    EXPECT_EQ(t.ProjectorPosition, GetParam().position);
}

// A spot counts as right of or below the middle only when x is greater than 320 or y greater than
// 240. Equality on either axis gives position 0, even at (400, 240), which lies in the right half.
INSTANTIATE_TEST_SUITE_P(Spots, FirstTargetQuadrant,
                         ::testing::Values(QuadrantCase{"LowerRightTurned", {400, 300}, 1},
                                           QuadrantCase{"UpperRightMirroredX", {400, 100}, 2},
                                           QuadrantCase{"LowerLeftMirroredY", {100, 300}, 3},
                                           QuadrantCase{"UpperLeftUpright", {100, 100}, 0},
                                           QuadrantCase{"MiddleColumnTie", {320, 300}, 0},
                                           QuadrantCase{"MiddleRowTie", {400, 240}, 0},
                                           QuadrantCase{"FrameCentre", {320, 240}, 0}),
                         [](const auto& row) { return row.param.name; });

// One call of CheckStep after the first target: the points already stored, the spot offered, and
// whether it may be taken.
struct StepCase {
    std::string name;
    std::int32_t position;
    ProcedureState state;
    std::vector<std::pair<std::size_t, PixelPoint>> points; // P[i] taken so far
    PixelPoint candidate;
    bool pass;
};

class CheckStepCases : public ::testing::TestWithParam<StepCase> {};

TEST_P(CheckStepCases, AgainstThePointsTaken) {
    const StepCase& c = GetParam();
    CalibrationTable t;
    t.ProjectorPosition = c.position;
    // Points that are not listed keep their default, so a case has to list the ones its step
    // refers to.
    for (const auto& [i, p] : c.points)
        t.GridPoints[i] = p;
    EXPECT_EQ(CheckStep(c.state, t, c.candidate.x, c.candidate.y), c.pass);
    // After the first target the position is an input and must come out unchanged.
    EXPECT_EQ(t.ProjectorPosition, c.position);
}

// Upright, top-left point at (220, 40): the second target's reference is 320 - 220 = 100,
// so x - 220 must lie in 60..140; its y window is 40 +- (240 - 40)/5 = 40.
const std::vector<std::pair<std::size_t, PixelPoint>> kTopLeft{{0, {220, 40}}};
// Upright top row at x 120, 320, 520 and y 60.
const std::vector<std::pair<std::size_t, PixelPoint>> kTopRow{
    {0, {120, 60}}, {1, {320, 60}}, {2, {520, 60}}};
// Lies only 40 pixels above the frame's middle row at y 240, so a middle target can be plausible
// without being more than 50 below. 230 is 30 below, 0.75 of that distance, and passes; 220 is 20
// below, half of it, and fails.
const std::vector<std::pair<std::size_t, PixelPoint>> kTopRowLow{
    {0, {120, 200}}, {1, {320, 200}}, {2, {520, 200}}};

// The middle row is taken from the right, so At(1, 0) is compared with P[2] at x 520; x 561 is 41
// off and outside the window. More than 50 below the top row passes at once: 111 does and 110 does
// not, for 50 of 180 is too small a ratio. ThirdTargetTooClose steps 110 after a spacing of 200,
// which is 0.55 and under the limit of 0.6. BottomRowFirst steps 180 after 180, while its
// counterpart steps 60. A position without rules, here 5, lets the spot pass.
INSTANTIATE_TEST_SUITE_P(
    Upright, CheckStepCases,
    ::testing::Values(
        StepCase{"RatioLowerBound", 0, At(0, 1), kTopLeft, {280, 40}, true},
        StepCase{"RatioBelowLowerBound", 0, At(0, 1), kTopLeft, {279, 40}, false},
        StepCase{"RatioUpperBound", 0, At(0, 1), kTopLeft, {360, 40}, true},
        StepCase{"RatioAboveUpperBound", 0, At(0, 1), kTopLeft, {361, 40}, false},
        StepCase{"WindowEdge", 0, At(0, 1), kTopLeft, {320, 80}, true},
        StepCase{"WindowOutside", 0, At(0, 1), kTopLeft, {320, 81}, false},
        StepCase{"ReferenceZeroOnlyZero", 0, At(0, 1), {{0, {320, 40}}}, {320, 40}, true},
        StepCase{"ReferenceZeroRejectsOne", 0, At(0, 1), {{0, {320, 40}}}, {321, 40}, false},
        StepCase{"NegativeReferenceRejectsEqual", 0, At(0, 1), {{0, {330, 40}}}, {330, 40}, false},
        StepCase{"NegativeReferenceRejectsLeft", 0, At(0, 1), {{0, {330, 40}}}, {324, 40}, false},
        StepCase{"ThirdTargetSpacing", 0, At(0, 2), kTopRow, {520, 60}, true},
        StepCase{
            "ThirdTargetTooClose", 0, At(0, 2), {{0, {120, 60}}, {1, {320, 60}}}, {430, 60}, false},
        StepCase{"MiddleRowMoreThan50Below", 0, At(1, 0), kTopRow, {520, 111}, true},
        StepCase{"MiddleRowFarBelow", 0, At(1, 0), kTopRow, {520, 470}, true},
        StepCase{"MiddleRowExactly50Below", 0, At(1, 0), kTopRow, {520, 110}, false},
        StepCase{"MiddleRowRatioWhenClose", 0, At(1, 0), kTopRowLow, {520, 230}, true},
        StepCase{"MiddleRowTooCloseForRatio", 0, At(1, 0), kTopRowLow, {520, 220}, false},
        StepCase{"MiddleRowOutsideColumnWindow", 0, At(1, 0), kTopRow, {561, 240}, false},
        StepCase{"MiddleRowSecond",
                 0,
                 At(1, 1),
                 {{0, {120, 60}}, {1, {320, 60}}, {2, {520, 60}}, {5, {520, 240}}},
                 {320, 240},
                 true},
        StepCase{"MiddleRowSecondWrongSide",
                 0,
                 At(1, 1),
                 {{0, {120, 60}}, {1, {320, 60}}, {2, {520, 60}}, {5, {520, 240}}},
                 {600, 240},
                 false},
        StepCase{"BottomRowFirst",
                 0,
                 At(2, 0),
                 {{0, {120, 60}}, {3, {120, 240}}, {4, {320, 240}}},
                 {120, 420},
                 true},
        StepCase{"BottomRowFirstTooHigh",
                 0,
                 At(2, 0),
                 {{0, {120, 60}}, {3, {120, 240}}, {4, {320, 240}}},
                 {120, 300},
                 false},
        StepCase{"SecondPhasePassesAnything",
                 0,
                 ProcedureState{4, 3, true, 0, 0, 9},
                 {},
                 {600, 470},
                 true},
        StepCase{"UnknownPositionPasses", 5, At(0, 1), kTopLeft, {600, 470}, true}),
    [](const auto& row) { return row.param.name; });

// The same rules with the sign of one axis turned. With position 2 the second target must lie 60
// to 140 left of 420, so 360 just passes and 480 is on the wrong side. With position 3 the window
// around y 440 is (440 - 240) / 5 = 40, so 400 passes and 399 does not. The next row must lie
// higher in the frame: 369 is 51 above 420, and 470 is below it.
INSTANTIATE_TEST_SUITE_P(
    Mirrored, CheckStepCases,
    ::testing::Values(
        // Mirrored left to right: the top row runs leftwards from (420, 40).
        StepCase{"XSecondTarget", 2, At(0, 1), {{0, {420, 40}}}, {360, 40}, true},
        StepCase{"XSecondTargetOnTheUprightSide", 2, At(0, 1), {{0, {420, 40}}}, {480, 40}, false},
        StepCase{"XMiddleRowStart",
                 2,
                 At(1, 0),
                 {{0, {520, 60}}, {1, {320, 60}}, {2, {120, 60}}},
                 {120, 240},
                 true},
        // Mirrored top to bottom: the top row lies low in the frame, at y 440.
        StepCase{"YSecondTarget", 3, At(0, 1), {{0, {220, 440}}}, {320, 400}, true},
        StepCase{"YSecondTargetOutsideWindow", 3, At(0, 1), {{0, {220, 440}}}, {320, 399}, false},
        StepCase{"YMiddleRowMoreThan50Above",
                 3,
                 At(1, 0),
                 {{0, {120, 420}}, {1, {320, 420}}, {2, {520, 420}}},
                 {520, 369},
                 true},
        StepCase{"YMiddleRowBelowTheTopRow",
                 3,
                 At(1, 0),
                 {{0, {120, 420}}, {1, {320, 420}}, {2, {520, 420}}},
                 {520, 470},
                 false}),
    [](const auto& row) { return row.param.name; });

// A spot offered for the centre of the top-left cell, under a given projector position and phase.
struct CellCase {
    std::string name;
    std::int32_t position;
    bool secondPhase;
    PixelPoint candidate;
    bool pass;
};

class CheckCellCentreCases : public ::testing::TestWithParam<CellCase> {};

TEST_P(CheckCellCentreCases, TwentyPixelsInsideTheCell) {
    const CellCase& c = GetParam();
    CalibrationTable t = testing::MakeAxisTable(); // P[0] (70, 40), P[1] (270, 40), P[3] (70, 240)
    // Set after the table is made, since the position decides whether the margins are checked at
    // all.
    t.ProjectorPosition = c.position;
    ProcedureState s;
    s.GridRow = 3;
    s.SecondPhase = c.secondPhase;
    EXPECT_EQ(CheckCellCentre(s, t, c.candidate.x, c.candidate.y), c.pass);
}

// The cell runs from 70 to 270 across and from 40 to 240 down. A margin of 20 leaves 90..250 and
// 60..220, both ends included, so the cases sit on a bound or one pixel past it. In the first
// phase, and for the mirrored position 2, even (0, 0) passes.
INSTANTIATE_TEST_SUITE_P(
    TopLeftCell, CheckCellCentreCases,
    ::testing::Values(CellCase{"NineteenRightFails", 0, true, {89, 140}, false},
                      CellCase{"TwentyRightPasses", 0, true, {90, 140}, true},
                      CellCase{"TwentyLeftOfTheRightEdge", 0, true, {250, 140}, true},
                      CellCase{"NineteenLeftOfTheRightEdge", 0, true, {251, 140}, false},
                      CellCase{"NineteenBelowTheTop", 0, true, {170, 59}, false},
                      CellCase{"TwentyAboveTheBottom", 0, true, {170, 220}, true},
                      CellCase{"NineteenAboveTheBottom", 0, true, {170, 221}, false},
                      CellCase{"FirstPhasePasses", 0, false, {0, 0}, true},
                      CellCase{"MirroredPasses", 2, true, {0, 0}, true}),
    [](const auto& row) { return row.param.name; });

TEST(CheckCellCentre, UsesTheCurrentCell) {
    CalibrationTable t = testing::MakeAxisTable();
    ProcedureState s;
    s.GridRow = 3;
    s.SecondPhase = true;
    // The cell's corner is found from its row and column: 270..470 by 240..440, which leaves
    // 290..450 by 260..420 after the margin. (370, 340) is inside; (170, 140) is the centre of the
    // cell at row 0, column 0 and must fail here.
    s.CellRow = 1;
    s.CellColumn = 1; // P[4] (270, 240) .. P[5].x 470, P[7].y 440
    EXPECT_TRUE(CheckCellCentre(s, t, 370, 340));
    EXPECT_FALSE(CheckCellCentre(s, t, 170, 140));
}

// --- the whole procedure ------------------------------------------------------------------

// Frames handed out one at a time; checks that each is given back exactly once.
struct FakeCamera {
    std::deque<std::shared_ptr<TestFrame>> queue;
    // Owns the frame between Acquire and Release. The view given out points into its pixels, so
    // dropping it earlier would leave the procedure with a dangling pointer.
    std::shared_ptr<TestFrame> held;
    int acquired = 0;
    int released = 0;
    int faults = 0;

    std::optional<FrameView> Acquire() {
        if (held)
            ++faults; // acquired again before giving the last one back
        // No frame is the camera's normal answer when the queue is empty: nothing is counted as
        // acquired and nothing may be released.
        if (queue.empty())
            return std::nullopt;
        held = queue.front();
        queue.pop_front();
        ++acquired;
        return held->View();
    }
    void Release() {
        // A release without a frame is counted as a fault and as a release, so it also upsets the
        // comparison of acquired with released.
        if (!held)
            ++faults;
        held.reset();
        ++released;
    }
    void Push(PixelPoint spot) {
        auto f = std::make_shared<TestFrame>();
        f->Spot(spot);
        queue.push_back(std::move(f));
    }
    void PushDark() { queue.push_back(std::make_shared<TestFrame>()); }
};

// A camera looking at a 1024 x 768 screen from below: the picture narrows toward its top.
PixelPoint CameraOf(PixelPoint screen) {
    // v runs from 0 at the top of the screen to 1 at the bottom, and the scale grows with it from
    // 0.34 to 0.42. The screen's centre (512, 384) has v 0.5 and scale 0.38 and lands on (320,
    // 235); the first target (18, 18) lands on (151, 58).
    const double v = screen.y / 768.0;
    const double scale = 0.34 + 0.08 * v;
    return {static_cast<std::int32_t>(320 + (screen.x - 512) * scale),
            static_cast<std::int32_t>(50 + v * 370)};
}

// Screen centres of the 13 targets in the order they are taken (defaults, 1024 x 768).
std::vector<PixelPoint> TargetCentres() {
    const std::int32_t xs[3] = {18, 512, 1006};
    const std::int32_t ys[3] = {18, 384, 750};
    std::vector<PixelPoint> out;
    // The middle row is walked from right to left, so the fourth target is (1006, 384) and the
    // sixth (18, 384). Tests that index this list count in the order taken, not in the order of
    // the grid.
    for (std::int32_t r = 0; r < 3; ++r)
        for (std::int32_t k = 0; k < 3; ++k)
            out.push_back({xs[r == 1 ? 2 - k : k], ys[r]});
    for (PixelPoint p : {PixelPoint{262, 198}, {765, 198}, {262, 573}, {765, 573}})
        out.push_back(p);
    return out;
}

class ProcedureRun : public ::testing::Test {
protected:
    // The hooks record what the procedure asks for and do nothing real, so a whole run takes place
    // on the test's thread without waiting. They capture this, and some read procedure or
    // reloadStore when called, which is why those may be set after the hooks are built.
    ProcedureRun() {
        table.ScreenWidth = 1024;
        table.ScreenHeight = 768;
        settings.CheckEnvThreshold = 150;
        settings.Threshold = 90;
        ProcedureHooks hooks;
        hooks.AcquireFrame = [this] { return camera.Acquire(); };
        hooks.ReleaseFrame = [this] { camera.Release(); };
        // The span does not own its shapes, so they are copied before the call returns.
        hooks.DrawTargets = [this](std::span<const TargetShape> shapes) {
            lastDrawn.push_back(std::vector<TargetShape>(shapes.begin(), shapes.end()));
        };
        hooks.Beep = [this] { events.push_back("beep"); };
        hooks.RepaintDesktop = [this] { events.push_back("repaint"); };
        hooks.TurnedPicture = [this] {
            events.push_back("turned");
            // Noted at the moment of the call, since the state after the step could not show
            // whether the frame went back before or after the hook.
            heldDuringTurnedHook = camera.held != nullptr;
            errorFlagInHook = procedure->ErrorFlag.load();
        };
        hooks.Sleep = [this](std::chrono::milliseconds ms) {
            events.push_back("sleep " + std::to_string(ms.count()));
        };
        // Keeps the work instead of running it, so a test can look at the state between the
        // worker's step and the UI thread's part.
        hooks.PostToUiThread = [this](std::function<void()> work) {
            uiQueue.push_back(std::move(work));
        };
        hooks.ReloadSettingsStore = [this] {
            if (reloadStore)
                reloadStore();
        };
        procedure = std::make_unique<CalibrationProcedure>(calibration, settings, flags, hooks);
        flags.CalibrationActive = true;
    }

    ActiveCalibration calibration;
    // Bound to the points inside calibration, which therefore has to be declared first.
    CalibrationTable& table = calibration.Points();
    SettingsStore settings;
    ModeFlags flags;
    FakeCamera camera;
    std::vector<std::vector<TargetShape>> lastDrawn;
    std::vector<std::string> events;
    // The two flags start with the opposite of what the test expects, so a hook that is not called
    // fails the checks.
    bool heldDuringTurnedHook = true;
    bool errorFlagInHook = false;
    std::deque<std::function<void()>> uiQueue; // what the step left to the UI thread
    std::function<void()> reloadStore;        // the settings store's reload
    // Declared last and so destroyed first, while the calibration, settings, flags and camera it
    // works with still exist.
    std::unique_ptr<CalibrationProcedure> procedure;

    void RunUiQueue() {
        while (!uiQueue.empty()) {
            // Taken out of the queue before it runs, so work that posts more work does not disturb
            // the loop, which goes on until the queue is empty.
            auto work = std::move(uiQueue.front());
            uiQueue.pop_front();
            work();
        }
    }
};

TEST_F(ProcedureRun, TakesThirteenPointsInOrderAndRebuildsTheMapping) {
    const std::vector<PixelPoint> targets = TargetCentres();
    std::vector<PixelPoint> camera13;
    for (PixelPoint s : targets)
        camera13.push_back(CameraOf(s));
    // Set here so that the check near the end can show that the last point clears it.
    procedure->Armed = true;

    // A dark frame takes no point but is still acquired and given back; it is the fourteenth frame
    // in the counts at the end.
    camera.PushDark();
    EXPECT_EQ(procedure->CalibrationStep(), 0);
    // Stops one short, because the thirteenth point also pushes the border points outward, stores
    // them and rebuilds the mapping. The raw points can be compared only before that.
    for (std::size_t i = 0; i < 12; ++i) {
        camera.Push(camera13[i]);
        ASSERT_EQ(procedure->CalibrationStep(), 1) << "point " << i + 1;
        EXPECT_EQ(procedure->State().PointsTaken, static_cast<std::int32_t>(i + 1));
    }
    // Before the last point the measured points lie where the camera saw them.
    const std::size_t gridIndex[9] = {0, 1, 2, 5, 4, 3, 6, 7, 8};
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(table.GridPoints[gridIndex[i]], camera13[i]) << "point " << i + 1;
    for (std::size_t j = 0; j < 3; ++j)
        EXPECT_EQ(table.SecondaryPoints[j], camera13[9 + j]);
    EXPECT_EQ(table.ProjectorPosition, projector_position::Upright);
    EXPECT_EQ(settings.Threshold.get(), 220); // the spots' level
    // Twelve points make no mapping yet; the table cannot look anything up until the last one is
    // taken.
    EXPECT_FALSE(table.IsCalibrated(camera13[4].x, camera13[4].y));

    // Storing reads the points back from the file, which also says "Threshold" 210 and
    // names a camera pipeline.
    test::TempDir dir;
    const std::string ini = dir.Write(
        "Setting.ini", "[SETTING]\r\nThreshold=210\r\nCamera Pipeline=videotestsrc\r\n");
    SettingsStore readBack;
    // The read-back goes into a store of its own. Loading into settings here would have the worker
    // change strings that the UI thread uses. Both readBack and dir must live until the last point
    // has been stored.
    table.SetStorage({ini, true, [&readBack, ini]() -> const SettingsStore& {
                          LoadSettings(readBack, SettingsLocation{ini, true, {}});
                          return readBack;
                      }});
    reloadStore = [this, ini] {
        events.push_back("reload");
        LoadSettings(settings, SettingsLocation{ini, true, {}});
    };
    // Holds on to the mapping in force before the last point, to compare it with the new one and
    // to see that it was replaced and not rebuilt in place.
    const auto before = calibration.Current();

    // Drops the beeps of the first twelve points, so that the list below holds the last step
    // alone.
    events.clear();
    camera.Push(camera13[12]);
    ASSERT_EQ(procedure->CalibrationStep(), 1);
    EXPECT_EQ(table.SecondaryPoints[3], camera13[12]);
    EXPECT_NE(dir.Read("Setting.ini").find("Calibration 9-y="), std::string::npos);
    // The worker publishes the new mapping whole, and leaves the settings store's reload to
    // the user-interface thread.
    EXPECT_NE(calibration.Current(), before);
    EXPECT_FALSE(before->IsCalibrated(camera13[4].x, camera13[4].y)) << "the old one is whole";
    EXPECT_EQ(events, (std::vector<std::string>{"repaint", "beep", "sleep 700", "beep"}));
    EXPECT_TRUE(settings.CameraPipeline.empty()) << "the worker rewrote the store's strings";
    EXPECT_EQ(settings.Threshold.get(), 150); // handed over from "CheckEnv Threshold"
    // Exactly one piece of work is waiting: the reload of the settings store.
    ASSERT_EQ(uiQueue.size(), 1u);
    RunUiQueue();
    EXPECT_EQ(events.back(), "reload");
    EXPECT_EQ(settings.CameraPipeline, "videotestsrc");
    // The file says 210, and the reload brings that in; 150 is seen only because "CheckEnv
    // Threshold" is copied over once more afterwards.
    EXPECT_EQ(settings.Threshold.get(), 150) << "handed over again after the reload";
    EXPECT_EQ(table.GridPoints[4], camera13[4]);     // the centre is not a border point
    EXPECT_LT(table.GridPoints[0].x, camera13[0].x); // border points pushed outward
    EXPECT_LT(table.GridPoints[0].y, camera13[0].y);
    EXPECT_GT(table.GridPoints[8].x, camera13[8].x);
    // The published mapping is built: the middle target maps near the middle of the screen.
    const LookupResult middle = calibration.Current()->Lookup(camera13[4].x, camera13[4].y);
    ASSERT_EQ(middle.Status, LookupStatus::Mapped);
    // The camera saw the middle target at (320, 235). The tolerance of 6 screen pixels covers its
    // whole-pixel position and the outward push of the border points.
    EXPECT_NEAR(middle.Point.x, 512, 6);
    EXPECT_NEAR(middle.Point.y, 384, 6);

    EXPECT_TRUE(flags.CalibrationDone.load());
    EXPECT_FALSE(procedure->Armed.load());
    EXPECT_FALSE(procedure->State().SecondPhase);
    // The last drawing shows all thirteen targets done.
    ASSERT_GE(lastDrawn.size(), 2u);
    // The final redraw comes as two calls, the grid targets and then the cell targets. 27 and 12
    // shapes make 39, which is three for each of the thirteen targets.
    EXPECT_EQ(lastDrawn[lastDrawn.size() - 2].size(), 27u);
    EXPECT_EQ(lastDrawn.back().size(), 12u);
    for (const auto& list : {lastDrawn[lastDrawn.size() - 2], lastDrawn.back()})
        for (const TargetShape& s : list)
            EXPECT_EQ(s.Pen, target_style::DonePen);

    EXPECT_EQ(camera.acquired, 14);
    EXPECT_EQ(camera.released, 14);
    EXPECT_EQ(camera.faults, 0);
}

TEST_F(ProcedureRun, RejectedSpotsLeaveTheTargetWhereItIs) {
    const std::vector<PixelPoint> targets = TargetCentres();
    camera.Push(CameraOf(targets[0]));
    ASSERT_EQ(procedure->CalibrationStep(), 1);
    // The third target's place offered for the second: too far to the right.
    camera.Push(CameraOf(targets[2]));
    camera.PushDark();
    EXPECT_EQ(procedure->CalibrationStep(), 0);
    EXPECT_EQ(procedure->CalibrationStep(), 0);
    // In order: StepColumn 1, GridRow 0, the phase, the two cell indices and PointsTaken 1. It is
    // the state right after the first point, so a rejected spot and a dark frame move nothing on.
    EXPECT_EQ(procedure->State(), (ProcedureState{1, 0, false, 0, 0, 1}));
    EXPECT_EQ(table.GridPoints[1], (PixelPoint{}));
    // The beep belongs to the accepted point; a rejected spot stays silent.
    EXPECT_EQ(std::count(events.begin(), events.end(), "beep"), 1);
    EXPECT_EQ(camera.acquired, camera.released);
    EXPECT_EQ(camera.faults, 0);
}

TEST_F(ProcedureRun, NoFrameMeansNothingToGiveBack) {
    EXPECT_EQ(procedure->CalibrationStep(), 0);
    EXPECT_EQ(camera.released, 0);
    // Without a frame the step returns before it draws the targets.
    EXPECT_TRUE(lastDrawn.empty());
}

// The point is taken as any first point (the user hears its beep); the error notice follows
// and the restart replaces the point.
TEST_F(ProcedureRun, PictureTurnedAt180DegreesTakesThePointBeepsThenSignalsTheError) {
    // Right of 320 and below 240, the quadrant of a picture turned by 180 degrees.
    camera.Push({400, 300});
    EXPECT_EQ(procedure->CalibrationStep(), 1);
    EXPECT_EQ(table.ProjectorPosition, projector_position::Turned);
    EXPECT_TRUE(flags.CalibrationDone.load());
    EXPECT_EQ(events, (std::vector<std::string>{"beep", "turned"}));
    // The frame has gone back before the notice is given, so a notice that waits for the user
    // cannot hold up the camera. ErrorFlag is set by then, so the hook finds the restart already
    // requested.
    EXPECT_FALSE(heldDuringTurnedHook);
    EXPECT_TRUE(errorFlagInHook);
    EXPECT_EQ(table.GridPoints[0], (PixelPoint{400, 300}));
    EXPECT_EQ(procedure->State().PointsTaken, 1);
    EXPECT_EQ(procedure->State().StepColumn, 1);
    EXPECT_NE(settings.Threshold.get(), 90) << "refined at the spot's level";
    EXPECT_TRUE(uiQueue.empty()) << "no mapping is built";
    EXPECT_EQ(camera.released, 1);
    EXPECT_EQ(camera.faults, 0);
}

TEST_F(ProcedureRun, RestartRequestGivesTheFrameBackAtOnceThenStartsOver) {
    const std::vector<PixelPoint> targets = TargetCentres();
    for (std::size_t i = 0; i < 3; ++i) {
        camera.Push(CameraOf(targets[i]));
        ASSERT_EQ(procedure->CalibrationStep(), 1);
    }
    // P[5] is where the fourth point would go, so an unchanged value shows that the spot was not
    // taken.
    const PixelPoint before = table.GridPoints[5];
    // The calibration command's restart path.
    procedure->ErrorFlag = true;
    flags.CalibrationActive = false;
    lastDrawn.clear();
    camera.Push(CameraOf(targets[3]));
    // The step still acquires the frame but sees ErrorFlag, gives it back and returns 0, although
    // the spot is a valid fourth point.
    EXPECT_EQ(procedure->CalibrationStep(), 0);
    EXPECT_TRUE(lastDrawn.empty()); // not even the targets
    EXPECT_EQ(table.GridPoints[5], before);
    EXPECT_EQ(procedure->State().PointsTaken, 3);
    EXPECT_EQ(camera.acquired, 4);
    EXPECT_EQ(camera.released, 4);

    // The new run: reset by the start, the worker clears the flag before each step.
    procedure->Reset();
    flags.CalibrationActive = true;
    const PixelPoint first = CameraOf(targets[0]);
    // Moved by (2, 1) from the first run's point, so that P[0] shows whether the new spot replaced
    // the old one.
    camera.Push({first.x + 2, first.y + 1});
    // WorkerFrame clears ErrorFlag and then takes the step. A direct CalibrationStep would give up
    // again while the flag is set.
    procedure->WorkerFrame();
    EXPECT_FALSE(procedure->ErrorFlag.load());
    EXPECT_EQ(table.GridPoints[0], (PixelPoint{first.x + 2, first.y + 1}));
    EXPECT_EQ(procedure->State().PointsTaken, 1);
    EXPECT_EQ(camera.acquired, camera.released);
    EXPECT_EQ(camera.faults, 0);
}

TEST_F(ProcedureRun, RefineSpotAdaptsTheTrackingThreshold) {
    TestFrame f;
    f.Fill(100, 50, 104, 54, 200);
    PixelPoint p{};
    settings.Threshold = 90;
    // The last argument says whether a threshold from an earlier target exists. With false the
    // level replaces it outright, 90 by 200. With true it may only go down, so the dimmest spot of
    // the run decides.
    procedure->RefineSpot(f.View(), {100, 50, 104, 54}, p, false); // first target: set
    EXPECT_EQ(settings.Threshold.get(), 200);
    EXPECT_EQ(p, (PixelPoint{102, 52}));
    f.Fill(100, 50, 104, 54, 230);
    procedure->RefineSpot(f.View(), {100, 50, 104, 54}, p, true); // higher: kept
    EXPECT_EQ(settings.Threshold.get(), 200);
    f.Fill(100, 50, 104, 54, 170);
    procedure->RefineSpot(f.View(), {100, 50, 104, 54}, p, true); // lower: taken
    EXPECT_EQ(settings.Threshold.get(), 170);

    TestFrame dark; // the fallback: one above "CheckEnv Threshold"
    procedure->RefineSpot(dark.View(), {100, 50, 104, 54}, p, true);
    // The fallback is below the 170 in force, so it is taken by the same rule.
    EXPECT_EQ(settings.Threshold.get(), 151);
}

TEST_F(ProcedureRun, DisplayChangeRebuildsForTheNewScreenAndRestartsTheMode) {
    testing::SetAxisLattice(table, testing::kXs, testing::kYs);
    // Built for the fixture's 1024 x 768 screen, so the lattice centre maps to half of that; the
    // same camera point is used again after the change.
    table.BuildCalibration(false);
    ASSERT_EQ(table.Lookup(270, 240).Point, (PixelPoint{512, 384 + 0}));
    flags.MouseActive = true;
    FrameHandlerState handlerState;
    handlerState.StrokeActive = true;
    handlerState.OutsideSeen = true;
    DisplayChangeHooks hooks;
    hooks.ScreenSize = [this] {
        events.push_back("size");
        return PixelPoint{2048, 1536};
    };
    hooks.RelayoutToolbar = [this] { events.push_back("layout"); };
    // Looks the point up at the moment the mode restarts, so the event text tells which mapping
    // the restarted mode would find.
    hooks.RestartSelectedMode = [this] {
        events.push_back("restart " +
                         std::to_string(calibration.Current()->Lookup(270, 240).Point.x));
    };

    EXPECT_EQ(procedure->HandleDisplayChange(handlerState, hooks), 1);
    EXPECT_FALSE(flags.MouseActive.load());
    EXPECT_FALSE(flags.CalibrationActive.load());
    EXPECT_FALSE(handlerState.StrokeActive.load());
    EXPECT_FALSE(handlerState.OutsideSeen.load());
    EXPECT_EQ(table.ScreenWidth, 2048);
    EXPECT_EQ(table.ScreenHeight, 1536);
    // The pause comes before the size is read. The last entry proves that the new mapping is
    // published before the mode starts: half of 2048 is 1024, where the old mapping would have
    // given 512.
    EXPECT_EQ(events, (std::vector<std::string>{"sleep 300", "size", "layout", "restart 1024"}));
}

// The program's wiring: the mouse worker holds FrameDispatchMutex while it waits in
// AcquireFrame, and no frame comes (the camera stopped). A display change must not wait for
// it: the rebuild, the new screen size and the mode restart all happen at once, and the
// waiting worker gets the new mapping with its next frame.
TEST(DisplayChangeWithoutFrames, DoesNotWaitForAWorkerThatWaitsForTheCamera) {
    FrameRing ring;
    ring.CreateSemaphores();
    CGrabberCallback grabber(ring);
    grabber.SetFrameSize(kCameraWidth, kCameraHeight);
    ActiveCalibration calibration;
    testing::SetAxisLattice(calibration.Points(), testing::kXs, testing::kYs);
    // The size must be set before Rebuild, which builds the mapping for it; it is also the size
    // the display change has to replace.
    calibration.Points().ScreenWidth = 1024;
    calibration.Points().ScreenHeight = 768;
    (void)calibration.Rebuild(false);
    SettingsStore settings;
    auto flags = std::make_shared<ModeFlags>();
    ToolbarModel toolbar;
    FrameHandlerState state;
    ModeController modes(flags, toolbar, state, settings, grabber);
    // Written by the worker and read by the test thread, hence atomic.
    std::atomic<int> waiting{0};
    FrameHandlers handlers;
    handlers.Mouse = [&] {
        // Counted before AcquireFrame blocks, for afterwards the count would not come until a
        // frame did.
        ++waiting;
        // A wait that ends without a frame, as at shutdown, leaves nothing to release.
        if (grabber.AcquireFrame())
            grabber.ReleaseFrame();
        return 0;
    };
    modes.SetHandlers(std::move(handlers));
    modes.StartMouseMode();
    // Waits at most 200 * 5 ms, one second, for the worker to enter its handler. Without this the
    // display change could run before anything is blocked, and the test would prove nothing.
    for (int i = 0; i < 200 && waiting.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(waiting.load(), 1) << "the worker waits for a frame inside the dispatch";

    CalibrationProcedure procedure(calibration, settings, *flags, ProcedureHooks{});
    DisplayChangeHooks hooks;
    hooks.ScreenSize = [] { return PixelPoint{2048, 1536}; };
    hooks.RestartSelectedMode = [&modes] { (void)modes.SelectMode(kSelectedModeId); };
    // Runs on a thread of its own, so that a call that hangs can be noticed by the timed wait
    // below.
    auto change = std::async(std::launch::async, [&] {
        return procedure.HandleDisplayChange(state, hooks);
    });
    const bool returned = change.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    // Must not be an ASSERT. Leaving the test here would destroy the future, whose destructor
    // waits for the task, and Shutdown, which frees the blocked worker, would not be reached.
    EXPECT_TRUE(returned) << "the display change waits for the camera";
    // The mapping is read although no frame has arrived, so the rebuild did not depend on the
    // worker finishing its own.
    EXPECT_EQ(calibration.Current()->ScreenWidth, 2048);
    EXPECT_EQ(calibration.Current()->Lookup(270, 240).Point.x, 1024);
    EXPECT_TRUE(flags->MouseActive.load()) << "the selected mode runs again";
    // Comes before change.get(): if the display change is stuck behind the worker, waking the
    // worker is what lets get() return.
    EXPECT_TRUE(modes.Shutdown()); // wakes the waiting worker
    EXPECT_EQ(change.get(), 1);
}

} // namespace
} // namespace brivanta
