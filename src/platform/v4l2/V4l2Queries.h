// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CameraModes.h"
#include "platform/VideoDevices.h"
#include "platform/v4l2/V4l2Ioctl.h"

#include <optional>
#include <string>
#include <vector>

namespace brivanta {

/// The node's identity; empty when it does not answer VIDIOC_QUERYCAP.
[[nodiscard]] std::optional<CaptureIdentity> QueryCapture(const IoctlCall& ioctl);

/// Every capture mode of the node: VIDIOC_ENUM_FMT, then VIDIOC_ENUM_FRAMESIZES and
/// VIDIOC_ENUM_FRAMEINTERVALS for each format, in the driver's order. A stepwise or
/// continuous range of sizes gives its smallest and largest size and 640 x 480 when the range
/// holds it; a range of intervals gives its shortest interval and 1/60 and 1/30 s when the
/// range holds them. Empty when the node lists no format.
[[nodiscard]] std::vector<CameraMode> EnumerateCameraModes(const IoctlCall& ioctl);

} // namespace brivanta
