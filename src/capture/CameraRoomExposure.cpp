// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CameraRoomExposure.h"

#include <algorithm>

namespace brivanta {

// Asks the camera anew at each call. A read-only control counts as absent, but an inactive one is
// still returned, so TakeOver() and Range() check Inactive themselves.
std::optional<CameraControlId> CameraRoomExposure::ControlOf(ExposureKnob knob) {
    const auto has = [this](CameraControlId id) {
        const auto info = camera_.Query(id);
        return info && !info->ReadOnly;
    };
    if (knob == ExposureKnob::Gain)
        return has(CameraControlId::Gain) ? std::optional(CameraControlId::Gain) : std::nullopt;
    // A read-only ExposureTime also falls through to Exposure.
    if (has(CameraControlId::ExposureTime))
        return CameraControlId::ExposureTime;
    if (has(CameraControlId::Exposure))
        return CameraControlId::Exposure;
    return std::nullopt;
}

// A control whose read fails is left out of found_, so GiveBack() does not write to it.
void CameraRoomExposure::Remember(CameraControlId id) {
    const CameraControlValue v = camera_.Get(id);
    if (v.Ok())
        found_.emplace_back(id, *v.Value);
}

// All values are read before the first change, or GiveBack() would restore manual settings. For
// the same reason a second call without GiveBack() between them loses the values first found.
bool CameraRoomExposure::TakeOver() {
    found_.clear();
    for (CameraControlId id :
         {CameraControlId::AutoExposure, CameraControlId::AutoGain, CameraControlId::ExposureTime,
          CameraControlId::Exposure, CameraControlId::Gain})
        if (camera_.Query(id))
            Remember(id);
    // Manual exposure: the camera's automatic one is what fills the picture with the room.
    if (const auto automatic = camera_.Query(CameraControlId::AutoExposure)) {
        // Only a menu can lack the manual entry; a control of another kind is written without this
        // check.
        const bool manualOffered =
            automatic->Kind != CameraControlKind::Menu ||
            std::any_of(automatic->Menu.begin(), automatic->Menu.end(),
                        [](const CameraMenuItem& i) { return i.Value == auto_exposure::Manual; });
        if (manualOffered)
            (void)keeper_.Change(camera_, CameraControlId::AutoExposure, auto_exposure::Manual);
    }
    if (camera_.Query(CameraControlId::AutoGain))
        (void)keeper_.Change(camera_, CameraControlId::AutoGain, 0);
    const auto exposure = ControlOf(ExposureKnob::Exposure);
    const auto gain = ControlOf(ExposureKnob::Gain);
    // Queried after the automatic controls were switched off, because a control may be inactive
    // while its automatic one runs.
    const auto settable = [this](std::optional<CameraControlId> id) {
        if (!id)
            return false;
        const auto info = camera_.Query(*id);
        return info && !info->Inactive;
    };
    return settable(exposure) || settable(gain);
}

std::optional<KnobRange> CameraRoomExposure::Range(ExposureKnob knob) {
    const auto id = ControlOf(knob);
    if (!id)
        return std::nullopt;
    const auto info = camera_.Query(*id);
    const CameraControlValue v = camera_.Get(*id);
    if (!info || !v.Ok() || info->Inactive)
        return std::nullopt;
    // A reported step of 0 becomes 1, so a caller that advances by it still moves.
    return KnobRange{info->Minimum, info->Maximum, std::max(1, info->Step), *v.Value};
}

std::optional<std::int32_t> CameraRoomExposure::Set(ExposureKnob knob, std::int32_t value) {
    const auto id = ControlOf(knob);
    if (!id)
        return std::nullopt;
    // The caller gets the value the keeper reports, which need not be the one requested.
    const CameraControlValue v = keeper_.Change(camera_, *id, value);
    return v.Value;
}

// With all five controls found, the order is Gain, Exposure, ExposureTime, AutoGain, AutoExposure.
// The list is kept, so a second call writes the same values again.
void CameraRoomExposure::GiveBack() {
    // The values before the auto controls: a value is taken only while its auto control is
    // off, and switching auto back on may make the camera choose its own again.
    for (auto it = found_.rbegin(); it != found_.rend(); ++it)
        (void)keeper_.Change(camera_, it->first, it->second);
}

} // namespace brivanta
