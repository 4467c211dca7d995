// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CameraControls.h"
#include "platform/v4l2/V4l2Ioctl.h"

#include <cstdint>
#include <memory>
#include <string>

namespace brivanta {

/// The V4L2 control id behind each of the program's controls. Controls are addressed by these
/// numbers only: their names changed between kernels ("exposure_auto" became "auto_exposure",
/// "exposure_absolute" "exposure_time_absolute"), their ids did not.
[[nodiscard]] std::uint32_t V4l2ControlId(CameraControlId id) noexcept;

/// A camera's controls through V4L2: VIDIOC_QUERY_EXT_CTRL (VIDIOC_QUERYCTRL on drivers that
/// lack it), VIDIOC_QUERYMENU, VIDIOC_G_CTRL and VIDIOC_S_CTRL. A control that the driver
/// marks disabled, or whose type is none of integer, boolean and menu, counts as missing.
class CameraControlsV4l2 final : public CameraControls {
public:
    /// Controls through `ioctl`, which must stay usable for the object's life.
    explicit CameraControlsV4l2(IoctlCall ioctl) : ioctl_(std::move(ioctl)) {}

    /// The controls of the camera at `node` ("/dev/video0"); empty when it cannot be opened
    /// (the reason is logged).
    static std::unique_ptr<CameraControls> Open(const std::string& node);

    std::vector<CameraControlInfo> List() override;
    std::optional<CameraControlInfo> Query(CameraControlId id) override;
    CameraControlValue Get(CameraControlId id) override;
    CameraControlValue Set(CameraControlId id, std::int32_t value) override;

private:
    IoctlCall ioctl_;
    bool extendedQuery_ = true; // cleared once the driver says it has no VIDIOC_QUERY_EXT_CTRL
};

} // namespace brivanta
