// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/CameraControlKeeper.h"
#include "capture/RoomExposure.h"
#include "platform/CameraControls.h"

#include <optional>
#include <utility>
#include <vector>

namespace brivanta {

/// The room exposure's view of a camera's controls: the exposure time (or, on drivers without
/// it, the plain exposure) and the gain, with their automatic controls turned off while it
/// works. Every change goes through the keeper, so the camera's own values are still given
/// back at exit; GiveBack() returns the camera to where this adjustment found it.
class CameraRoomExposure final : public RoomExposureCamera {
public:
    CameraRoomExposure(CameraControls& camera, CameraControlKeeper& keeper)
        : camera_(camera), keeper_(keeper) {}

    bool TakeOver() override;
    std::optional<KnobRange> Range(ExposureKnob knob) override;
    std::optional<std::int32_t> Set(ExposureKnob knob, std::int32_t value) override;
    void GiveBack() override;

    /// The control that stands behind a knob on this camera; empty when it has none.
    [[nodiscard]] std::optional<CameraControlId> ControlOf(ExposureKnob knob);

private:
    void Remember(CameraControlId id);

    CameraControls& camera_;
    CameraControlKeeper& keeper_;
    /// The values found at TakeOver, in the order they were found: the auto controls first.
    std::vector<std::pair<CameraControlId, std::int32_t>> found_;
};

} // namespace brivanta
