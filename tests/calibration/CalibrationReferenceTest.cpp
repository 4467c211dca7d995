// SPDX-License-Identifier: GPL-3.0-or-later
// BuildCalibration against a plain build that tests every pixel against the region and the
// cell polygons one by one, on random calibrations as a camera would see them.
#include "calibration/CalibrationTable.h"
#include "calibration/PolygonRegion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace brivanta {
namespace {

constexpr std::int32_t W = kCameraWidth;
constexpr std::int32_t H = kCameraHeight;

struct ReferenceResult {
    std::vector<PixelPoint> table;      // element x * 480 + y
    std::vector<std::uint8_t> inRegion; // element x * 480 + y
};

std::size_t Index(std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(x) * H + static_cast<std::size_t>(y);
}

// The region of the lattice's 16 border points.
PolygonRegion BorderRegion(const CalibrationTable& t) {
    auto L = [&t](int col, int row) { return t.LatticePoint(col, row); };
    return PolygonRegion({L(0, 0), L(1, 0), L(2, 0), L(3, 0), L(4, 0), L(4, 1), L(4, 2),
                          L(4, 3), L(4, 4), L(3, 4), L(2, 4), L(1, 4), L(0, 4), L(0, 3),
                          L(0, 2), L(0, 1)});
}

// The bounding box of the region's pixels, inside the frame or not, cut to the frame.
PixelRect PixelBox(const PolygonRegion& region) {
    const PixelRect hull = region.Bounds();
    std::int32_t left = hull.right, top = hull.bottom, right = hull.left, bottom = hull.top;
    for (std::int32_t y = hull.top; y < hull.bottom; ++y)
        for (std::int32_t x = hull.left; x < hull.right; ++x)
            if (region.Contains(x, y)) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
    return {std::max(left, 0), std::max(top, 0), std::min(right, W), std::min(bottom, H)};
}

// The build of the table from the points `t` holds after its own build (the derived ones
// included), starting from the table `before` it: pass 1 with one region test per pixel and
// cell, the border fill of pass 2 rule by rule, then the zone shift over the fill area. The
// fill area grows from `box`, the calibrated box.
ReferenceResult ReferenceBuild(const CalibrationTable& t, std::vector<PixelPoint> before,
                               const PixelRect& box) {
    auto L = [&t](int col, int row) { return t.LatticePoint(col, row); };
    const PolygonRegion region = BorderRegion(t);
    std::array<PolygonRegion, 16> cellPolygons;
    // A polygon holds no pixel outside the box of its vertices; the boxes only skip the
    // region tests that cannot succeed.
    std::array<PixelRect, 16> cellHulls;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            const auto c = static_cast<std::size_t>(4 * r + k);
            cellPolygons[c] = PolygonRegion({L(k, r), L(k + 1, r), L(k + 1, r + 1), L(k, r + 1)});
            cellHulls[c] = cellPolygons[c].Bounds();
        }
    auto inCell = [&](int c, std::int32_t x, std::int32_t y) {
        const auto i = static_cast<std::size_t>(c);
        return cellHulls[i].Contains(x, y) && cellPolygons[i].Contains(x, y);
    };
    const PixelRect regionHull = region.Bounds();

    ReferenceResult out{std::move(before), std::vector<std::uint8_t>(W * H, 0)};
    auto at = [&out](std::int32_t x, std::int32_t y) -> PixelPoint& {
        return out.table[Index(x, y)];
    };

    // Pass 1.
    bool any = false;
    for (std::int32_t y = 0; y < H; ++y)
        for (std::int32_t x = 0; x < W; ++x) {
            if (!regionHull.Contains(x, y) || !region.Contains(x, y))
                continue;
            out.inRegion[Index(x, y)] = 1;
            any = true;
            int cell = -1;
            for (int c = 0; c < 16 && cell < 0; ++c)
                if (inCell(c, x, y) && (c >= 12 || !inCell(c + 4, x, y)))
                    cell = c;
            at(x, y) = cell < 0 ? kUnknownEntry : t.MapInCell(x, y, cell);
        }
    if (!any)
        return out; // no pixel of the frame is calibrated: nothing to fill

    const PixelRect& b = box;

    const std::int32_t mx = 2 * t.Targets.ShiftX;
    const std::int32_t my = 2 * t.Targets.ShiftY;
    const PixelRect a{std::max(0, b.left - mx), std::max(0, b.top - my), std::min(W, b.right + mx),
                      std::min(H, b.bottom + my)};

    // Pass 2.
    const auto& P = t.GridPoints;
    auto inFrame = [](PixelPoint p) { return p.x >= 0 && p.y >= 0 && p.x < W && p.y < H; };
    const PixelRect tlr{a.left, a.top, P[0].x, P[0].y};
    const PixelRect trr{P[2].x, a.top, a.right, P[2].y};
    const PixelRect blr{a.left, P[6].y, P[6].x, a.bottom};
    const PixelRect brr{P[8].x, P[8].y, a.right, a.bottom};
    const PolygonRegion topSide({P[0], P[1], P[2], {P[2].x, a.top}, {P[0].x, a.top}});
    const PolygonRegion leftSide({P[0], P[3], P[6], {a.left, P[6].y}, {a.left, P[0].y}});
    const PolygonRegion bottomSide({P[6], P[7], P[8], {P[8].x, a.bottom}, {P[6].x, a.bottom}});
    const PolygonRegion rightSide({P[2], P[5], P[8], {a.right, P[8].y}, {a.right, P[2].y}});
    for (std::int32_t y = a.top; y < a.bottom; ++y)
        for (std::int32_t x = a.left; x < a.right; ++x) {
            if (at(x, y) != kUnknownEntry)
                continue;
            if (inFrame(P[0]) && tlr.Contains(x, y)) {
                at(x, y) = at(P[0].x, P[0].y);
            } else if (inFrame(P[2]) && trr.Contains(x, y)) {
                at(x, y) = at(P[2].x, P[2].y);
            } else if (inFrame(P[6]) && blr.Contains(x, y)) {
                at(x, y) = at(P[6].x, P[6].y);
            } else if (inFrame(P[8]) && brr.Contains(x, y)) {
                at(x, y) = at(P[8].x, P[8].y);
            } else if (topSide.Contains(x, y)) {
                std::int32_t yy = y + 1;
                while (yy < H && at(x, yy).x == kUnknownCoordinate)
                    ++yy;
                if (yy < H)
                    for (std::int32_t i = y; i < yy; ++i)
                        at(x, i).x = at(x, yy).x;
            } else if (leftSide.Contains(x, y)) {
                std::int32_t xx = x + 1;
                while (xx < W && at(xx, y).y == kUnknownCoordinate)
                    ++xx;
                if (xx < W)
                    for (std::int32_t i = x; i < xx; ++i)
                        at(i, y).y = at(xx, y).y;
            } else if (bottomSide.Contains(x, y)) {
                std::int32_t yy = y - 1;
                while (yy >= 0 && at(x, yy).x == kUnknownCoordinate)
                    --yy;
                if (yy >= 0)
                    for (std::int32_t i = y; i < a.bottom; ++i)
                        at(x, i).x = at(x, yy).x;
            } else if (rightSide.Contains(x, y)) {
                std::int32_t xx = x - 1;
                while (xx >= 0 && at(xx, y).y == kUnknownCoordinate)
                    --xx;
                if (xx >= 0)
                    for (std::int32_t i = x; i < a.right; ++i)
                        at(i, y).y = at(xx, y).y;
            }
        }

    for (std::int32_t y = a.top; y < a.bottom; ++y)
        for (std::int32_t x = a.left; x < a.right; ++x)
            t.ShiftByZone(at(x, y));
    return out;
}

// A calibration as the camera sees it: the screen lattice turned a little, scaled,
// keystoned by a random homography and measured with a few pixels of noise. Large scales
// and off-centre views put points near or past the frame edges.
void RandomCalibration(CalibrationTable& t, std::mt19937& rng) {
    auto real = [&rng](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    constexpr std::array<std::array<std::int32_t, 2>, 4> kScreens{
        {{1024, 768}, {1366, 768}, {1920, 1080}, {800, 600}}};
    const auto& screen = kScreens[std::uniform_int_distribution<std::size_t>(0, 3)(rng)];
    t.ScreenWidth = screen[0];
    t.ScreenHeight = screen[1];
    const double p = std::uniform_int_distribution<int>(0, 9)(rng);
    t.ProjectorPosition = p < 7 ? 0 : static_cast<std::int32_t>(p) - 6;

    const double width = real(250, 720);
    const double height = width * real(0.6, 0.9);
    const double turn = real(-0.08, 0.08);
    const double keyX = real(-0.35, 0.35);
    const double keyY = real(-0.35, 0.35);
    const double cx = real(240, 400);
    const double cy = real(180, 300);
    const double noise = real(0, 3);
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) {
            const double u = col / 4.0 - 0.5;
            const double v = row / 4.0 - 0.5;
            const double w = 1.0 + keyX * u + keyY * v;
            const double x = width * u;
            const double y = height * v;
            const double rx = (x * std::cos(turn) - y * std::sin(turn)) / w;
            const double ry = (x * std::sin(turn) + y * std::cos(turn)) / w;
            t.LatticeRef(col, row) = {static_cast<std::int32_t>(cx + rx + real(-noise, noise)),
                                      static_cast<std::int32_t>(cy + ry + real(-noise, noise))};
        }
}

std::string Describe(PixelPoint p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

std::string DescribeLattice(const CalibrationTable& t) {
    std::ostringstream s;
    s << "screen " << t.ScreenWidth << " x " << t.ScreenHeight << ", position "
      << t.ProjectorPosition << ", lattice";
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            s << " " << Describe(t.LatticePoint(col, row));
    return s.str();
}

// One table through many builds, so that the entries each build leaves alone (outside the
// region and the fill area) are compared too. The fill area grows from the build's own
// calibrated box here; the box itself is checked below.
TEST(CalibrationReference, BuildMatchesThePixelByPixelBuild) {
    std::mt19937 rng(4242);
    CalibrationTable t;
    for (int round = 0; round < 60; ++round) {
        RandomCalibration(t, rng);
        const std::vector<PixelPoint> before = t.LookupTable();
        t.BuildCalibration(false);
        const PixelRect box = t.CalibratedBox();
        const ReferenceResult ref = ReferenceBuild(t, before, box);

        // The same vertices make the same region, pixel for pixel.
        ASSERT_EQ(t.CalibratedRegion().Vertices(), BorderRegion(t).Vertices())
            << "round " << round;
        std::int64_t tableDiffs = 0;
        std::int64_t outsideBox = 0;
        std::string first;
        for (std::int32_t x = 0; x < W; ++x)
            for (std::int32_t y = 0; y < H; ++y) {
                const PixelPoint got = t.LookupTable()[Index(x, y)];
                const PixelPoint want = ref.table[Index(x, y)];
                const bool inRegion = ref.inRegion[Index(x, y)] != 0;
                tableDiffs += got != want;
                outsideBox += inRegion && !box.Contains(x, y);
                if (first.empty() && got != want)
                    first = "pixel " + Describe({x, y}) + (inRegion ? " (in the region)" : "") +
                            ": build " + Describe(got) + ", reference " + Describe(want);
            }
        ASSERT_EQ(tableDiffs, 0) << "round " << round << ": " << tableDiffs
                                 << " entries differ; first " << first << "\n"
            << DescribeLattice(t);
        ASSERT_EQ(outsideBox, 0) << "round " << round << ": region pixels outside the box\n"
                                 << DescribeLattice(t);
        ASSERT_EQ(t.ScanRect(), (PixelRect{0, 0, W, H}));
    }
}

// The calibrated box is the bounding box of the region's pixels. A lattice whose top edge
// peaks in a single vertex has no pixel in that vertex's row (both edges leave it
// downward), so the box starts one row lower than the vertex; the box of the vertices
// would make the fill area (and the zone shift over it) one row taller.
TEST(CalibrationReference, CalibratedBoxIsTheBoxOfTheRegionsPixels) {
    CalibrationTable t;
    t.ScreenWidth = 1024;
    t.ScreenHeight = 768;
    t.ProjectorPosition = projector_position::MirroredY; // keeps the 25 points as set
    constexpr std::array<std::int32_t, 5> xs{70, 170, 270, 370, 470};
    constexpr std::array<std::int32_t, 5> ys{40, 140, 240, 340, 440};
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            t.LatticeRef(col, row) = {xs[static_cast<std::size_t>(col)],
                                      ys[static_cast<std::size_t>(row)]};
    t.LatticeRef(2, 0) = {270, 30}; // the top edge peaks at P[1]
    t.BuildCalibration(false);
    const PolygonRegion region = BorderRegion(t);
    for (std::int32_t x = 0; x < W; ++x)
        ASSERT_FALSE(region.Contains(x, 30)) << x;
    ASSERT_TRUE(region.Contains(270, 31));
    EXPECT_EQ(PixelBox(region), (PixelRect{70, 31, 470, 440}));
    EXPECT_EQ(t.CalibratedBox(), PixelBox(region));
}

} // namespace
} // namespace brivanta
