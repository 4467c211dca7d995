// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RasterDeviceContext.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brivanta {
namespace {

// Draws lines through a RasterDeviceContext into a small pixel buffer and compares exactly which
// pixels changed. A typical test makes a Canvas, hands its Buffer to the context, selects a pen,
// moves, draws and asks the Canvas for the changed pixels. The buffer points into the Canvas,
// which must therefore outlive the context. Guard values around the target show any write past an
// edge.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kGuard = 0x12345678u;

/// A w x h target inside a larger block whose border and row padding must stay untouched.
class Canvas {
public:
    // An 8 x 8 canvas gets a stride of 8 + 4 + 3 = 15 and 12 rows. The 3 odd columns make the
    // stride differ from the width, so code that steps by the width goes visibly wrong. stride_ is
    // declared before block_ because the block's size is computed from it.
    Canvas(int w, int h, std::uint32_t fill = kWhite)
        : w_(w), h_(h), stride_(w + 2 * kBorder + 3), block_(std::size_t(stride_) * (h + 2 * kBorder), kGuard) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                At(x, y) = fill;
    }
    // The stride is handed over in bytes, 4 for each pixel.
    PixelBuffer Buffer() { return {&At(0, 0), w_, h_, std::ptrdiff_t(stride_) * 4}; }
    // Takes coordinates down to -2 and so reaches the border as well: (-2, -2) is the block's
    // first element.
    std::uint32_t& At(int x, int y) { return block_[std::size_t(y + kBorder) * stride_ + x + kBorder]; }

    /// The pixels that differ from fill.
    std::set<std::pair<int, int>> Changed(std::uint32_t fill = kWhite) {
        // A pixel rewritten with the value it had is not noticed, so a test needs a pen and an
        // operation that really alter the fill.
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (At(x, y) != fill)
                    out.insert({x, y});
        return out;
    }
    bool GuardIntact() {
        std::size_t changed = 0;
        // For width 8 and stride 15 x runs from -2 to 12: columns 8 and 9 are the border, 10 to 12
        // the row padding.
        for (int y = -kBorder; y < h_ + kBorder; ++y)
            for (int x = -kBorder; x < stride_ - kBorder; ++x)
                if ((x < 0 || y < 0 || x >= w_ || y >= h_) && At(x, y) != kGuard)
                    ++changed;
        return changed == 0;
    }

private:
    static constexpr int kBorder = 2;
    int w_, h_, stride_;
    std::vector<std::uint32_t> block_;
};

using Pixels = std::set<std::pair<int, int>>;

// Operation 9, for example, must give 8, binary 1000, which is P AND D. The mask drops the upper
// bits, which the inverting operations set.
TEST(RasterOpTest, EveryOperationFollowsItsTruthTable) {
    // Pen 1100 and destination 1010 put each (P, D) pair in one bit: the result is value - 1.
    for (int op = 1; op <= 16; ++op)
        EXPECT_EQ(ApplyRasterOp(static_cast<RasterOp>(op), 0b1100, 0b1010) & 0xF, std::uint32_t(op - 1)) << op;
}

struct ThinLineCase {
    const char* Name;
    DevicePoint From, To;
    Pixels Expected;
};

class ThinLineTest : public ::testing::TestWithParam<ThinLineCase> {};

TEST_P(ThinLineTest, DrawsBresenhamWithoutTheEndPixel) {
    const ThinLineCase& c = GetParam();
    Canvas canvas(8, 8);
    RasterDeviceContext dc(canvas.Buffer());
    dc.SelectPen({0x000000FF, 1});
    dc.MoveTo(c.From);
    dc.LineTo(c.To);
    EXPECT_EQ(canvas.Changed(), c.Expected);
    // The position moves to the end point even if that pixel is left out, clipped away or no line
    // was drawn.
    EXPECT_EQ(dc.CurrentPosition(), c.To);
    EXPECT_TRUE(canvas.GuardIntact());
}

// In "Shallow" the exact line passes y = 0.5 at x = 1 and 1.5 at x = 3; both ties stay on the
// lower number. In "Steep" x is 1.33 at y = 1 and 1.67 at y = 2, hence columns 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Lines, ThinLineTest,
    ::testing::Values(
        ThinLineCase{"Diagonal", {1, 1}, {2, 2}, {{1, 1}}},
        ThinLineCase{"Horizontal", {2, 5}, {6, 5}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}}},
        ThinLineCase{"VerticalUp", {3, 4}, {3, 1}, {{3, 4}, {3, 3}, {3, 2}}},
        ThinLineCase{"Shallow", {0, 0}, {4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        ThinLineCase{"Steep", {1, 0}, {2, 3}, {{1, 0}, {1, 1}, {2, 2}}},
        ThinLineCase{"SinglePoint", {4, 4}, {4, 4}, {}},
        ThinLineCase{"ClippedAtTheEdges", {-2, 3}, {10, 3}, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}},
        ThinLineCase{"EntirelyOutside", {-5, -5}, {-1, 9}, {}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(RasterDeviceContextTest, HugeCoordinatesAreClippedWithoutWalkingTheLine) {
    Canvas canvas(8, 8);
    RasterDeviceContext dc(canvas.Buffer());
    // The distance along each axis is 4000000000, more than a signed 32-bit number holds and far
    // too many steps to walk. Only (0, 0) to (7, 7) lie on the canvas.
    dc.MoveTo({-2000000000, -2000000000});
    dc.LineTo({2000000000, 2000000000});
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(canvas.At(i, i), 0xFF000000u) << i; // black pen at first
    EXPECT_EQ(canvas.Changed().size(), 8u);
    EXPECT_TRUE(canvas.GuardIntact());
}

TEST(RasterDeviceContextTest, PenColourIsBgrAndTheTopByteIsKept) {
    Canvas canvas(4, 1, 0x80FFFFFFu);
    RasterDeviceContext dc(canvas.Buffer());
    dc.SelectPen({0x00332211, 1}); // red 11, green 22, blue 33
    dc.MoveTo({0, 0});
    dc.LineTo({1, 0});
    // The pen's lowest byte is red, the buffer's is blue, so 332211 turns into 112233. The 0x80 on
    // top is the canvas's own and survives.
    EXPECT_EQ(canvas.At(0, 0), 0x80112233u);
}

TEST(RasterDeviceContextTest, MaskPenAndsThePenIntoTheScreen) {
    Canvas canvas(4, 1, 0xFF8080FFu);
    RasterDeviceContext dc(canvas.Buffer());
    dc.SelectPen({0x0000FFFF, 1}); // yellow
    // The setter returns the operation in force before, here the initial CopyPen.
    EXPECT_EQ(dc.SetRop2(RasterOp::MaskPen), RasterOp::CopyPen);
    dc.MoveTo({0, 0});
    dc.LineTo({2, 0});
    // Yellow is FFFF00 in the buffer's order, and FFFF00 AND 8080FF is 808000.
    EXPECT_EQ(canvas.At(0, 0), 0xFF808000u);
    EXPECT_EQ(canvas.At(1, 0), 0xFF808000u);
    EXPECT_EQ(canvas.At(2, 0), 0xFF8080FFu);
}

TEST(RasterDeviceContextTest, PolylineDrawsEachPixelOnceAndLeavesThePositionAlone) {
    Canvas canvas(8, 8, 0xFF000000u);
    RasterDeviceContext dc(canvas.Buffer());
    dc.SelectPen({0x00FFFFFF, 1});
    dc.SetRop2(RasterOp::XorPen); // a pixel drawn twice would turn back to black
    dc.MoveTo({7, 7});
    // The first leg runs along y = 3 and the last down x = 3, so they meet at (3, 3). For that
    // pixel to end up white, the legs must be joined into one set of pixels before the operation
    // is applied.
    const DevicePoint crossing[] = {{0, 3}, {6, 3}, {3, 0}, {3, 6}};
    dc.Polyline(crossing);
    EXPECT_EQ(canvas.At(3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.At(3, 6), 0xFF000000u) << "last point left out";
    EXPECT_EQ(canvas.At(6, 3), 0xFFFFFFFFu) << "inner vertices drawn once";
    EXPECT_EQ(dc.CurrentPosition(), (DevicePoint{7, 7}));

    Canvas untouched(8, 8);
    RasterDeviceContext other(untouched.Buffer());
    const DevicePoint one[] = {{2, 2}};
    // One point or none makes no segment, so nothing is drawn.
    other.Polyline(one);
    other.Polyline({});
    EXPECT_TRUE(untouched.Changed().empty());
}

TEST(RasterDeviceContextTest, WidePenHasRoundEnds) {
    Canvas canvas(32, 24);
    RasterDeviceContext dc(canvas.Buffer());
    dc.SelectPen({0x00000000, 5}); // radius 2.5
    dc.MoveTo({10, 10});
    dc.LineTo({20, 10});
    const auto changed = canvas.Changed();
    // With radius 2.5, (22, 10) is 2 from the end and drawn, (23, 10) is 3 away and not. At the
    // start (8, 9) is 2.24 from (10, 10) and inside the cap, while (8, 8) is 2.83 away and
    // outside.
    auto drawn = [&](int x, int y) { return changed.count({x, y}) == 1; };
    EXPECT_TRUE(drawn(20, 10)) << "wide lines include their end";
    EXPECT_TRUE(drawn(22, 10));
    EXPECT_FALSE(drawn(23, 10));
    EXPECT_TRUE(drawn(15, 12));
    EXPECT_FALSE(drawn(15, 13));
    EXPECT_TRUE(drawn(8, 9));
    EXPECT_FALSE(drawn(8, 8)) << "corner outside the round cap";
    EXPECT_TRUE(canvas.GuardIntact());
}

TEST(RasterDeviceContextTest, WidePenIsClippedAtTheBorder) {
    Canvas canvas(6, 6);
    RasterDeviceContext dc(canvas.Buffer());
    dc.SelectPen({0x00000000, 9});
    // The vertices lie outside the 6 x 6 canvas and the pen reaches 4.5 pixels around them, so
    // both the segments and the round joints have to be clipped.
    const DevicePoint line[] = {{-3, 0}, {8, 5}, {0, 7}};
    dc.Polyline(line);
    EXPECT_FALSE(canvas.Changed().empty());
    EXPECT_TRUE(canvas.GuardIntact());
}

} // namespace
} // namespace brivanta
