// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pensim/Homography.h"
#include "pensim/PensimTypes.h"

#include <array>
#include <optional>
#include <string>

namespace brivanta::pensim {

/// Radial lens distortion about the frame's centre (319.5, 239.5):
/// p' = c + (p - c) * (1 + k1 * r^2), with r = |p - c| / 400, so r = 1 at a frame corner.
/// k1 < 0 is barrel distortion (edges pulled in), k1 > 0 pincushion; k1 = 0 changes nothing.
struct LensDistortion {
    double k1 = 0.0;

    [[nodiscard]] PointF Apply(PointF p) const noexcept;
};

/// Everything that decides where the camera sees a screen point.
struct CameraSettings {
    ScreenSize screen;
    /// Camera points (upright picture, before any turn or mirror) of the screen's corners
    /// (0, 0), (W, 0), (W, H) and (0, H): top-left, top-right, bottom-right, bottom-left. The
    /// default is a projector's keystone: the screen covers about 68% of the frame, its top edge
    /// shorter than its bottom edge, slightly tilted.
    std::array<PointF, 4> corners{{{80, 50}, {565, 62}, {615, 452}, {30, 440}}};
    LensDistortion lens;
    /// The camera turned about its optical axis, in degrees (positive turns the picture
    /// clockwise), about the frame's centre; applied after the keystone, before the lens.
    double rotationDegrees = 0.0;
    /// The sensor reads the picture out turned by 180 degrees (a camera mounted upside down).
    bool rotate180 = false;
    /// The sensor reads the picture out mirrored left to right.
    bool mirror = false;
};

/// Maps screen points to camera points: keystone homography, then the camera's rotation, then
/// lens distortion, then the sensor's turn and mirror.
class CameraModel {
public:
    /// Empty, with a reason in `error`, when the screen size is not positive or the corners do
    /// not make a convex quadrilateral running the same way round as the screen's corners.
    [[nodiscard]] static std::optional<CameraModel> Create(const CameraSettings& settings,
                                                           std::string& error);

    /// Camera point (fractional, y = 0 the top picture row) of a screen point; empty when the
    /// point lies beyond the vanishing line of the projection, where no camera sees it. The
    /// result may lie outside the frame.
    [[nodiscard]] std::optional<PointF> ToCamera(PointF screen) const noexcept;

    /// The camera pixel of the spot's centre for a screen point, as the renderer draws it. The
    /// upright picture's point is rounded half away from zero, and the turn and mirror then act
    /// on whole pixels (x -> 639 - x, y -> 479 - y), as the sensor's readout does. Empty as for
    /// ToCamera; coordinates far outside the frame are clamped to +-100000.
    [[nodiscard]] std::optional<PixelPoint> SpotCentre(PointF screen) const noexcept;

    [[nodiscard]] const CameraSettings& Settings() const noexcept { return settings_; }

private:
    CameraModel(const CameraSettings& settings, const Homography& keystone)
        : settings_(settings), keystone_(keystone) {}

    /// The upright picture's point: keystone and lens only.
    [[nodiscard]] std::optional<PointF> Upright(PointF screen) const noexcept;

    CameraSettings settings_;
    Homography keystone_;
};

} // namespace brivanta::pensim
