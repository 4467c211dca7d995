// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/PreciseMapping.h"

#include "calibration/CalibrationTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace brivanta {

namespace {

// How far outside its unit square, in cell sizes, a point may lie and still be mapped by a
// cell that is not open on that side.
constexpr double kCellSlack = 1.0;

// Row-major index into a 5 x 5 lattice. Grid target (g, r) sits at slot (2g, 2r) and cell centre
// (i, j) at (2i + 1, 2j + 1), so measured points have a row and column of equal parity. Slot(3, 1)
// is 8, the upper right cell centre.
constexpr std::size_t Slot(int col, int row) { return static_cast<std::size_t>(5 * row + col); }

// Crosses the endless lines through a-b and c-d. The position t along a-b is not limited to 0..1,
// so the crossing may lie beyond the given points. For (0, 0)-(4, 0) and (1, -1)-(1, 1), den is 8
// and t is 0.25, giving (1, 0). Parallel lines or a pair of equal points make den 0 and yield
// nullopt.
std::optional<PlanePoint> CrossLines(PlanePoint a, PlanePoint b, PlanePoint c, PlanePoint d) {
    const double d1x = b.x - a.x, d1y = b.y - a.y;
    const double d2x = d.x - c.x, d2y = d.y - c.y;
    const double den = d1x * d2y - d1y * d2x;
    if (den == 0.0 || !std::isfinite(den))
        return std::nullopt;
    const double t = ((c.x - a.x) * d2y - (c.y - a.y) * d2x) / den;
    const PlanePoint p{a.x + t * d1x, a.y + t * d1y};
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return std::nullopt;
    return p;
}

// Fills the 12 slots of a 5 x 5 lattice that lie on one grid line and one cell-centre line
// with the crossing of the two lines; parallel lines give the midpoint of the two grid
// points on the slot's own line, as the specified derivation does.
void CrossLatticeLines(std::array<PlanePoint, 25>& l) {
    // Filling in place works because the four points read for a slot are measured ones, so no
    // computed slot feeds another and the loop order does not matter.
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) {
            if ((row % 2) == (col % 2))
                continue; // measured: a grid target or a cell centre
            PlanePoint g1, g2, c1, c2;
            if (row % 2 == 0) { // on a grid row, on a cell-centre column
                g1 = l[Slot(col - 1, row)];
                g2 = l[Slot(col + 1, row)];
                c1 = l[Slot(col, 1)];
                c2 = l[Slot(col, 3)];
            } else { // on a cell-centre row, on a grid column
                c1 = l[Slot(1, row)];
                c2 = l[Slot(3, row)];
                g1 = l[Slot(col, row - 1)];
                g2 = l[Slot(col, row + 1)];
            }
            const auto p = CrossLines(g1, g2, c1, c2);
            l[Slot(col, row)] = p ? *p : PlanePoint{(g1.x + g2.x) / 2, (g1.y + g2.y) / 2};
        }
}

PlanePoint ToPlane(PixelPoint p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

// One pushed coordinate of ExtrapolateBorderPoints: `outward` is -1 for the left and top
// edges (v - ((n - v) * f) / a - 1) and +1 for the right and bottom ones.
std::int64_t Pushed(std::int64_t v, std::int64_t n, std::int64_t f, std::int64_t a, int outward) {
    // With f = 50 and a = 100, a left-edge v of 100 whose neighbour is at 200 becomes 100 - 50 - 1
    // = 49. The integer division drops a fraction, which is why Unpushed has to search instead of
    // just inverting the formula. The divisor a must not be 0.
    return outward < 0 ? v - ((n - v) * f) / a - 1 : v + ((v - n) * f) / a + 1;
}

// The measured coordinate that Pushed turned into `stored`. The push grows by 1 + f/a per
// pixel, so at most one value fits; when none does (the neighbour is not quite the one used),
// the closest one is taken.
std::int32_t Unpushed(std::int32_t stored, std::int32_t n, std::int64_t f, std::int64_t a,
                      int outward) {
    const double k = static_cast<double>(f) / static_cast<double>(a);
    // Pushed solved for v, ignoring the truncation: stored 49, n 200 and k 0.5 give (49 + 1 + 100)
    // / 1.5 = 100.
    const double guess = (stored - outward + n * k) / (1.0 + k);
    if (!std::isfinite(guess) || std::abs(guess) > 1e9)
        return stored;
    const auto centre = static_cast<std::int64_t>(std::llround(guess));
    std::int64_t best = stored;
    std::int64_t bestMiss = std::numeric_limits<std::int64_t>::max();
    // The truncation can shift the answer away from the guess, so the whole numbers around it are
    // pushed forward again and compared with the stored value. Equal misses go to the value
    // nearest the guess.
    for (std::int64_t v = centre - 3; v <= centre + 3; ++v) {
        const std::int64_t miss = std::llabs(Pushed(v, n, f, a, outward) - stored);
        if (miss < bestMiss || (miss == bestMiss && std::llabs(v - centre) < std::llabs(best - centre))) {
            best = v;
            bestMiss = miss;
        }
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        best, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

struct Unpush {
    int grid;      // P index
    int neighbour; // SecondaryPoints index of the inward neighbour
    bool alongX;
    int outward;
};
// Corner points 0, 2, 6 and 8 appear twice, once for each axis, and the points halfway along an
// edge once. The middle point 4 is not listed, so it keeps its stored value.
constexpr std::array<Unpush, 12> kUnpushes{{
    {0, 4, true, -1}, {3, 9, true, -1}, {6, 14, true, -1},   // left edge, x
    {2, 5, true, 1},  {5, 10, true, 1}, {8, 15, true, 1},    // right edge, x
    {0, 6, false, -1}, {1, 7, false, -1}, {2, 8, false, -1}, // top edge, y
    {6, 11, false, 1}, {7, 12, false, 1}, {8, 13, false, 1}, // bottom edge, y
}};

// The targets were laid out for the size in force at calibration, which can differ from the
// present screen. Unless both recorded values are positive, the present size is used.
std::pair<std::int32_t, std::int32_t> CalibrationSize(const CalibrationTable& t) {
    if (t.CalibratedWidth > 0 && t.CalibratedHeight > 0)
        return {t.CalibratedWidth, t.CalibratedHeight};
    return {t.ScreenWidth, t.ScreenHeight};
}

// The specified mapping's interpolation in one cell, in exact arithmetic: the cell's edges
// at the point's row and column, and the screen quad interpolated along them.
std::optional<PlanePoint> EdgeInterpolate(const std::array<PlanePoint, 4>& cam,
                                          const std::array<PlanePoint, 4>& scr, PlanePoint p) {
    const PlanePoint tl = cam[0], tr = cam[1], br = cam[2], bl = cam[3];
    if (bl.y == tl.y || br.y == tr.y || tr.x == tl.x || br.x == bl.x)
        return std::nullopt;
    // L and R are where the left and right edges cross row p.y, T and B where the top and bottom
    // edges cross column p.x; u and v are the shares of the way between them. Neither is clamped,
    // so a point outside the cell extrapolates. In a cell from (0, 0) to (10, 10), the point (2,
    // 5) gives u = 0.2 and v = 0.5.
    const double L = tl.x + (bl.x - tl.x) * (p.y - tl.y) / (bl.y - tl.y);
    const double R = tr.x + (br.x - tr.x) * (p.y - tr.y) / (br.y - tr.y);
    const double T = tl.y + (tr.y - tl.y) * (p.x - tl.x) / (tr.x - tl.x);
    const double B = bl.y + (br.y - bl.y) * (p.x - bl.x) / (br.x - bl.x);
    if (R == L || B == T)
        return std::nullopt;
    const double u = (p.x - L) / (R - L);
    const double v = (p.y - T) / (B - T);
    const auto mix = [](PlanePoint a, PlanePoint b, double t) {
        return PlanePoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    };
    const PlanePoint top = mix(scr[0], scr[1], u);
    const PlanePoint bottom = mix(scr[3], scr[2], u);
    return mix(top, bottom, v);
}

double Distance(PlanePoint a, PlanePoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Pixel centres lie on the whole numbers 0 to size - 1, so the middle of the frame is half of size
// - 1, between two pixels for an even size.
constexpr double kLensCentreX = (kCameraWidth - 1) / 2.0;
constexpr double kLensCentreY = (kCameraHeight - 1) / 2.0;
constexpr double kLensRadius = 400.0;

// Solves the n x n system a x = b (a row-major, n * (n + 1) with b as the last column) by
// Gaussian elimination with partial pivoting; false when it is singular.
template <std::size_t N> bool Solve(std::array<std::array<double, N + 1>, N>& a, std::array<double, N>& x) {
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t piv = col;
        for (std::size_t r = col + 1; r < N; ++r)
            if (std::abs(a[r][col]) > std::abs(a[piv][col]))
                piv = r;
        // This limit is absolute, so it suits coefficients of moderate size; FitLensCurvature
        // normalises its points before they get here. The negated comparison turns down NaN as
        // well.
        if (!(std::abs(a[piv][col]) > 1e-12))
            return false;
        std::swap(a[col], a[piv]);
        for (std::size_t r = col + 1; r < N; ++r) {
            const double f = a[r][col] / a[col][col];
            for (std::size_t k = col; k <= N; ++k)
                a[r][k] -= f * a[col][k];
        }
    }
    for (std::size_t i = N; i-- > 0;) {
        double v = a[i][N];
        for (std::size_t k = i + 1; k < N; ++k)
            v -= a[i][k] * x[k];
        x[i] = v / a[i][i];
    }
    return true;
}

// The sum of squared screen distances left by the least-squares projective transform from
// q to s (both normalised by the caller); infinite when there is none.
double ProjectiveResidual(const std::vector<PlanePoint>& q, const std::vector<PlanePoint>& s) {
    std::array<std::array<double, 9>, 8> n{};
    auto addRow = [&n](const std::array<double, 8>& row, double rhs) {
        for (std::size_t i = 0; i < 8; ++i) {
            for (std::size_t k = 0; k < 8; ++k)
                n[i][k] += row[i] * row[k];
            n[i][8] += row[i] * rhs;
        }
    };
    for (std::size_t i = 0; i < q.size(); ++i) {
        // The ninth coefficient is fixed at 1. Multiplying x' = (h0 x + h1 y + h2) / (h6 x + h7 y
        // + 1) by its denominator gives an equation linear in h, one for each screen axis. The
        // solution minimises errors weighted by that denominator; the loop below then measures
        // plain distances.
        addRow({q[i].x, q[i].y, 1, 0, 0, 0, -q[i].x * s[i].x, -q[i].y * s[i].x}, s[i].x);
        addRow({0, 0, 0, q[i].x, q[i].y, 1, -q[i].x * s[i].y, -q[i].y * s[i].y}, s[i].y);
    }
    std::array<double, 8> h{};
    if (!Solve<8>(n, h))
        return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
        const double w = h[6] * q[i].x + h[7] * q[i].y + 1;
        // A denominator of 0 or less puts the point on or beyond the transform's horizon. The
        // infinite result keeps such a curvature from winning the search.
        if (!(w > 0))
            return std::numeric_limits<double>::infinity();
        const double x = (h[0] * q[i].x + h[1] * q[i].y + h[2]) / w;
        const double y = (h[3] * q[i].x + h[4] * q[i].y + h[5]) / w;
        sum += (x - s[i].x) * (x - s[i].x) + (y - s[i].y) * (y - s[i].y);
    }
    return sum;
}

} // namespace

PlanePoint LensCurvature::Straighten(PlanePoint p) const noexcept {
    if (Kappa == 0.0)
        return p;
    const double dx = p.x - kLensCentreX;
    const double dy = p.y - kLensCentreY;
    // The shift grows with the square of the distance from the centre, which itself stays put.
    // With Kappa 0.1 a point 200 pixels out gets f = 1 + 0.1 * 40000 / 160000 = 1.025 and moves to
    // 205.
    const double f = 1.0 + Kappa * (dx * dx + dy * dy) / (kLensRadius * kLensRadius);
    return {kLensCentreX + dx * f, kLensCentreY + dy * f};
}

// Searches for the Kappa whose straightened camera points best fit the screen points under a
// projective transform. Four points in general position fit such a transform exactly whatever the
// curvature, so it takes at least five for the residual to tell values apart. Lists of unequal
// length, too few points or points without extent give a default LensCurvature.
LensCurvature FitLensCurvature(const std::vector<PlanePoint>& camera,
                               const std::vector<PlanePoint>& screen) {
    if (camera.size() != screen.size() || camera.size() < 5)
        return {};
    // Screen points normalised to about -1..1, so that the fit is well conditioned and the
    // residual weighs both axes alike.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const PlanePoint& p : screen) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // One scale for both axes keeps the proportions: points spanning 1600 x 900 are divided by
    // 800, leaving x within 1 and y within 0.5625 of zero.
    const double scale = std::max(maxX - minX, maxY - minY) / 2;
    if (!(scale > 0))
        return {};
    std::vector<PlanePoint> s;
    for (const PlanePoint& p : screen)
        s.push_back({(p.x - (minX + maxX) / 2) / scale, (p.y - (minY + maxY) / 2) / scale});
    auto residual = [&](double kappa) {
        const LensCurvature lens{kappa};
        std::vector<PlanePoint> q;
        for (const PlanePoint& p : camera) {
            const PlanePoint t = lens.Straighten(p);
            q.push_back({(t.x - kLensCentreX) / kLensRadius, (t.y - kLensCentreY) / kLensRadius});
        }
        return ProjectiveResidual(q, s);
    };
    // A coarse walk over the plausible range, then a golden-section search around the best.
    constexpr double kRange = 0.8;
    constexpr double kStep = 0.05;
    double best = 0.0;
    double bestResidual = residual(0.0);
    for (double k = -kRange; k <= kRange + 1e-9; k += kStep)
        if (const double r = residual(k); r < bestResidual) {
            best = k;
            bestResidual = r;
        }
    if (!std::isfinite(bestResidual))
        return {};
    double lo = best - kStep, hi = best + kStep;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double ra = residual(a), rb = residual(b);
    // Inner points a and b split the bracket by the golden ratio, so after a cut one of them takes
    // over the place of the other and a single new residual is enough. Each round keeps about
    // 0.618 of the width; 40 rounds shrink 0.1 to about 4e-10.
    for (int i = 0; i < 40; ++i) {
        if (ra < rb) {
            hi = b;
            b = a;
            rb = ra;
            a = hi - g * (hi - lo);
            ra = residual(a);
        } else {
            lo = a;
            a = b;
            ra = rb;
            b = lo + g * (hi - lo);
            rb = residual(b);
        }
    }
    const double k = (lo + hi) / 2;
    // The search assumes a single minimum inside the bracket. Should it end on a worse value, the
    // coarse winner is returned.
    return residual(k) <= bestResidual ? LensCurvature{k} : LensCurvature{best};
}

// Builds the matrix taking (0, 0), (1, 0), (1, 1), (0, 1) to q[0] to q[3], so the corners must run
// around the quad. For (0, 0), (4, 0), (3, 2), (1, 2) it finds g = 0 and h = 1, and (1, 1) comes
// out as (6 / 2, 4 / 2) = (3, 2). A parallelogram makes sx and sy 0, which leaves an affine map
// with g = h = 0.
std::optional<Projective> Projective::FromUnitSquare(const std::array<PlanePoint, 4>& q) {
    const double sx = q[0].x - q[1].x + q[2].x - q[3].x;
    const double sy = q[0].y - q[1].y + q[2].y - q[3].y;
    const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x;
    const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
    const double den = dx1 * dy2 - dx2 * dy1;
    if (den == 0.0 || !std::isfinite(den))
        return std::nullopt;
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    Projective p({q[1].x - q[0].x + g * q[1].x, q[3].x - q[0].x + h * q[3].x, q[0].x,
                  q[1].y - q[0].y + g * q[1].y, q[3].y - q[0].y + h * q[3].y, q[0].y, g, h,
                  1.0});
    // Three collinear corners leave the matrix singular.
    if (!p.Inverse())
        return std::nullopt;
    return p.OrientedAt({0.5, 0.5});
}

std::optional<Projective> Projective::Inverse() const {
    const auto& m = m_;
    const std::array<double, 9> adj{m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8],
                                    m[1] * m[5] - m[2] * m[4], m[5] * m[6] - m[3] * m[8],
                                    m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                                    m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7],
                                    m[0] * m[4] - m[1] * m[3]};
    const double det = m[0] * adj[0] + m[1] * adj[3] + m[2] * adj[6];
    double scale = 0.0;
    for (double v : m)
        scale = std::max(scale, std::abs(v));
    // The determinant grows with the cube of the matrix's scale, and so does this limit;
    // multiplying the matrix by a constant therefore does not change the verdict.
    if (!std::isfinite(det) || std::abs(det) <= 1e-12 * scale * scale * scale)
        return std::nullopt;
    std::array<double, 9> inv{};
    for (std::size_t i = 0; i < 9; ++i)
        inv[i] = adj[i] / det;
    return Projective(inv);
}

// A projective matrix and its negative describe the same map but give w opposite signs, while Map
// and Offside accept w > 0 only. Choosing the sign at a point known to lie inside the quad makes
// that test meaningful.
Projective Projective::OrientedAt(PlanePoint p) const noexcept {
    const double w = m_[6] * p.x + m_[7] * p.y + m_[8];
    if (w >= 0.0)
        return *this;
    std::array<double, 9> neg{};
    for (std::size_t i = 0; i < 9; ++i)
        neg[i] = -m_[i];
    return Projective(neg);
}

std::optional<PlanePoint> Projective::Map(PlanePoint p) const noexcept {
    // w is 0 on the line the transform sends to infinity and negative beyond it, where the
    // division would still give a finite point, but one from the wrong side.
    const double w = m_[6] * p.x + m_[7] * p.y + m_[8];
    if (!(w > 0.0))
        return std::nullopt;
    const PlanePoint out{(m_[0] * p.x + m_[1] * p.y + m_[2]) / w,
                         (m_[3] * p.x + m_[4] * p.y + m_[5]) / w};
    if (!std::isfinite(out.x) || !std::isfinite(out.y))
        return std::nullopt;
    return out;
}

ProjectiveLattice::ProjectiveLattice(int columns, int rows, std::vector<PlanePoint> camera,
                                     std::vector<PlanePoint> screen)
    : columns_(columns), rows_(rows) {
    // Both vectors must hold columns * rows points, row by row; the size is not checked here.
    const auto at = [columns](const std::vector<PlanePoint>& v, int c, int r) {
        return v[static_cast<std::size_t>(r * columns + c)];
    };
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c) {
            Cell cell;
            // The corners go around the cell in the order FromUnitSquare expects, the same for
            // both quads, so that a (u, v) means the same place in each.
            const std::array<PlanePoint, 4> cam{at(camera, c, r), at(camera, c + 1, r),
                                                at(camera, c + 1, r + 1), at(camera, c, r + 1)};
            const std::array<PlanePoint, 4> scr{at(screen, c, r), at(screen, c + 1, r),
                                                at(screen, c + 1, r + 1), at(screen, c, r + 1)};
            const auto fromUnit = Projective::FromUnitSquare(cam);
            const auto toScreen = Projective::FromUnitSquare(scr);
            const auto toUnit = fromUnit ? fromUnit->Inverse() : std::nullopt;
            if (toUnit && toScreen) {
                const PlanePoint middle{(cam[0].x + cam[1].x + cam[2].x + cam[3].x) / 4,
                                        (cam[0].y + cam[1].y + cam[2].y + cam[3].y) / 4};
                cell.sound = true;
                cell.toUnit = toUnit->OrientedAt(middle);
                cell.toScreen = *toScreen;
                // Cells on the rim are open on their outer side, where points are extrapolated
                // without the limit that applies to closed sides. With 5 columns, c = 0 is open to
                // the left and c = 3 to the right.
                cell.openLeft = c == 0;
                cell.openRight = c + 2 == columns;
                cell.openTop = r == 0;
                cell.openBottom = r + 2 == rows;
                constexpr double kInf = std::numeric_limits<double>::infinity();
                constexpr double kMargin = 1e-6;
                // Closed sides start at the opposite infinity so that the first corner sets them;
                // open sides stay unbounded. kMargin lets a point on an edge through in spite of
                // rounding.
                cell.left = cell.openLeft ? -kInf : kInf;
                cell.right = cell.openRight ? kInf : -kInf;
                cell.top = cell.openTop ? -kInf : kInf;
                cell.bottom = cell.openBottom ? kInf : -kInf;
                for (const PlanePoint& q : cam) {
                    if (!cell.openLeft)
                        cell.left = std::min(cell.left, q.x - kMargin);
                    if (!cell.openRight)
                        cell.right = std::max(cell.right, q.x + kMargin);
                    if (!cell.openTop)
                        cell.top = std::min(cell.top, q.y - kMargin);
                    if (!cell.openBottom)
                        cell.bottom = std::max(cell.bottom, q.y + kMargin);
                }
            }
            cells_.push_back(cell);
        }
}

// Measures, in cell sizes, how far p lies beyond the closed sides; 0 means the cell holds it. The
// largest overshoot counts, not the sum: with four closed sides, u = 1.3 and v = -0.2 give 0.3. A
// point at or past the horizon of toUnit gives infinity, which rules this cell out.
double ProjectiveLattice::Offside(const Cell& cell, PlanePoint p) noexcept {
    const auto& m = cell.toUnit.Matrix();
    const double w = m[6] * p.x + m[7] * p.y + m[8];
    if (!(w > 0.0))
        return std::numeric_limits<double>::infinity();
    const double u = (m[0] * p.x + m[1] * p.y + m[2]) / w;
    const double v = (m[3] * p.x + m[4] * p.y + m[5]) / w;
    double off = 0.0;
    if (!cell.openLeft)
        off = std::max(off, -u);
    if (!cell.openRight)
        off = std::max(off, u - 1.0);
    if (!cell.openTop)
        off = std::max(off, -v);
    if (!cell.openBottom)
        off = std::max(off, v - 1.0);
    return std::isnan(off) ? std::numeric_limits<double>::infinity() : off;
}

int ProjectiveLattice::CellOf(PlanePoint p) const noexcept {
    // The first cell that holds p; only cells whose box holds p can.
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const Cell& cell = cells_[i];
        if (cell.sound && p.x >= cell.left && p.x <= cell.right && p.y >= cell.top &&
            p.y <= cell.bottom && Offside(cell, p) == 0.0)
            return static_cast<int>(i);
    }
    // Outside every cell: the nearest one.
    int best = -1;
    double bestOff = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (!cells_[i].sound)
            continue;
        // No box test here, so a point the boxes turned away can still come out at 0, such as one
        // beside the slanted extension of an open cell. The strict comparison keeps the first of
        // equally near cells.
        const double off = Offside(cells_[i], p);
        if (off < bestOff) {
            best = static_cast<int>(i);
            bestOff = off;
        }
    }
    // A point up to one cell size past a closed side still maps. Farther out, or when no cell is
    // sound, the answer is -1 and Map returns nullopt.
    return bestOff <= kCellSlack ? best : -1;
}

std::optional<PlanePoint> ProjectiveLattice::Map(PlanePoint p) const noexcept {
    const int c = CellOf(p);
    if (c < 0)
        return std::nullopt;
    const Cell& cell = cells_[static_cast<std::size_t>(c)];
    const auto uv = cell.toUnit.Map(p);
    return uv ? cell.toScreen.Map(*uv) : std::nullopt;
}

// Works back from the stored border points to the ones measured before they were pushed outward.
// For a position other than Upright the stored points are returned as they are.
MeasuredPoints RecoverMeasuredPoints(const CalibrationTable& table) {
    MeasuredPoints m;
    m.Grid = table.GridPoints;
    for (std::size_t j = 0; j < 4; ++j)
        m.Cells[j] = table.SecondaryPoints[j];
    if (table.ProjectorPosition != projector_position::Upright)
        return m;

    using I = std::int64_t;
    const auto [w, h] = CalibrationSize(table);
    const I size = table.Targets.Size;
    // fx is the distance from the screen's edge to the middle of an outer target, and ax a quarter
    // of the span between the outer middles, one lattice step. Width 1920, ShiftX 100 and Size 50
    // give fx = 125 and ax = 417, so the push was about 0.3 of the distance to the neighbour.
    const I fx = size / 2 + table.Targets.ShiftX;
    const I fy = size / 2 + table.Targets.ShiftY;
    const I ax = (I{w} - 2 * I{table.Targets.ShiftX} - size) / 4;
    const I ay = (I{h} - 2 * I{table.Targets.ShiftY} - size) / 4;

    // The neighbours of the push were derived from the measured points, which are what is
    // sought: start from the stored points and repeat until nothing moves (two or three
    // rounds; the neighbours hardly depend on the border points).
    std::array<PixelPoint, 16> q{};
    for (std::size_t j = 0; j < 4; ++j)
        q[j] = m.Cells[j];
    // Each round unpushes the stored coordinates in table.GridPoints, not the previous estimate,
    // so corrections do not pile up; the estimate serves only to derive the neighbours. If nothing
    // settles within 16 rounds, the last estimate is used.
    for (int round = 0; round < 16; ++round) {
        DeriveLatticePoints(m.Grid, q, false);
        std::array<PixelPoint, 9> next = m.Grid;
        for (const Unpush& u : kUnpushes) {
            const auto g = static_cast<std::size_t>(u.grid);
            const PixelPoint n = q[static_cast<std::size_t>(u.neighbour)];
            if (u.alongX && ax >= 1)
                next[g].x = Unpushed(table.GridPoints[g].x, n.x, fx, ax, u.outward);
            else if (!u.alongX && ay >= 1)
                next[g].y = Unpushed(table.GridPoints[g].y, n.y, fy, ay, u.outward);
        }
        if (next == m.Grid)
            break;
        m.Grid = next;
    }
    return m;
}

TargetCentres ScaledTargetCentres(const CalibrationTable& table) {
    const auto [w, h] = CalibrationSize(table);
    TargetCentres c = TargetCentresOf({w, h, table.Targets});
    if (w == table.ScreenWidth && h == table.ScreenHeight)
        return c;
    // The projector shows the new resolution on the same place: pixel centres scale.
    const double kx = w > 0 ? static_cast<double>(table.ScreenWidth) / w : 1.0;
    const double ky = h > 0 ? static_cast<double>(table.ScreenHeight) / h : 1.0;
    auto scale = [kx, ky](PlanePoint& p) {
        // Scaling applies to pixel edges, hence the half pixel added and taken off again: doubling
        // the width takes 125 to 125.5 * 2 - 0.5 = 250.5, the middle of pixels 250 and 251.
        p = {(p.x + 0.5) * kx - 0.5, (p.y + 0.5) * ky - 0.5};
    };
    for (auto& p : c.Grid)
        scale(p);
    for (auto& p : c.Cells)
        scale(p);
    return c;
}

PreciseLattice MakePreciseLattice(const CalibrationTable& table) {
    const MeasuredPoints m = RecoverMeasuredPoints(table);
    const TargetCentres places = ScaledTargetCentres(table);
    PreciseLattice l;
    std::vector<PlanePoint> cam, scr;
    for (std::size_t i = 0; i < 9; ++i) {
        cam.push_back(ToPlane(m.Grid[i]));
        scr.push_back(places.Grid[i]);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        cam.push_back(ToPlane(m.Cells[k]));
        scr.push_back(places.Cells[k]);
    }
    // All 13 pairs take part, in the order nine grid points, then four cell centres, hence cam[9 +
    // k] below. Fitting before the mirroring further down does no harm: a mirror is itself
    // projective and does not change which Kappa fits best.
    l.Lens = FitLensCurvature(cam, scr);
    for (int r = 0; r < 3; ++r)
        for (int g = 0; g < 3; ++g) {
            const auto i = static_cast<std::size_t>(3 * r + g);
            l.Camera[Slot(2 * g, 2 * r)] = l.Lens.Straighten(cam[i]);
            l.Screen[Slot(2 * g, 2 * r)] = places.Grid[i];
        }
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const auto k = static_cast<std::size_t>(2 * j + i);
            l.Camera[Slot(2 * i + 1, 2 * j + 1)] = l.Lens.Straighten(cam[9 + k]);
            l.Screen[Slot(2 * i + 1, 2 * j + 1)] = places.Cells[k];
        }
    // Crossing has to follow the straightening, because lines that are straight on the screen can
    // be bent in the raw camera points.
    CrossLatticeLines(l.Camera);
    CrossLatticeLines(l.Screen);

    // A turned or mirrored picture: the lattice is in camera order, and the screen point is
    // mirrored back, pixel centre to pixel centre.
    const double w1 = table.ScreenWidth - 1.0;
    const double h1 = table.ScreenHeight - 1.0;
    const bool flipX = table.ProjectorPosition == projector_position::Turned ||
                       table.ProjectorPosition == projector_position::MirroredX;
    const bool flipY = table.ProjectorPosition == projector_position::Turned ||
                       table.ProjectorPosition == projector_position::MirroredY;
    for (PlanePoint& p : l.Screen) {
        if (flipX)
            p.x = w1 - p.x;
        if (flipY)
            p.y = h1 - p.y;
    }
    return l;
}

void FillPreciseTable(const CalibrationTable& table, std::vector<PixelPoint>& out) {
    const PreciseLattice l = MakePreciseLattice(table);
    const ProjectiveLattice lattice(5, 5, {l.Camera.begin(), l.Camera.end()},
                                    {l.Screen.begin(), l.Screen.end()});
    // The table runs column by column: pixel (x, y) is entry x * kCameraHeight + y. Earlier
    // contents of out do not matter, as the loops write each entry.
    out.resize(static_cast<std::size_t>(kCameraWidth) * kCameraHeight);
    constexpr double kLimit = 2147483647.0;
    for (std::int32_t x = 0; x < kCameraWidth; ++x)
        for (std::int32_t y = 0; y < kCameraHeight; ++y) {
            PixelPoint& e =
                out[static_cast<std::size_t>(x) * kCameraHeight + static_cast<std::size_t>(y)];
            // The pixel needs the same Lens as the lattice's camera points; without it the lookup
            // would happen in different coordinates from those the cells were built in.
            const auto s =
                lattice.Map(l.Lens.Straighten({static_cast<double>(x), static_cast<double>(y)}));
            // The limit keeps the rounded value within 32 bits. Positions off the screen are not
            // cut: an extrapolated (-40, 12) is stored as it is.
            if (!s || !(std::abs(s->x) < kLimit) || !(std::abs(s->y) < kLimit)) {
                e = kUnknownEntry;
                continue;
            }
            e = {static_cast<std::int32_t>(std::lround(s->x)),
                 static_cast<std::int32_t>(std::lround(s->y))};
        }
}

// Compares both mappings at the four measured cell centres, on copies so that the table passed in
// keeps its own mapping. Placement looks the centres up in the built tables. Fit interpolates from
// the nine grid points alone, so there the centres act as check points the interpolation has not
// used.
CalibrationQuality AssessCalibration(const CalibrationTable& table) {
    CalibrationQuality q;
    CalibrationTable specified = table;
    specified.Mapping = calibration_mapping::Specified;
    specified.SetStorage({});
    static_cast<void>(specified.BuildCalibration(false));
    CalibrationTable precise = table;
    precise.Mapping = calibration_mapping::Precise;
    precise.SetStorage({});
    static_cast<void>(precise.BuildCalibration(false));

    std::int64_t inside = 0;
    for (std::int32_t y = 0; y < kCameraHeight; ++y)
        for (std::int32_t x = 0; x < kCameraWidth; ++x)
            inside += specified.IsCalibrated(x, y) ? 1 : 0;
    q.FrameShare = static_cast<double>(inside) / (double{kCameraWidth} * kCameraHeight);

    const MeasuredPoints m = RecoverMeasuredPoints(table);
    const PreciseLattice l = MakePreciseLattice(table);
    std::vector<PlanePoint> rawCam, gridCam, gridScr;
    for (int r = 0; r < 3; ++r)
        for (int g = 0; g < 3; ++g) {
            rawCam.push_back(ToPlane(m.Grid[static_cast<std::size_t>(3 * r + g)]));
            gridCam.push_back(l.Lens.Straighten(ToPlane(m.Grid[static_cast<std::size_t>(3 * r + g)])));
            gridScr.push_back(l.Screen[Slot(2 * g, 2 * r)]);
        }
    // Four large cells, built without the cell centres. The lens was still fitted to all 13
    // points, so for the precise mapping the check is not fully independent.
    const ProjectiveLattice coarse(3, 3, gridCam, gridScr);

    q.Valid = inside > 0;
    double sumPlace0 = 0, sumPlace1 = 0, sumFit0 = 0, sumFit1 = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const PixelPoint cam = m.Cells[static_cast<std::size_t>(2 * j + i)];
            const PlanePoint place = l.Screen[Slot(2 * i + 1, 2 * j + 1)];
            const LookupResult r0 = specified.Lookup(cam.x, cam.y);
            const LookupResult r1 = precise.Lookup(cam.x, cam.y);
            // Index of the cell's upper left corner in the 3 x 3 grid; adding 1, 4 and 3 goes
            // around the cell. Cell (1, 1) uses points 4, 5, 8 and 7.
            const auto cell = static_cast<std::size_t>(3 * j + i);
            const std::array<PlanePoint, 4> cq{rawCam[cell], rawCam[cell + 1], rawCam[cell + 4],
                                               rawCam[cell + 3]};
            const std::array<PlanePoint, 4> sq{gridScr[cell], gridScr[cell + 1], gridScr[cell + 4],
                                               gridScr[cell + 3]};
            const auto fit0 = EdgeInterpolate(cq, sq, ToPlane(cam));
            const auto fit1 = coarse.Map(l.Lens.Straighten(ToPlane(cam)));
            // One failed centre makes the whole result invalid. Its distances are left out while
            // the means still divide by 4, so the figures hold only when Valid is true, which
            // FormatQuality checks first.
            if (r0.Status != LookupStatus::Mapped || r1.Status != LookupStatus::Mapped || !fit0 ||
                !fit1) {
                q.Valid = false;
                continue;
            }
            const double p0 = Distance(ToPlane(r0.Point), place);
            const double p1 = Distance(ToPlane(r1.Point), place);
            const double f0 = Distance(*fit0, place);
            const double f1 = Distance(*fit1, place);
            sumPlace0 += p0;
            sumPlace1 += p1;
            sumFit0 += f0;
            sumFit1 += f1;
            q.Specified.PlacementMax = std::max(q.Specified.PlacementMax, p0);
            q.Precise.PlacementMax = std::max(q.Precise.PlacementMax, p1);
            q.Specified.FitMax = std::max(q.Specified.FitMax, f0);
            q.Precise.FitMax = std::max(q.Precise.FitMax, f1);
        }
    q.Specified.PlacementMean = sumPlace0 / 4;
    q.Precise.PlacementMean = sumPlace1 / 4;
    q.Specified.FitMean = sumFit0 / 4;
    q.Precise.FitMean = sumFit1 / 4;
    return q;
}

std::string FormatQuality(const CalibrationQuality& q) {
    if (!q.Valid)
        return "calibration quality: the points make no usable lattice";
    char text[512];
    auto one = [](const MappingQuality& m) {
        char s[200];
        std::snprintf(s, sizeof s,
                      "cell centres placed mean %.1f px, max %.1f px; interpolation over the "
                      "grid mean %.1f px, max %.1f px",
                      m.PlacementMean, m.PlacementMax, m.FitMean, m.FitMax);
        return std::string(s);
    };
    std::snprintf(text, sizeof text, "calibration quality: the screen covers %.0f%% of the camera frame; ",
                  q.FrameShare * 100.0);
    return text + std::string("specified mapping: ") + one(q.Specified) +
           "; precise mapping: " + one(q.Precise);
}

} // namespace brivanta
