// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/CalibrationLattice.h"

#include <cmath>
#include <cstdio>

namespace brivanta::pensim {

namespace {

// The 25 stored points in one array: P[i] at i, Q[j] at 9 + j.
constexpr int P(int i) {
    return i;
}
constexpr int Q(int j) {
    return 9 + j;
}

// All four line ends index the combined array and are measured points, P(0..8) or Q(0..3), never
// derived ones. The table's order therefore does not matter. Q(4), for example, is where the top
// grid row P(0)-P(1) crosses the cell-centre column Q(0)-Q(2).
struct Derivation {
    int point;
    int a, b; // first line
    int c, d; // second line
};

// Which lattice lines meet at each derived point.
constexpr Derivation Derived[] = {
    {Q(4), P(0), P(1), Q(0), Q(2)},  {Q(5), P(1), P(2), Q(1), Q(3)},
    {Q(6), Q(0), Q(1), P(0), P(3)},  {Q(7), Q(0), Q(1), P(1), P(4)},
    {Q(8), Q(0), Q(1), P(2), P(5)},  {Q(9), P(3), P(4), Q(0), Q(2)},
    {Q(10), P(4), P(5), Q(1), Q(3)}, {Q(11), Q(2), Q(3), P(3), P(6)},
    {Q(12), Q(2), Q(3), P(4), P(7)}, {Q(13), Q(2), Q(3), P(5), P(8)},
    {Q(14), P(6), P(7), Q(0), Q(2)}, {Q(15), P(7), P(8), Q(1), Q(3)},
};

// Both members index the combined array. The distance between the two points is the local camera
// spacing from which the push is scaled.
struct BorderPush {
    int point;
    int neighbour; // the inward neighbour in the same lattice row (x) or column (y)
};

// The corner points P(0), P(2), P(6) and P(8) each stand in one side table and one top or bottom
// table, so they move in x and in y.
constexpr BorderPush LeftEdge[] = {
    {P(0), Q(4)}, {Q(6), Q(0)}, {P(3), Q(9)}, {Q(11), Q(2)}, {P(6), Q(14)}};
constexpr BorderPush RightEdge[] = {
    {P(2), Q(5)}, {Q(8), Q(1)}, {P(5), Q(10)}, {Q(13), Q(3)}, {P(8), Q(15)}};
constexpr BorderPush TopEdge[] = {
    {P(0), Q(6)}, {Q(4), Q(0)}, {P(1), Q(7)}, {Q(5), Q(1)}, {P(2), Q(8)}};
constexpr BorderPush BottomEdge[] = {
    {P(6), Q(11)}, {Q(14), Q(2)}, {P(7), Q(12)}, {Q(15), Q(3)}, {P(8), Q(13)}};

// The intersection the calibration computes: integer cross terms, double quotients,
// truncated toward zero. Empty for parallel lines.
std::optional<PixelPoint> IntersectLines(PixelPoint p1, PixelPoint p2, PixelPoint p3,
                                         PixelPoint p4) {
    // The products are widened first because coordinates may reach 100000 either way, and 100000 *
    // 100000 does not fit in 32 bits.
    const std::int64_t c1 = std::int64_t{p1.x} * p2.y - std::int64_t{p2.x} * p1.y;
    const std::int64_t c2 = std::int64_t{p3.x} * p4.y - std::int64_t{p4.x} * p3.y;
    // Each line is written as A*x + B*y = c, and d is the determinant of the two equations. For
    // coordinates in that range its terms are whole numbers a double holds exactly, so comparing
    // with 0.0 is an exact test for parallel lines.
    const double d = double(p3.x - p4.x) * (p2.y - p1.y) - double(p4.y - p3.y) * (p1.x - p2.x);
    if (d == 0.0) {
        return std::nullopt;
    }
    // Cramer's rule. For the line (0,0)-(10,0) and the line (5,-5)-(5,5), c1 = 0, c2 = 50 and d =
    // 100, which gives x = 500 / 100 = 5 and y = 0.
    const double x = (double(p3.x - p4.x) * c1 - double(p1.x - p2.x) * c2) / d;
    const double y = (double(p2.y - p1.y) * c2 - double(p4.y - p3.y) * c1) / d;
    return PixelPoint{static_cast<std::int32_t>(std::trunc(x)),
                      static_cast<std::int32_t>(std::trunc(y))};
}

// The same solution in doubles, without truncation. The lines must cross, since d is not tested;
// the Derived table pairs a target row with a target column each time.
PointF IntersectScreenLines(PointF p1, PointF p2, PointF p3, PointF p4) {
    const double c1 = p1.x * p2.y - p2.x * p1.y;
    const double c2 = p3.x * p4.y - p4.x * p3.y;
    const double d = (p3.x - p4.x) * (p2.y - p1.y) - (p4.y - p3.y) * (p1.x - p2.x);
    return {((p3.x - p4.x) * c1 - (p1.x - p2.x) * c2) / d,
            ((p2.y - p1.y) * c2 - (p4.y - p3.y) * c1) / d};
}

PointF ToPointF(PixelPoint p) {
    return {double(p.x), double(p.y)};
}

} // namespace

PixelPoint GridTargetCentre(ScreenSize screen, int column, int row) noexcept {
    // Integer division drops an odd pixel: a width of 1024 gives (1024 - 20 - 48) / 2 = 478, and
    // so does 1025.
    const std::int32_t gx = (screen.width - 2 * TargetShiftX - 3 * TargetSize) / 2;
    const std::int32_t gy = (screen.height - 3 * TargetSize - 2 * TargetShiftY) / 2;
    const std::int32_t hs = TargetSize / 2;
    return {TargetShiftX + column * (TargetSize + gx) + hs,
            TargetShiftY + row * (TargetSize + gy) + hs};
}

PixelPoint CellTargetCentre(ScreenSize screen, int column, int row) noexcept {
    const std::int32_t sx = TargetShiftX;
    const std::int32_t sy = TargetShiftY;
    const std::int32_t hs = TargetSize / 2;
    // For 1024 x 768, c = 940 / 4 = 235 and e = 684 / 4 = 171. The first square then starts at 10
    // + 235 + 8 + 1 = 254 across and 10 + 171 + 8 + 1 = 190 down, and its centre is (262, 198).
    const std::int32_t c = (screen.width - 2 * sx - 4 * TargetSize) / 4;
    const std::int32_t e = (screen.height - 2 * sy - 4 * TargetSize) / 4;
    // Top-left corners of the current-style squares; their lines cross hs pixels further in.
    const std::int32_t left[2][2] = {{sx + c + hs + 1, sx + 3 * (c + hs) + 2 * hs + 2},
                                     {sx + c + hs + 1, sx + 3 * (c + hs) + 2 * hs + 3}};
    // Both tables are indexed by row, then column. The squares are not quite aligned, so x also
    // depends on the row and y on the column, by one pixel.
    const std::int32_t top[2][2] = {
        {sy + e + hs + 1, sy + e + hs + 2},
        {sy + 3 * (e + hs) + 2 * hs + 2, sy + 3 * (e + hs) + 2 * hs + 3}};
    return {left[row][column] + hs, top[row][column] + hs};
}

std::int32_t ProjectorPositionFor(bool rotate180, bool mirror) noexcept {
    // A turn reverses columns and rows, and a mirror reverses the columns once more. Both together
    // leave only the rows reversed, which is position 3.
    if (rotate180) {
        return mirror ? 3 : 1;
    }
    return mirror ? 2 : 0;
}

// Works in three steps whose order matters: measure the 13 targets, derive the other 12 points
// from them, then push the border. Deriving after the push would intersect lines through displaced
// points.
std::optional<StoredCalibration> PerfectCalibration(const CameraModel& camera) {
    const CameraSettings& settings = camera.Settings();
    const ScreenSize screen = settings.screen;
    const std::int32_t fx = TargetSize / 2 + TargetShiftX;
    const std::int32_t fy = TargetSize / 2 + TargetShiftY;
    // fx and fy are the distances from an outer target's centre to the screen edge, and ax and ay
    // the spacing of neighbouring lattice columns and rows. For 1024 x 768 these are 18, 18, 247
    // and 183.
    const std::int32_t ax = (screen.width - 2 * TargetShiftX - TargetSize) / 4;
    const std::int32_t ay = (screen.height - 2 * TargetShiftY - TargetSize) / 4;
    // The spacings divide the border pushes below, so a screen under 40 pixels in either direction
    // is refused: 39 gives (39 - 36) / 4 = 0.
    if (ax < 1 || ay < 1) {
        return std::nullopt;
    }
    const std::int32_t position = ProjectorPositionFor(settings.rotate180, settings.mirror);
    // A turned picture shows the screen's columns, rows or both in reverse.
    const bool reverseColumns = position == 1 || position == 2;
    const bool reverseRows = position == 1 || position == 3;

    std::array<PixelPoint, 25> cam{};
    std::array<PointF, 25> scr{};
    for (int r = 0; r < 3; ++r) {
        for (int g = 0; g < 3; ++g) {
            // The slot keeps its camera position and only the target looked up changes. In
            // position 1, slot (0, 0) takes target (2, 2), which is (1006, 750) on a 1024 x 768
            // screen.
            const PixelPoint target =
                GridTargetCentre(screen, reverseColumns ? 2 - g : g, reverseRows ? 2 - r : r);
            const auto seen = camera.SpotCentre(ToPointF(target));
            if (!seen) {
                return std::nullopt;
            }
            // cam and scr share their indices: the same entry holds a point's camera pixel and its
            // screen position.
            cam[P(3 * r + g)] = *seen;
            scr[P(3 * r + g)] = ToPointF(target);
        }
    }
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const PixelPoint target =
                CellTargetCentre(screen, reverseColumns ? 1 - i : i, reverseRows ? 1 - j : j);
            const auto seen = camera.SpotCentre(ToPointF(target));
            if (!seen) {
                return std::nullopt;
            }
            cam[Q(2 * j + i)] = *seen;
            scr[Q(2 * j + i)] = ToPointF(target);
        }
    }
    for (const Derivation& d : Derived) {
        // The screen intersection is filled in first because the fallback below projects exactly
        // this point.
        scr[d.point] = IntersectScreenLines(scr[d.a], scr[d.b], scr[d.c], scr[d.d]);
        if (auto p = IntersectLines(cam[d.a], cam[d.b], cam[d.c], cam[d.d])) {
            cam[d.point] = *p;
        } else {
            // Parallel camera lines (a degenerate view): take the image of the screen point
            // where the lines meet on the screen.
            const auto seen = camera.SpotCentre(scr[d.point]);
            if (!seen) {
                return std::nullopt;
            }
            cam[d.point] = *seen;
        }
    }

    // Push the border outward; every push reads the points before any was pushed.
    const std::array<PixelPoint, 25> measured = cam;
    // With v = 80, a neighbour at 190, fx = 18 and ax = 247, the push is 110 * 18 / 247 = 8, and
    // the extra 1 makes up for the truncated fraction: x becomes 71. Multiplying first matters, as
    // 110 / 247 alone would be 0.
    for (const BorderPush& b : LeftEdge) {
        const std::int32_t v = measured[b.point].x;
        cam[b.point].x = v - ((measured[b.neighbour].x - v) * fx) / ax - 1;
    }
    // Mirrors the left edge: 565 with a neighbour at 455 becomes 565 + 8 + 1 = 574. The signs hold
    // for turned pictures too, because the lattice is laid out in camera order.
    for (const BorderPush& b : RightEdge) {
        const std::int32_t v = measured[b.point].x;
        cam[b.point].x = v + ((v - measured[b.neighbour].x) * fx) / ax + 1;
    }
    for (const BorderPush& b : TopEdge) {
        const std::int32_t v = measured[b.point].y;
        cam[b.point].y = v - ((measured[b.neighbour].y - v) * fy) / ay - 1;
    }
    for (const BorderPush& b : BottomEdge) {
        const std::int32_t v = measured[b.point].y;
        cam[b.point].y = v + ((v - measured[b.neighbour].y) * fy) / ay + 1;
    }

    StoredCalibration out;
    out.screen = screen;
    out.projectorPosition = position;
    // Splits the combined array back into the two stored sets: entries 0..8 are the grid, 9..24
    // the secondary points.
    for (int i = 0; i < 9; ++i) {
        out.grid[static_cast<std::size_t>(i)] = cam[P(i)];
    }
    for (int j = 0; j < 16; ++j) {
        out.secondary[static_cast<std::size_t>(j)] = cam[Q(j)];
    }
    return out;
}

std::string FormatSettingLines(const StoredCalibration& calibration) {
    std::string text;
    char line[64];
    const auto add = [&](const char* key, int index, const char* axis, std::int32_t value) {
        // Index 0 marks a key without a number. Numbered keys count from 1 while the arrays count
        // from 0, so grid[0].x = 71 is written as "Calibration 1-x=71". The longest possible line
        // has 33 characters and fits the buffer.
        if (index > 0) {
            std::snprintf(line, sizeof line, "%s %d-%s=%d\n", key, index, axis, value);
        } else {
            std::snprintf(line, sizeof line, "%s=%d\n", key, value);
        }
        text += line;
    };
    add("Calibration-Screen-x", 0, "", calibration.screen.width);
    add("Calibration-Screen-y", 0, "", calibration.screen.height);
    for (int i = 0; i < 9; ++i) {
        add("Calibration", i + 1, "x", calibration.grid[static_cast<std::size_t>(i)].x);
        add("Calibration", i + 1, "y", calibration.grid[static_cast<std::size_t>(i)].y);
    }
    for (int j = 0; j < 16; ++j) {
        add("Calibration_2", j + 1, "x", calibration.secondary[static_cast<std::size_t>(j)].x);
        add("Calibration_2", j + 1, "y", calibration.secondary[static_cast<std::size_t>(j)].y);
    }
    add("Projector Position", 0, "", calibration.projectorPosition);
    return text;
}

} // namespace brivanta::pensim
