// SPDX-License-Identifier: GPL-3.0-or-later
// The precise mapping ("Calibration Mapping" 1) against a plain build from the measured points:
// target centres from the drawing formulas, lattice crossings from two-line equations, and
// each cell's projective transform solved as an 8 x 8 linear system, pixel by pixel.
#include "calibration/CalibrationTable.h"
#include "calibration/CalibrationTargets.h"
#include "calibration/PreciseMapping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brivanta {
namespace {

constexpr std::int32_t CW = kCameraWidth;
constexpr std::int32_t CH = kCameraHeight;

struct Pt {
    double x = 0, y = 0;
};

// The screen place of each target as the calibration display draws it: grid squares are
// S + 1 pixels wide from L = sx + g (S + gx), the current cell-centre square S pixels wide.
struct Places {
    std::array<Pt, 9> grid;
    std::array<Pt, 4> cells;
};
Places PlacesFor(std::int32_t w, std::int32_t h, const TargetGeometry& t) {
    const std::int32_t S = t.Size, sx = t.ShiftX, sy = t.ShiftY, hs = S / 2;
    const std::int32_t gx = (w - 2 * sx - 3 * S) / 2;
    const std::int32_t gy = (h - 3 * S - 2 * sy) / 2;
    Places p;
    for (int r = 0; r < 3; ++r)
        for (int g = 0; g < 3; ++g)
            p.grid[static_cast<std::size_t>(3 * r + g)] = {sx + g * (S + gx) + S / 2.0,
                                                           sy + r * (S + gy) + S / 2.0};
    const std::int32_t c = (w - 2 * sx - 4 * S) / 4;
    const std::int32_t e = (h - 2 * sy - 4 * S) / 4;
    const std::array<std::array<std::int32_t, 2>, 4> lt{{
        {sx + c + hs + 1, sy + e + hs + 1},
        {sx + 3 * (c + hs) + 2 * hs + 2, sy + e + hs + 2},
        {sx + c + hs + 1, sy + 3 * (e + hs) + 2 * hs + 2},
        {sx + 3 * (c + hs) + 2 * hs + 3, sy + 3 * (e + hs) + 2 * hs + 3},
    }};
    for (std::size_t k = 0; k < 4; ++k)
        p.cells[k] = {lt[k][0] + (S - 1) / 2.0, lt[k][1] + (S - 1) / 2.0};
    return p;
}

// Lines a-b and c-d crossed, from a x + b y = c for each line.
Pt Cross(Pt a, Pt b, Pt c, Pt d) {
    const double a1 = b.y - a.y, b1 = a.x - b.x, c1 = a1 * a.x + b1 * a.y;
    const double a2 = d.y - c.y, b2 = c.x - d.x, c2 = a2 * c.x + b2 * c.y;
    const double det = a1 * b2 - a2 * b1;
    return {(c1 * b2 - c2 * b1) / det, (a1 * c2 - a2 * c1) / det};
}

// The 5 x 5 lattice (index 5 * row + column) from the 13 points.
std::array<Pt, 25> Lattice(const std::array<Pt, 9>& grid, const std::array<Pt, 4>& cells) {
    std::array<Pt, 25> l{};
    auto at = [&l](int c, int r) -> Pt& { return l[static_cast<std::size_t>(5 * r + c)]; };
    for (int r = 0; r < 3; ++r)
        for (int g = 0; g < 3; ++g)
            at(2 * g, 2 * r) = grid[static_cast<std::size_t>(3 * r + g)];
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            at(2 * i + 1, 2 * j + 1) = cells[static_cast<std::size_t>(2 * j + i)];
    for (int c : {1, 3})
        for (int r : {0, 2, 4})
            at(c, r) = Cross(at(c - 1, r), at(c + 1, r), at(c, 1), at(c, 3));
    for (int r : {1, 3})
        for (int c : {0, 2, 4})
            at(c, r) = Cross(at(1, r), at(3, r), at(c, r - 1), at(c, r + 1));
    return l;
}

// The projective transform taking from[i] to to[i], as h[0..7] with h8 = 1, by Gaussian
// elimination with partial pivoting.
std::array<double, 9> SolveHomography(const std::array<Pt, 4>& from, const std::array<Pt, 4>& to) {
    double m[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        const Pt f = from[static_cast<std::size_t>(i)];
        const Pt t = to[static_cast<std::size_t>(i)];
        double* rx = m[2 * i];
        double* ry = m[2 * i + 1];
        const double ex[9] = {f.x, f.y, 1, 0, 0, 0, -t.x * f.x, -t.x * f.y, t.x};
        const double ey[9] = {0, 0, 0, f.x, f.y, 1, -t.y * f.x, -t.y * f.y, t.y};
        std::copy(ex, ex + 9, rx);
        std::copy(ey, ey + 9, ry);
    }
    for (int col = 0; col < 8; ++col) {
        int piv = col;
        for (int r = col + 1; r < 8; ++r)
            if (std::abs(m[r][col]) > std::abs(m[piv][col]))
                piv = r;
        for (int k = 0; k < 9; ++k)
            std::swap(m[col][k], m[piv][k]);
        for (int r = 0; r < 8; ++r) {
            if (r == col)
                continue;
            const double f = m[r][col] / m[col][col];
            for (int k = col; k < 9; ++k)
                m[r][k] -= f * m[col][k];
        }
    }
    std::array<double, 9> h{};
    for (int i = 0; i < 8; ++i)
        h[static_cast<std::size_t>(i)] = m[i][8] / m[i][i];
    h[8] = 1;
    return h;
}

std::optional<Pt> Apply(const std::array<double, 9>& h, Pt p) {
    const double w = h[6] * p.x + h[7] * p.y + h[8];
    if (w == 0)
        return std::nullopt;
    return Pt{(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

// The precise table from the measured points: each pixel goes to the cell whose unit square
// holds it, or else the nearest one (outer cells open outward), and through that cell's
// camera-to-screen transform; the screen point rounded. Neighbouring cells' transforms agree
// at their shared corners but not quite between them, so for a pixel on a shared edge (within
// rounding) the other cell's point is kept as well: either one is right.
struct ReferenceEntry {
    PixelPoint point = kUnknownEntry;
    PixelPoint other = kUnknownEntry; ///< the other cell's point on a shared edge, else point
};
std::vector<ReferenceEntry> ReferenceTable(const std::array<Pt, 25>& cam,
                                           const std::array<Pt, 25>& scr, LensCurvature lens) {
    struct Cell {
        std::array<double, 9> toUnit, toScreen;
        int col, row;
    };
    std::vector<Cell> cells;
    const std::array<Pt, 4> unit{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            auto at = [c, r](const std::array<Pt, 25>& l, int dc, int dr) {
                return l[static_cast<std::size_t>(5 * (r + dr) + c + dc)];
            };
            const std::array<Pt, 4> cq{at(cam, 0, 0), at(cam, 1, 0), at(cam, 1, 1), at(cam, 0, 1)};
            const std::array<Pt, 4> sq{at(scr, 0, 0), at(scr, 1, 0), at(scr, 1, 1), at(scr, 0, 1)};
            cells.push_back({SolveHomography(cq, unit), SolveHomography(cq, sq), c, r});
        }
    auto rounded = [](const std::optional<Pt>& s) {
        return s ? PixelPoint{static_cast<std::int32_t>(std::lround(s->x)),
                              static_cast<std::int32_t>(std::lround(s->y))}
                 : kUnknownEntry;
    };
    std::vector<ReferenceEntry> out(static_cast<std::size_t>(CW) * CH);
    for (std::int32_t x = 0; x < CW; ++x)
        for (std::int32_t y = 0; y < CH; ++y) {
            const PlanePoint straight = lens.Straighten({double(x), double(y)});
            const Pt p{straight.x, straight.y};
            const Cell* best = nullptr;
            const Cell* tie = nullptr;
            double bestOff = 1e300;
            for (const Cell& cell : cells) {
                const auto uv = Apply(cell.toUnit, p);
                if (!uv)
                    continue;
                double off = 0;
                if (cell.col > 0)
                    off = std::max(off, -uv->x);
                if (cell.col < 3)
                    off = std::max(off, uv->x - 1);
                if (cell.row > 0)
                    off = std::max(off, -uv->y);
                if (cell.row < 3)
                    off = std::max(off, uv->y - 1);
                if (off < bestOff - 1e-9) {
                    tie = bestOff <= 1e-9 ? best : nullptr;
                    bestOff = std::max(off, 0.0);
                    best = &cell;
                } else if (off <= bestOff + 1e-9 && tie == nullptr) {
                    tie = &cell;
                }
            }
            if (best == nullptr || bestOff > 1.0)
                continue;
            ReferenceEntry& e = out[static_cast<std::size_t>(x) * CH + static_cast<std::size_t>(y)];
            e.point = rounded(Apply(best->toScreen, p));
            e.other = tie ? rounded(Apply(tie->toScreen, p)) : e.point;
        }
    return out;
}

// A camera seeing the screen: turned a little, keystoned, through a lens with radial
// distortion; returns the 13 measured camera points (rounded as a spot centre is).
struct Measured {
    std::array<PixelPoint, 9> grid;
    std::array<PixelPoint, 4> cells;
};
Measured RandomMeasurement(std::mt19937& rng, std::int32_t w, std::int32_t h, const Places& places) {
    auto real = [&rng](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    const double width = real(300, 560);
    const double height = width * real(0.65, 0.8);
    const double turn = real(-0.06, 0.06);
    const double keyX = real(-0.3, 0.3);
    const double keyY = real(-0.3, 0.3);
    const double k1 = real(-0.12, 0.05);
    const double cx = real(300, 340);
    const double cy = real(220, 260);
    auto see = [&](Pt s) {
        const double u = s.x / w - 0.5;
        const double v = s.y / h - 0.5;
        const double q = 1.0 + keyX * u + keyY * v;
        double x = (width * u * std::cos(turn) - height * v * std::sin(turn)) / q;
        double y = (width * u * std::sin(turn) + height * v * std::cos(turn)) / q;
        const double r2 = (x * x + y * y) / (400.0 * 400.0);
        x *= 1 + k1 * r2;
        y *= 1 + k1 * r2;
        return PixelPoint{static_cast<std::int32_t>(std::lround(cx + x)),
                          static_cast<std::int32_t>(std::lround(cy + y))};
    };
    Measured m;
    for (std::size_t i = 0; i < 9; ++i)
        m.grid[i] = see(places.grid[i]);
    for (std::size_t i = 0; i < 4; ++i)
        m.cells[i] = see(places.cells[i]);
    return m;
}


TEST(PreciseMapping, TargetCentresAreTheMiddlesOfTheCurrentSquares) {
    const TargetGeometry geometry{16, 10, 10};
    for (const auto& [w, h] : {std::pair{1024, 768}, std::pair{1366, 768}, std::pair{3840, 2160}}) {
        const TargetCentres got = TargetCentresOf({w, h, geometry});
        const Places want = PlacesFor(w, h, geometry);
        for (std::size_t i = 0; i < 9; ++i) {
            EXPECT_EQ(got.Grid[i].x, want.grid[i].x) << w << " grid " << i;
            EXPECT_EQ(got.Grid[i].y, want.grid[i].y) << w << " grid " << i;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(got.Cells[i].x, want.cells[i].x) << w << " cell " << i;
            EXPECT_EQ(got.Cells[i].y, want.cells[i].y) << w << " cell " << i;
        }
    }
    // 1024 x 768: the grid targets' squares start at 10, 504, 998 (17 pixels wide).
    const TargetCentres c = TargetCentresOf({1024, 768, geometry});
    EXPECT_EQ(c.Grid[0].x, 18.0);
    EXPECT_EQ(c.Grid[8].x, 1006.0);
    EXPECT_EQ(c.Grid[8].y, 750.0);
    EXPECT_EQ(c.Cells[0].x, 261.5);
}

// A calibration's end (derive, push the border outward, build) and a later start from the
// stored points give the same precise table, and both equal the plain build from the
// measured points: the push is undone exactly.
TEST(PreciseMapping, TableMatchesThePlainBuildFromTheMeasuredPoints) {
    std::mt19937 rng(1818);
    constexpr std::array<std::array<std::int32_t, 2>, 4> kScreens{
        {{1024, 768}, {1920, 1080}, {3840, 2160}, {1366, 768}}};
    const TargetGeometry geometry{16, 10, 10};
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto& screen = kScreens[static_cast<std::size_t>(round) % kScreens.size()];
        const std::int32_t w = screen[0];
        const std::int32_t h = screen[1];
        const std::int32_t position = round % 4 == 3 ? projector_position::MirroredX
                                                     : projector_position::Upright;
        const Places places = PlacesFor(w, h, geometry);
        const Measured m = RandomMeasurement(rng, w, h, places);

        CalibrationTable end;
        end.ScreenWidth = w;
        end.ScreenHeight = h;
        end.Targets = geometry;
        end.ProjectorPosition = position;
        end.Mapping = calibration_mapping::Precise;
        end.GridPoints = m.grid;
        for (std::size_t j = 0; j < 4; ++j)
            end.SecondaryPoints[j] = m.cells[j];
        // A mirrored picture derives nothing itself; its lattice comes in whole.
        if (position != projector_position::Upright)
            DeriveLatticePoints(end.GridPoints, end.SecondaryPoints, false);
        ASSERT_EQ(end.BuildCalibration(true), StoreOutcome::NoSettingsFile);
        EXPECT_EQ(end.CalibratedWidth, w);

        const MeasuredPoints back = RecoverMeasuredPoints(end);
        EXPECT_EQ(back.Grid, m.grid) << "the border push undone";

        CalibrationTable restart;
        restart.ScreenWidth = w;
        restart.ScreenHeight = h;
        restart.Targets = geometry;
        restart.ProjectorPosition = position;
        restart.Mapping = calibration_mapping::Precise;
        restart.GridPoints = end.GridPoints;
        restart.SecondaryPoints = end.SecondaryPoints;
        restart.CalibratedWidth = w;
        restart.CalibratedHeight = h;
        restart.BuildCalibration(false);
        ASSERT_TRUE(restart.LookupTable() == end.LookupTable()) << "restart builds another table";

        // The lens curvature is the build's own fit (checked on its own below); the camera
        // side of the lattice is straightened by it.
        std::vector<PlanePoint> cam13, scr13;
        for (std::size_t i = 0; i < 9; ++i) {
            cam13.push_back({double(m.grid[i].x), double(m.grid[i].y)});
            scr13.push_back({places.grid[i].x, places.grid[i].y});
        }
        for (std::size_t i = 0; i < 4; ++i) {
            cam13.push_back({double(m.cells[i].x), double(m.cells[i].y)});
            scr13.push_back({places.cells[i].x, places.cells[i].y});
        }
        const LensCurvature lens = FitLensCurvature(cam13, scr13);
        auto straight = [&lens](PixelPoint p) {
            const PlanePoint s = lens.Straighten({double(p.x), double(p.y)});
            return Pt{s.x, s.y};
        };
        std::array<Pt, 9> camGrid;
        std::array<Pt, 4> camCells;
        for (std::size_t i = 0; i < 9; ++i)
            camGrid[i] = straight(m.grid[i]);
        for (std::size_t i = 0; i < 4; ++i)
            camCells[i] = straight(m.cells[i]);
        std::array<Pt, 25> scr = Lattice(places.grid, places.cells);
        if (position == projector_position::MirroredX)
            for (Pt& p : scr)
                p.x = (w - 1) - p.x;
        const std::vector<ReferenceEntry> ref = ReferenceTable(Lattice(camGrid, camCells), scr, lens);

        std::int64_t differ = 0;
        std::int64_t inRegion = 0;
        std::int32_t worst = 0;
        std::string first;
        for (std::int32_t x = 0; x < CW; ++x)
            for (std::int32_t y = 0; y < CH; ++y) {
                if (!end.IsCalibrated(x, y))
                    continue;
                ++inRegion;
                const PixelPoint got = end.LookupTable()[static_cast<std::size_t>(x) * CH + y];
                const ReferenceEntry& r = ref[static_cast<std::size_t>(x) * CH + y];
                if (got == r.other)
                    continue;
                const PixelPoint want = r.point;
                const std::int32_t d = std::max(std::abs(got.x - want.x), std::abs(got.y - want.y));
                if (d != 0) {
                    ++differ;
                    if (d > worst)
                        first = "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
                                std::to_string(got.x) + "," + std::to_string(got.y) +
                                " instead of " + std::to_string(want.x) + "," +
                                std::to_string(want.y);
                    worst = std::max(worst, d);
                }
            }
        ASSERT_GT(inRegion, 50000);
        // Two ways of solving the same transforms round alike except where a value lies
        // within rounding noise of a half pixel.
        EXPECT_LE(worst, 1) << first;
        EXPECT_LE(differ, inRegion / 1000) << first;
    }
}

// A camera whose lens bends the screen's lines: the curvature that straightens them again is
// found from the 13 points alone, and a lens without curvature gives none.
TEST(PreciseMapping, FitFindsTheLensCurvature) {
    const TargetGeometry geometry{16, 10, 10};
    const Places places = PlacesFor(1024, 768, geometry);
    for (double kappa : {0.0, 0.08, 0.2, -0.1}) {
        const LensCurvature lens{kappa};
        std::vector<PlanePoint> cam, scr;
        auto add = [&](Pt s) {
            // A keystoned view, then bent: the camera point whose straightened place it is.
            const double u = s.x / 1024 - 0.5, v = s.y / 768 - 0.5;
            const double q = 1.0 + 0.2 * u - 0.1 * v;
            const PlanePoint flat{320 + 470 * u / q, 240 + 350 * v / q};
            PlanePoint p = flat;
            for (int i = 0; i < 50; ++i) {
                const PlanePoint t = lens.Straighten(p);
                p = {p.x + (flat.x - t.x) * 0.8, p.y + (flat.y - t.y) * 0.8};
            }
            cam.push_back(p);
            scr.push_back({s.x, s.y});
        };
        for (const Pt& g : places.grid)
            add(g);
        for (const Pt& c : places.cells)
            add(c);
        EXPECT_NEAR(FitLensCurvature(cam, scr).Kappa, kappa, 0.005) << kappa;
    }
    EXPECT_EQ(FitLensCurvature({}, {}).Kappa, 0.0);
}

// The precise table's screen points at the four measured cell centres are the targets' own
// places; the specified table's lie several pixels off (quarter lines and zone shift).
TEST(PreciseMapping, CellCentresLandOnTheirTargets) {
    std::mt19937 rng(7);
    const TargetGeometry geometry{16, 10, 10};
    const Places places = PlacesFor(1024, 768, geometry);
    const Measured m = RandomMeasurement(rng, 1024, 768, places);
    CalibrationTable t;
    t.ScreenWidth = 1024;
    t.ScreenHeight = 768;
    t.Mapping = calibration_mapping::Precise;
    t.GridPoints = m.grid;
    for (std::size_t j = 0; j < 4; ++j)
        t.SecondaryPoints[j] = m.cells[j];
    static_cast<void>(t.BuildCalibration(true));
    for (std::size_t j = 0; j < 4; ++j) {
        const LookupResult r = t.Lookup(m.cells[j].x, m.cells[j].y);
        ASSERT_EQ(r.Status, LookupStatus::Mapped);
        EXPECT_LE(std::abs(r.Point.x - places.cells[j].x), 0.5) << j;
        EXPECT_LE(std::abs(r.Point.y - places.cells[j].y), 0.5) << j;
    }
    const CalibrationQuality q = AssessCalibration(t);
    ASSERT_TRUE(q.Valid);
    EXPECT_LE(q.Precise.PlacementMax, 1.0);
    EXPECT_GT(q.Specified.PlacementMean, 3.0);
    EXPECT_GT(q.FrameShare, 0.2);
    EXPECT_LT(q.FrameShare, 0.9);
    EXPECT_NE(FormatQuality(q).find("precise mapping"), std::string::npos);
}

// LookupAt: the region test at the nearest pixel, the four entries around the point
// interpolated, and the nearest entry alone next to an unknown one.
TEST(PreciseMapping, LookupAtInterpolatesTheFourEntriesAround) {
    CalibrationTable t;
    t.ScreenWidth = 1024;
    t.ScreenHeight = 768;
    t.Mapping = calibration_mapping::Precise;
    const std::array<std::int32_t, 5> xs{70, 170, 270, 370, 470};
    const std::array<std::int32_t, 5> ys{40, 140, 240, 340, 440};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            t.LatticeRef(c, r) = {xs[static_cast<std::size_t>(c)], ys[static_cast<std::size_t>(r)]};
    t.ProjectorPosition = projector_position::MirroredY; // keeps the points as set
    t.BuildCalibration(false);
    const PixelPoint a = t.Entry(200, 200);
    const PixelPoint b = t.Entry(201, 200);
    const PixelPoint c = t.Entry(200, 201);
    const PixelPoint d = t.Entry(201, 201);
    const LookupResult mid = t.LookupAt(200.5, 200.5);
    ASSERT_EQ(mid.Status, LookupStatus::Mapped);
    EXPECT_EQ(mid.Point.x, std::lround((a.x + b.x + c.x + d.x) / 4.0));
    EXPECT_EQ(mid.Point.y, std::lround((a.y + b.y + c.y + d.y) / 4.0));
    EXPECT_EQ(t.LookupAt(200.0, 200.0).Point, a);
    EXPECT_EQ(t.LookupAt(60.0, 200.0).Status, LookupStatus::Outside);
    EXPECT_EQ(t.LookupAt(69.4, 200.0).Status, LookupStatus::Outside);
    EXPECT_EQ(t.LookupAt(69.6, 200.0).Status, LookupStatus::Mapped);
    EXPECT_EQ(t.LookupAt(1e9, 0.0).Status, LookupStatus::Outside);
}

} // namespace
} // namespace brivanta
