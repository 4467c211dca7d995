// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/SpotLocator.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brivanta {

void PrintTo(const SpotBox& box, std::ostream* os) {
    *os << "(" << box.minX << ", " << box.minY << ", " << box.maxX << ", " << box.maxY << ")";
}
void PrintTo(const CameraPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace {

// A black frame in the capture layout (BGR, bottom row first) whose green bytes a test sets.
class TestFrame {
public:
    explicit TestFrame(std::int32_t w = 640, std::int32_t h = 480)
        : w_(w), h_(h), bytes_(static_cast<std::size_t>(w * h * 3), 0) {}

    // Green of pixel (x, y), y = 0 the top picture row.
    TestFrame& Set(std::int32_t x, std::int32_t y, std::uint8_t green) {
        bytes_[static_cast<std::size_t>(((h_ - 1 - y) * w_ + x) * 3 + 1)] = green;
        return *this;
    }
    // Fills columns x0..x1 and rows y0..y1, both inclusive.
    TestFrame& Fill(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    std::uint8_t green) {
        for (std::int32_t y = y0; y <= y1; ++y) {
            for (std::int32_t x = x0; x <= x1; ++x) {
                Set(x, y, green);
            }
        }
        return *this;
    }
    FrameView View() const { return FrameView{w_, h_, bytes_.data()}; }

private:
    std::int32_t w_;
    std::int32_t h_;
    std::vector<std::uint8_t> bytes_;
};

constexpr CameraRect FullFrame{0, 0, 640, 480};

// Runs a handler's two steps: the coarse scan, then LocateSpot from its hit.
std::optional<SpotBox> Track(const TestFrame& frame, std::uint8_t threshold,
                             const CameraRect& rect = FullFrame,
                             CoarseScanVariant variant = CoarseScanVariant::Pen) {
    const auto hit = CoarseScan(frame.View(), rect, threshold, variant);
    if (!hit) {
        return std::nullopt;
    }
    return LocateSpot(frame.View(), rect, *hit, threshold);
}

TEST(SpotBoxTest, EmptyBoxAndCentres) {
    const SpotBox empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty, (SpotBox{1000, 1000, 0, 0}));
    EXPECT_EQ(empty.Centre(), (CameraPoint{500, 500}));
    EXPECT_EQ((SpotBox{10, 20, 13, 25}).Centre(), (CameraPoint{11, 22})) << "truncates";
    EXPECT_FALSE((SpotBox{0, 0, 0, 0}).IsEmpty());
}

// ---- coarse scan ----------------------------------------------------------------------

struct ScanCase {
    std::string name;
    std::vector<CameraPoint> lit; // pixels set to green 200
    CameraRect rect;
    std::uint8_t threshold;
    std::optional<CameraPoint> mouse;
    std::optional<CameraPoint> pen; // the eraser finds what the pen finds on 640 x 480
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class CoarseScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(CoarseScanTest, FindsTheFirstBrightGridPixel) {
    const ScanCase& c = GetParam();
    TestFrame frame;
    for (const CameraPoint& p : c.lit) {
        frame.Set(p.x, p.y, 200);
    }
    const FrameView view = frame.View();
    EXPECT_EQ(CoarseScan(view, c.rect, c.threshold, CoarseScanVariant::Mouse), c.mouse);
    EXPECT_EQ(CoarseScan(view, c.rect, c.threshold, CoarseScanVariant::Pen), c.pen);
    EXPECT_EQ(CoarseScan(view, c.rect, c.threshold, CoarseScanVariant::Eraser), c.pen);
}

INSTANTIATE_TEST_SUITE_P(
    Grid, CoarseScanTest,
    ::testing::Values(
        ScanCase{"NoLight", {}, FullFrame, 150, std::nullopt, std::nullopt},
        ScanCase{
            "GridPixel", {{100, 50}}, FullFrame, 150, CameraPoint{100, 50}, CameraPoint{100, 50}},
        ScanCase{"EqualToThresholdCounts",
                 {{100, 50}},
                 FullFrame,
                 200,
                 CameraPoint{100, 50},
                 CameraPoint{100, 50}},
        ScanCase{"OneBelowThreshold", {{100, 50}}, FullFrame, 201, std::nullopt, std::nullopt},
        ScanCase{
            "OddColumnIsBetweenTheGrid", {{101, 50}}, FullFrame, 150, std::nullopt, std::nullopt},
        ScanCase{"OddRowIsBetweenTheGrid", {{100, 51}}, FullFrame, 150, std::nullopt, std::nullopt},
        ScanCase{"FirstInRowOrderWins",
                 {{10, 20}, {200, 10}, {2, 10}},
                 FullFrame,
                 150,
                 CameraPoint{2, 10},
                 CameraPoint{2, 10}},
        ScanCase{"TopLeftCorner", {{0, 0}}, FullFrame, 150, CameraPoint{0, 0}, CameraPoint{0, 0}},
        ScanCase{
            "LastGridColumn", {{638, 0}}, FullFrame, 150, CameraPoint{638, 0}, CameraPoint{638, 0}},
        ScanCase{"LastRowsOnlyForPenAndEraser",
                 {{300, 478}},
                 FullFrame,
                 150,
                 std::nullopt,
                 CameraPoint{300, 478}},
        ScanCase{"ThirdRowFromBottomForAll",
                 {{300, 476}},
                 FullFrame,
                 150,
                 CameraPoint{300, 476},
                 CameraPoint{300, 476}},
        ScanCase{"OutsideTheScanRect",
                 {{50, 50}, {200, 150}},
                 CameraRect{100, 100, 200, 200},
                 150,
                 std::nullopt,
                 std::nullopt},
        ScanCase{"GridStartsAtTheScanRectCorner",
                 {{100, 100}},
                 CameraRect{100, 100, 200, 200},
                 150,
                 CameraPoint{100, 100},
                 CameraPoint{100, 100}},
        ScanCase{"OddScanRectShiftsTheGrid",
                 {{100, 100}, {101, 101}},
                 CameraRect{101, 101, 200, 200},
                 150,
                 CameraPoint{101, 101},
                 CameraPoint{101, 101}}),
    [](const ::testing::TestParamInfo<ScanCase>& row) { return row.param.name; });

TEST(CoarseScanTest, EraserStepsTwoRowsOfTheWideFrameOnANarrowerOne) {
    // 3840 bytes are four rows of a 320-pixel frame: the eraser's second scanned row is
    // picture row 4. The scan reads only bytes of the frame.
    TestFrame frame(320, 240);
    frame.Set(10, 4, 200);
    const FrameView view = frame.View();
    EXPECT_EQ(CoarseScan(view, FullFrame, 150, CoarseScanVariant::Pen), (CameraPoint{10, 4}));
    EXPECT_EQ(CoarseScan(view, FullFrame, 150, CoarseScanVariant::Eraser), (CameraPoint{10, 2}));
    EXPECT_EQ(CoarseScan(TestFrame(320, 240).View(), FullFrame, 150, CoarseScanVariant::Eraser),
              std::nullopt);
}

TEST(CoarseScanTest, ScanRectLargerThanTheFrameIsCutToIt) {
    TestFrame frame(64, 48);
    frame.Set(62, 46, 200);
    EXPECT_EQ(CoarseScan(frame.View(), FullFrame, 150, CoarseScanVariant::Pen),
              (CameraPoint{62, 46}));
    EXPECT_EQ(CoarseScan(frame.View(), FullFrame, 150, CoarseScanVariant::Mouse), std::nullopt);
}

// ---- LocateSpot -----------------------------------------------------------------------

struct SpotCase {
    std::string name;
    TestFrame frame;
    std::uint8_t threshold;
    CameraRect rect;
    SpotBox expected;
};

void PrintTo(const SpotCase& c, std::ostream* os) {
    *os << c.name;
}

class LocateSpotTest : public ::testing::TestWithParam<SpotCase> {};

TEST_P(LocateSpotTest, MeasuresTheSpot) {
    const SpotCase& c = GetParam();
    const auto box = Track(c.frame, c.threshold, c.rect);
    ASSERT_TRUE(box.has_value()) << "the coarse scan found no spot";
    EXPECT_EQ(*box, c.expected);
}

SpotCase Square() {
    return {"SquareSpot",
            TestFrame().Fill(300, 200, 305, 205, 255),
            150,
            FullFrame,
            {300, 200, 305, 205}};
}

SpotCase LeftEdgeOfTheFrame() {
    return {"LeftEdgeOfTheFrame",
            TestFrame().Fill(0, 100, 3, 103, 255),
            150,
            FullFrame,
            {0, 100, 3, 103}};
}

SpotCase TopEdgeOfTheFrame() {
    return {"TopEdgeOfTheFrame",
            TestFrame().Fill(200, 0, 203, 3, 255),
            150,
            FullFrame,
            {200, 0, 203, 3}};
}

SpotCase LeftEdgeOfTheScanRect() {
    // The spot reaches past the rectangle's left edge: the cross stops at the edge and the
    // window starts there, so the pixels left of it never count.
    return {"LeftEdgeOfTheScanRect",
            TestFrame().Fill(96, 120, 105, 123, 255),
            150,
            CameraRect{100, 100, 400, 400},
            {100, 120, 105, 123}};
}

SpotCase RightEdgeOfTheFrame() {
    // The window ends two columns before the right edge, so columns 638 and 639 never count.
    // The cross walks row 102 and stops at the last column instead of reading on into the
    // next memory row, whose first pixel (0, 101) is bright: the centre stays at 637, so the
    // window starts at 617 and takes the pixel there.
    TestFrame f;
    f.Fill(636, 100, 639, 104, 255).Set(0, 101, 255).Set(617, 101, 255);
    return {"RightEdgeOfTheFrame", f, 150, FullFrame, {617, 100, 637, 104}};
}

SpotCase BottomEdgeOfTheFrame() {
    // Found by the pen scan in row 476; the window ends at row 478 (bottom - 2).
    return {"BottomEdgeOfTheFrame",
            TestFrame().Fill(300, 476, 303, 479, 255),
            150,
            FullFrame,
            {300, 476, 303, 477}};
}

SpotCase SpotInTheLastTwoRows() {
    // The pen scan finds row 478, but the window's rows end before it: the empty box.
    return {"SpotInTheLastTwoRows", TestFrame().Fill(300, 478, 303, 479, 255), 150, FullFrame,
            SpotBox{}};
}

SpotCase DimSpot() {
    // Every pixel lies between T and T + 19: found by the grid, empty box.
    return {"DimSpotBelowTheWindowThreshold", TestFrame().Fill(300, 200, 305, 205, 169), 150,
            FullFrame, SpotBox{}};
}

SpotCase RaisingThreshold() {
    // T = 150: t starts at 170 and rises to 171, then 200, and stays: 200 is past the
    // ceiling 180. Only the 200 pixel and the brighter one after it remain.
    TestFrame f;
    f.Set(300, 100, 171).Set(302, 100, 200).Set(304, 100, 175).Set(303, 101, 210);
    f.Set(301, 101, 199);
    return {"ThresholdRaisesTo171Then200", f, 150, FullFrame, {302, 100, 303, 101}};
}

SpotCase NoRaiseAt210() {
    // T = 210: t = c = 230, so no raise; 231 and 250 both count, 229 does not.
    TestFrame f;
    f.Fill(300, 100, 301, 101, 231).Set(300, 103, 250).Set(299, 105, 229);
    return {"NoRaiseAtThreshold210", f, 210, FullFrame, {300, 100, 301, 103}};
}

SpotCase NoRaiseAt230() {
    // T = 230: t = 250 above the ceiling 230; 249 stays out, 250 and 255 count.
    TestFrame f;
    f.Fill(300, 100, 303, 100, 249).Set(302, 100, 250).Set(303, 102, 255);
    return {"NoRaiseAtThreshold230", f, 230, FullFrame, {302, 100, 303, 102}};
}

SpotCase WrappedWindowThreshold() {
    // T = 240: t = 260 in 8 bits is 4, so the window counts the spot of 240 after raising
    // to it, where an unwrapped threshold would count nothing.
    return {"WindowThresholdWrapsAt240",
            TestFrame().Fill(300, 100, 303, 103, 240),
            240,
            FullFrame,
            {300, 100, 303, 103}};
}

SpotCase UnwrappedWindowThreshold() {
    // T = 235: t = 255 (no wrap), above every pixel of the spot of 240: the empty box.
    return {"WindowThresholdAt235Is255", TestFrame().Fill(300, 100, 303, 103, 240), 235, FullFrame,
            SpotBox{}};
}

SpotCase WindowStartsAtTheHitRow() {
    // A bright pixel above the hit row, between the grid's rows and columns, stays out:
    // the window starts at the hit's row, not at yc - 20.
    TestFrame f;
    f.Fill(300, 100, 303, 103, 255).Set(311, 97, 255);
    return {"WindowStartsAtTheHitRow", f, 150, FullFrame, {300, 100, 303, 103}};
}

SpotCase TallSpot() {
    // A bar of 60 rows: the cross's centre row is 129, so the window ends at row 149.
    return {"WindowEndsTwentyRowsBelowTheCentre",
            TestFrame().Fill(300, 100, 301, 159, 255),
            150,
            FullFrame,
            {300, 100, 301, 148}};
}

SpotCase WideSpot() {
    // A bar of 60 columns: the cross's centre column is 329, the window 309..348.
    return {"WindowIsFortyColumnsAroundTheCentre",
            TestFrame().Fill(300, 100, 359, 101, 255),
            150,
            FullFrame,
            {309, 100, 348, 101}};
}

INSTANTIATE_TEST_SUITE_P(
    Frames, LocateSpotTest,
    ::testing::Values(Square(), LeftEdgeOfTheFrame(), TopEdgeOfTheFrame(), LeftEdgeOfTheScanRect(),
                      RightEdgeOfTheFrame(), BottomEdgeOfTheFrame(), SpotInTheLastTwoRows(),
                      DimSpot(), RaisingThreshold(), NoRaiseAt210(), NoRaiseAt230(),
                      WrappedWindowThreshold(), UnwrappedWindowThreshold(),
                      WindowStartsAtTheHitRow(), TallSpot(), WideSpot()),
    [](const ::testing::TestParamInfo<SpotCase>& row) { return row.param.name; });

TEST(LocateSpotTest, EmptyBoxCentreLiesOutsideTheFrame) {
    const auto box = Track(TestFrame().Fill(300, 200, 301, 201, 160), 150);
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(box->IsEmpty());
    EXPECT_EQ(box->Centre(), (CameraPoint{500, 500}));
}

TEST(LocateSpotTest, BrighterCoreDropsTheHaloCollectedBeforeIt) {
    // Halo 175 around a core of 200, T = 150: the halo's first pixel raises t to 175, the
    // core raises it to 200 and drops the halo rows above; halo pixels after the core's first
    // pixel stay out because they are darker than 200.
    TestFrame f;
    f.Fill(300, 100, 309, 109, 175).Fill(304, 104, 305, 105, 200);
    const auto box = Track(f, 150);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(*box, (SpotBox{304, 104, 305, 105}));
    EXPECT_EQ(box->Centre(), (CameraPoint{304, 104}));
}

} // namespace
} // namespace brivanta
