// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CameraControls.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brivanta {

/// The values the program wants a camera to hold, by control (Index(id)); an empty entry
/// leaves the camera's own value.
using CameraControlWishes = std::array<std::optional<std::int32_t>, kCameraControlCount>;

/// Sets a camera's controls to the program's values and gives the camera its own values back
/// at the end, so that the next program that uses the camera (a video call) does not find it
/// dark.
///
/// The keeper remembers, per camera, the value each control had before the program first
/// changed it, across every reconnect of that camera; Restore() gives those back. Nothing here
/// stops the capture: a control the camera lacks, refuses (EBUSY, EINVAL, EACCES …) or takes
/// only in part (clamped to its range, rounded to its step) is logged once, and the rest goes
/// on. Main thread only.
class CameraControlKeeper {
public:
    /// The order in which Apply() sets the controls: the auto controls first (a value is taken
    /// only once its auto control is off), then the plain settings, then the values.
    static const std::array<CameraControlId, kCameraControlCount> kApplyOrder;

    /// Sets every control that `wishes` names on `camera`, which is the camera `cameraKey`
    /// names (its device path). A value whose auto control is on (exposure time while auto
    /// exposure is on) switches that auto control to manual first, unless `wishes` names the
    /// auto control too; then the auto control wins and the value is left alone. A control
    /// that the program set before and `wishes` no longer names gets its own value back. A key
    /// other than the last one forgets the values recorded for the last camera.
    void Apply(CameraControls& camera, const std::string& cameraKey, const CameraControlWishes& wishes);

    /// Sets one control (for the program's own adjustments while it runs), recording its
    /// value before the first change like Apply(). The value is moved to the nearest one the
    /// camera accepts first; the result is what the camera holds afterwards.
    CameraControlValue Change(CameraControls& camera, CameraControlId id, std::int32_t value);

    /// Gives back every recorded value, the plain values before the auto controls (a value is
    /// taken only while its auto control is off), and forgets them. Failures are logged.
    void Restore(CameraControls& camera);

    /// The camera the recorded values belong to; empty before the first Apply().
    [[nodiscard]] const std::string& CameraKey() const noexcept { return key_; }

    /// The value a control had before the program first changed it; empty when it has not
    /// changed it (since the last Restore()).
    [[nodiscard]] std::optional<std::int32_t> Original(CameraControlId id) const {
        return originals_[Index(id)];
    }

private:
    void TellOnce(CameraControlId id, const std::string& what, const std::string& detail);
    void Record(CameraControls& camera, CameraControlId id, std::optional<std::int32_t> now);
    bool SwitchToManual(CameraControls& camera, CameraControlId autoControl);
    void GiveBack(CameraControls& camera, const std::function<bool(CameraControlId)>& which);

    std::string key_;
    std::array<std::optional<std::int32_t>, kCameraControlCount> originals_{};
    std::set<std::string> told_; // what has been logged, so that reconnects do not repeat it
};

} // namespace brivanta
