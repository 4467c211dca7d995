// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/PolygonRegion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace brivanta {
namespace {

// Pins down which pixels PolygonRegion counts as inside: how edges are shared, how self-crossing
// outlines fill, and what happens with degenerate shapes and extreme coordinates. Contains is
// first checked against places worked out by hand. The last test then uses it as the yardstick for
// SpansOfRow on random polygons, so a mismatch there can come from either method.
TEST(PolygonRegion, LeftAndTopEdgesAreInsideRightAndBottomOutside) {
    const PolygonRegion square({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    EXPECT_TRUE(square.Contains(10, 10));
    EXPECT_TRUE(square.Contains(10, 19));
    EXPECT_TRUE(square.Contains(19, 10));
    EXPECT_TRUE(square.Contains(19, 19));
    EXPECT_FALSE(square.Contains(20, 15));
    EXPECT_FALSE(square.Contains(15, 20));
    EXPECT_FALSE(square.Contains(9, 15));
    EXPECT_FALSE(square.Contains(15, 9));
    // The same pixels whichever way round the polygon runs.
    const PolygonRegion reversed({{10, 20}, {20, 20}, {20, 10}, {10, 10}});
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 25; ++x)
            EXPECT_EQ(square.Contains(x, y), reversed.Contains(x, y)) << x << "," << y;
}

// At height y the common edge is at x = 30 + y / 2. In row 20 it passes exactly through pixel (40,
// 20), which must go to the right shape only. Claiming it twice or not at all would make both
// answers equal and fail the check.
TEST(PolygonRegion, NeighboursSharingASlantedEdgeSplitItsPixels) {
    // Two quadrilaterals with the common edge (30, 0)-(50, 40), like two lattice cells.
    const PolygonRegion left({{0, 0}, {30, 0}, {50, 40}, {0, 40}});
    const PolygonRegion right({{30, 0}, {80, 0}, {80, 40}, {50, 40}});
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            EXPECT_NE(left.Contains(x, y), right.Contains(x, y)) << x << "," << y;
}

// In row 50 two upward edges lie left of x = 50, at about 25 and 33, giving a winding of 2. In row
// 85 an upward and a downward edge lie to the left and cancel to 0, so the gap between the lower
// points stays outside.
TEST(PolygonRegion, NonZeroWindingFillsTheCentreOfAPentagram) {
    const PolygonRegion star({{50, 0}, {80, 90}, {5, 35}, {95, 35}, {20, 90}});
    EXPECT_TRUE(star.Contains(50, 50)); // wound twice: even-odd would leave it out
    EXPECT_TRUE(star.Contains(50, 10));
    EXPECT_FALSE(star.Contains(50, 85));
}

TEST(PolygonRegion, FewerThanThreeVerticesOrNoAreaIsEmpty) {
    EXPECT_FALSE(PolygonRegion().Contains(0, 0));
    EXPECT_FALSE(PolygonRegion({{0, 0}, {10, 10}}).Contains(5, 5));
    EXPECT_EQ(PolygonRegion({{0, 0}, {10, 10}}).Bounds(), PixelRect{});
    // The path runs out and back along one diagonal, so it encloses nothing. Its bounds still span
    // the vertices, which means that non-empty bounds do not promise a pixel inside.
    const PolygonRegion line({{0, 0}, {5, 5}, {10, 10}, {0, 0}});
    EXPECT_EQ(line.Bounds(), (PixelRect{0, 0, 10, 10}));
    for (int i = 0; i <= 10; ++i)
        EXPECT_FALSE(line.Contains(i, i));
}

TEST(PolygonRegion, ExtremeCoordinatesAreExact) {
    // The sides are 2^32 - 1 long, too much for a 32-bit difference, and a product of two such
    // lengths exceeds signed 64 bits.
    const PolygonRegion huge({{-2147483647 - 1, -2147483647 - 1},
                              {2147483647, -2147483647 - 1},
                              {2147483647, 2147483647},
                              {-2147483647 - 1, 2147483647}});
    EXPECT_TRUE(huge.Contains(0, 0));
    EXPECT_TRUE(huge.Contains(-2147483647 - 1, 0));
    EXPECT_FALSE(huge.Contains(2147483647, 0));
    // The slanted edge moves one pixel across in 200000 rows. In row 99999 it is at x = 0.999995,
    // still right of pixel 0.
    const PolygonRegion sliver({{0, -100000}, {1, 100000}, {0, 100000}});
    EXPECT_TRUE(sliver.Contains(0, 99999));
    EXPECT_FALSE(sliver.Contains(1, 0));
}

// The row spans the build uses must agree pixel for pixel with the point test.
TEST(PolygonRegion, RowSpansAgreeWithThePointTest) {
    // The fixed seed repeats the same polygons on each run with a given standard library, so a
    // reported round can be reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-200, 840);
    std::uniform_int_distribution<int> count(3, 16);
    for (int round = 0; round < 60; ++round) {
        std::vector<PixelPoint> v(static_cast<std::size_t>(count(rng)));
        for (auto& p : v)
            p = {coord(rng), coord(rng) * 3 / 4};
        const PolygonRegion poly(v);
        PolygonRegion::RowSpans spans;
        for (int y = -10; y < 490; y += 7) {
            std::vector<bool> fromSpans(640, false);
            // Polygons may reach beyond the columns 0 to 639, so this also exercises clipping. The
            // buffer is reused between rows, and only its first n entries belong to this one.
            const std::size_t n = poly.SpansOfRow(y, 0, 640, spans);
            for (std::size_t s = 0; s < n; ++s) {
                ASSERT_LT(spans[s].begin, spans[s].end);
                for (int x = spans[s].begin; x < spans[s].end; ++x)
                    fromSpans[static_cast<std::size_t>(x)] = true;
            }
            for (int x = 0; x < 640; ++x)
                ASSERT_EQ(fromSpans[static_cast<std::size_t>(x)], poly.Contains(x, y))
                    << "round " << round << " pixel " << x << "," << y;
        }
    }
}

} // namespace
} // namespace brivanta
