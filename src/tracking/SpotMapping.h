// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/CalibrationTable.h"
#include "capture/FrameRing.h"
#include "tracking/SpotLocator.h"

#include <optional>

namespace brivanta {

/// A fractional camera point (pixel (x, y) has its centre at (x, y), y = 0 the top row).
struct CameraPointF {
    double x = 0.0;
    double y = 0.0;
};

/// The green-weighted centroid of the spot around its box: a square window over the box and
/// three pixels beyond it, centred on the box and then once more on the first centroid, in
/// which each pixel weighs its green byte less the brightest one on the window's outline
/// (the background; nothing when dimmer), so that a bright area beside the spot weighs
/// nothing. So the spot's fall-off carries the fraction of a pixel, which the whole-pixel box
/// cannot. A window of one level throughout gives its middle; the empty box gives nothing.
/// The window is cut to the frame; a side cut off by the frame's edge is no outline.
[[nodiscard]] std::optional<CameraPointF> GreenCentroid(const FrameView& frame,
                                                        const SpotBox& box) noexcept;

/// Where a frame handler's spot lands on the screen.
struct MappedSpot {
    /// The spot's centre in whole camera pixels: the one the region and margin-zone tests
    /// read (the box's centre; for the precise mapping, the centroid's nearest pixel).
    CameraPoint Centre{};
    /// Outside for the empty box; else the table's answer at the centre (the specified
    /// mapping) or at the centroid, interpolated (the precise mapping).
    LookupResult Mapped{};
};

/// The one way the frame handlers map a measured spot: "Calibration Mapping" 0 reads the
/// table at the box's integer centre, 1 at the green-weighted centroid between four entries.
[[nodiscard]] MappedSpot MapSpot(const FrameView& frame, const SpotBox& box,
                                 const CalibrationTable& table) noexcept;

} // namespace brivanta
