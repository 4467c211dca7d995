// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/CameraModel.h"

#include <algorithm>
#include <cmath>

namespace brivanta::pensim {

namespace {

// Projects a screen point into the camera's picture. Create checks the settings and solves the
// keystone once; after that, Upright applies keystone, rotation and lens in that order for both
// public mappings. ToCamera keeps the fractional result, while SpotCentre rounds it to a pixel,
// and each applies the sensor's turn and mirror last. A constructed model is not changed by these
// calls.
constexpr double CentreX = (FrameWidth - 1) / 2.0;
constexpr double CentreY = (FrameHeight - 1) / 2.0;
constexpr double HalfDiagonal = 400.0; // |(320, 240)|: r = 1 at a frame corner
constexpr double FarAway = 100000.0;

// Clamping comes first, so that the rounded value fits in 32 bits.
std::int32_t RoundClamped(double v) {
    return static_cast<std::int32_t>(std::lround(std::clamp(v, -FarAway, FarAway)));
}

} // namespace

PointF LensDistortion::Apply(PointF p) const noexcept {
    if (k1 == 0.0) {
        return p;
    }
    const double dx = p.x - CentreX;
    const double dy = p.y - CentreY;
    // With k1 = -0.1, a point 200 pixels right of the centre has r2 = 0.25 and f = 0.975, so it
    // moves in to 195 pixels.
    const double r2 = (dx * dx + dy * dy) / (HalfDiagonal * HalfDiagonal);
    const double f = 1.0 + k1 * r2;
    return {CentreX + dx * f, CentreY + dy * f};
}

std::optional<CameraModel> CameraModel::Create(const CameraSettings& settings, std::string& error) {
    const double w = settings.screen.width;
    const double h = settings.screen.height;
    if (settings.screen.width <= 0 || settings.screen.height <= 0) {
        error = "the screen size must be positive";
        return std::nullopt;
    }
    const std::array<PointF, 4> screenCorners{{{0, 0}, {w, 0}, {w, h}, {0, h}}};
    // Corners listed the other way round, as a mirrored picture would have them, are refused here
    // because mirroring is a separate setting.
    if (!IsConvexQuad(settings.corners) || SignedDoubleArea(settings.corners) <= 0.0) {
        error = "the corners must make a convex quadrilateral in the order top-left, "
                "top-right, bottom-right, bottom-left (use --mirror for a mirrored picture)";
        return std::nullopt;
    }
    const auto keystone = Homography::FromQuads(screenCorners, settings.corners);
    if (!keystone) {
        error = "the corners give no usable projection";
        return std::nullopt;
    }
    return CameraModel(settings, *keystone);
}

std::optional<PointF> CameraModel::Upright(PointF screen) const noexcept {
    // A point behind the vanishing line would come out mirrored through infinity.
    if (keystone_.Weight(screen) <= 0.0) {
        return std::nullopt;
    }
    auto flat = keystone_.Map(screen);
    if (!flat) {
        return std::nullopt;
    }
    if (settings_.rotationDegrees != 0.0) {
        const double a = settings_.rotationDegrees * 3.14159265358979323846 / 180.0;
        // With y pointing down, 90 degrees takes a point 100 pixels right of the centre to 100
        // pixels below it.
        const double dx = flat->x - CentreX;
        const double dy = flat->y - CentreY;
        flat = PointF{CentreX + dx * std::cos(a) - dy * std::sin(a),
                      CentreY + dx * std::sin(a) + dy * std::cos(a)};
    }
    return settings_.lens.Apply(*flat);
}

std::optional<PointF> CameraModel::ToCamera(PointF screen) const noexcept {
    auto p = Upright(screen);
    if (!p) {
        return std::nullopt;
    }
    if (settings_.rotate180) {
        p = PointF{(FrameWidth - 1) - p->x, (FrameHeight - 1) - p->y};
    }
    if (settings_.mirror) {
        p->x = (FrameWidth - 1) - p->x;
    }
    return p;
}

std::optional<PixelPoint> CameraModel::SpotCentre(PointF screen) const noexcept {
    const auto p = Upright(screen);
    if (!p) {
        return std::nullopt;
    }
    // Rounding before the turn decides the pixel: x = 100.5 rounds to 101 and turns into 538,
    // whereas turning first would give 538.5 and round to 539.
    PixelPoint c{RoundClamped(p->x), RoundClamped(p->y)};
    if (settings_.rotate180) {
        c = {(FrameWidth - 1) - c.x, (FrameHeight - 1) - c.y};
    }
    if (settings_.mirror) {
        c.x = (FrameWidth - 1) - c.x;
    }
    return c;
}

} // namespace brivanta::pensim
