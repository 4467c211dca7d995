// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CameraModes.h"

#include <optional>
#include <span>
#include <string>

namespace brivanta {

/// The mode the capture asks the camera for, and why.
struct CameraModeChoice {
    CameraMode Mode;
    /// The pipeline scales the pictures to 640 x 480 (the camera offers no fitting 640 x 480
    /// mode).
    bool Scaled = false;
    /// One sentence for the log: the mode and the reason it won.
    std::string Reason;
};

/// Frame rates above this are not sought: 60 frames a second already halve the pointer's lag
/// of a 30 fps camera, and every further frame costs the conversion and the locator.
inline constexpr double kWantedFps = 60.0;

/// Chooses the camera mode for the 640 x 480 picture the tracking works on, among the modes
/// whose pixels the pipeline can read (raw YUYV, UYVY, NV12, YU12, YV12, RGB3, BGR3, GREY, and
/// MJPG, which the pipeline decodes):
///
/// 1. 640 x 480 at the highest frame rate up to kWantedFps (a faster mode only when there is
///    none up to it); at the same rate a raw format before MJPG (no decoding), among raw ones
///    in the order above.
/// 2. When the camera offers no 640 x 480 mode, or none at 30 fps or more while a larger size
///    has one: the nearest larger size (smallest area) at its best rate by the same rule,
///    preferring sizes with 30 fps or more; the pipeline scales it.
/// 3. When nothing is as large: the largest size, scaled up.
///
/// Empty when no mode is readable (a camera that offers only H.264, or nothing): the pipeline
/// then takes whatever the camera gives, as without a choice.
[[nodiscard]] std::optional<CameraModeChoice> ChooseCameraMode(std::span<const CameraMode> modes);

/// The GStreamer caps that ask the camera source for `mode`: "video/x-raw,format=YUY2,
/// width=640,height=480,framerate=30/1", or "image/jpeg,…" for MJPG. Empty for a format the
/// pipeline cannot read.
[[nodiscard]] std::string SourceCapsFor(const CameraMode& mode);

} // namespace brivanta
