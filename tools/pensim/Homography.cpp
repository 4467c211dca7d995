// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/Homography.h"

#include <cmath>

namespace brivanta::pensim {

namespace {

// Builds projective transforms between quadrilaterals and applies them to points. FromQuads
// accepts only shapes that pass IsConvexQuad, which looks at the turn at each corner, and then
// goes by way of the unit square: back from the source quadrilateral, then out to the target. Each
// step that can fail returns an empty optional, which FromQuads passes on. Map divides by Weight,
// whose sign FromQuads settles last.
double Cross(PointF o, PointF a, PointF b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

} // namespace

// All four turns must go the same way. Three corners on a line or a repeated corner give a zero
// turn, which counts for neither side, and a crossed outline gives two of each.
bool IsConvexQuad(const std::array<PointF, 4>& q) noexcept {
    int positive = 0;
    int negative = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const double c = Cross(q[i], q[(i + 1) % 4], q[(i + 2) % 4]);
        if (c > 0) {
            ++positive;
        } else if (c < 0) {
            ++negative;
        }
    }
    return positive == 4 || negative == 4;
}

// The corners (0,0), (2,0), (2,1), (0,1) give 0 + 2 + 2 + 0 = 4, twice the area of 2.
double SignedDoubleArea(const std::array<PointF, 4>& q) noexcept {
    double sum = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
        const PointF a = q[i];
        const PointF b = q[(i + 1) % 4];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

std::optional<Homography> Homography::FromUnitSquare(const std::array<PointF, 4>& q) {
    // Heckbert's square-to-quadrilateral mapping.
    const double dx1 = q[1].x - q[2].x;
    const double dx2 = q[3].x - q[2].x;
    const double dx3 = q[0].x - q[1].x + q[2].x - q[3].x;
    const double dy1 = q[1].y - q[2].y;
    const double dy2 = q[3].y - q[2].y;
    const double dy3 = q[0].y - q[1].y + q[2].y - q[3].y;
    double g = 0.0;
    double h = 0.0;
    // Both sums are zero for a parallelogram; g and h then stay 0 and the mapping is affine.
    // Otherwise den is zero when the two edges meeting at q[2] are parallel.
    if (dx3 != 0.0 || dy3 != 0.0) {
        const double den = dx1 * dy2 - dx2 * dy1;
        if (den == 0.0) {
            return std::nullopt;
        }
        g = (dx3 * dy2 - dx2 * dy3) / den;
        h = (dx1 * dy3 - dx3 * dy1) / den;
    }
    return Homography({q[1].x - q[0].x + g * q[1].x, q[3].x - q[0].x + h * q[3].x, q[0].x,
                       q[1].y - q[0].y + g * q[1].y, q[3].y - q[0].y + h * q[3].y, q[0].y, g, h,
                       1.0});
}

// Points are column vectors, so the transform applied second stands on the left: the product is
// next * this.
Homography Homography::Then(const Homography& next) const noexcept {
    std::array<double, 9> r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) {
                s += next.m_[i * 3 + k] * m_[k * 3 + j];
            }
            r[i * 3 + j] = s;
        }
    }
    return Homography(r);
}

std::optional<Homography> Homography::FromQuads(const std::array<PointF, 4>& from,
                                                const std::array<PointF, 4>& to) {
    if (!IsConvexQuad(from) || !IsConvexQuad(to)) {
        return std::nullopt;
    }
    const auto fromSquare = FromUnitSquare(from);
    const auto toSquare = FromUnitSquare(to);
    if (!fromSquare || !toSquare) {
        return std::nullopt;
    }
    const auto toUnit = fromSquare->Inverse();
    if (!toUnit) {
        return std::nullopt;
    }
    Homography h = toUnit->Then(*toSquare);
    // A projective matrix is defined up to scale; pick the sign that gives the inside of the
    // source quadrilateral a positive weight, so that Weight() can tell front from back.
    const PointF centre{(from[0].x + from[1].x + from[2].x + from[3].x) / 4.0,
                        (from[0].y + from[1].y + from[2].y + from[3].y) / 4.0};
    // One test point is enough: the corners' mean lies inside a convex shape, and the weight does
    // not change sign within the source. Negating all nine values leaves Map's results unchanged,
    // as the sign cancels in the division.
    if (h.Weight(centre) < 0.0) {
        for (double& v : h.m_) {
            v = -v;
        }
    }
    return h;
}

double Homography::Weight(PointF p) const noexcept {
    return m_[6] * p.x + m_[7] * p.y + m_[8];
}

std::optional<PointF> Homography::Map(PointF p) const noexcept {
    const double w = Weight(p);
    if (w == 0.0 || !std::isfinite(w)) {
        return std::nullopt;
    }
    return PointF{(m_[0] * p.x + m_[1] * p.y + m_[2]) / w, (m_[3] * p.x + m_[4] * p.y + m_[5]) / w};
}

// Divides the adjugate by the determinant, which is expanded along the first row from cofactors
// already in adj. A determinant that overflows also gives an empty result.
std::optional<Homography> Homography::Inverse() const noexcept {
    const auto& a = m_;
    const std::array<double, 9> adj{
        a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
        a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
        a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
    const double det = a[0] * adj[0] + a[1] * adj[3] + a[2] * adj[6];
    if (det == 0.0 || !std::isfinite(det)) {
        return std::nullopt;
    }
    std::array<double, 9> inv{};
    for (std::size_t i = 0; i < 9; ++i) {
        inv[i] = adj[i] / det;
    }
    return Homography(inv);
}

} // namespace brivanta::pensim
