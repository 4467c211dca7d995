// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pensim/PensimTypes.h"

#include <array>
#include <optional>

namespace brivanta::pensim {

/// A plane projective transform (3 x 3 matrix, row-major, acting on (x, y, 1)).
class Homography {
public:
    /// The transform that takes from[i] to to[i] for i = 0..3. Both quadrilaterals must be
    /// convex with their corners in order around the edge (either direction); empty otherwise.
    [[nodiscard]] static std::optional<Homography> FromQuads(const std::array<PointF, 4>& from,
                                                             const std::array<PointF, 4>& to);

    /// The image of `p`; empty when `p` lies on the line that the transform sends to infinity.
    [[nodiscard]] std::optional<PointF> Map(PointF p) const noexcept;

    /// The third homogeneous coordinate of the image of `p`. Its sign tells on which side of
    /// the vanishing line `p` lies; FromQuads makes it positive inside the source quadrilateral.
    [[nodiscard]] double Weight(PointF p) const noexcept;

    /// The inverse transform; empty when the matrix is singular.
    [[nodiscard]] std::optional<Homography> Inverse() const noexcept;

private:
    explicit Homography(const std::array<double, 9>& m) : m_(m) {}

    /// Maps the unit square's corners (0,0), (1,0), (1,1), (0,1) to q[0..3].
    [[nodiscard]] static std::optional<Homography> FromUnitSquare(const std::array<PointF, 4>& q);
    [[nodiscard]] Homography Then(const Homography& next) const noexcept;

    std::array<double, 9> m_{};
};

/// True when the four corners, taken in order, make a convex quadrilateral with no three
/// corners on one line.
[[nodiscard]] bool IsConvexQuad(const std::array<PointF, 4>& q) noexcept;

/// Twice the signed area of the quadrilateral (shoelace); positive when its corners run
/// clockwise on a picture whose y axis points down.
[[nodiscard]] double SignedDoubleArea(const std::array<PointF, 4>& q) noexcept;

} // namespace brivanta::pensim
