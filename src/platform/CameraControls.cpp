// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CameraControls.h"

#include <algorithm>
#include <cstdlib>

namespace brivanta {

// Turns control ids and problem codes into short texts, and checks or adjusts values against the
// limits a camera reports. Both value methods read only the fields of their own info: a menu goes
// by its items, other kinds by a range with steps counted from Minimum. As long as Maximum is not
// below Minimum, a non-menu value returned by Nearest also passes Accepts.
std::string_view CameraControlName(CameraControlId id) noexcept {
    switch (id) {
    case CameraControlId::AutoExposure:
        return "auto exposure";
    case CameraControlId::ExposureTime:
        return "exposure time";
    case CameraControlId::Exposure:
        return "exposure";
    case CameraControlId::AutoGain:
        return "auto gain";
    case CameraControlId::Gain:
        return "gain";
    case CameraControlId::AutoWhiteBalance:
        return "auto white balance";
    case CameraControlId::WhiteBalanceTemperature:
        return "white balance temperature";
    case CameraControlId::BacklightCompensation:
        return "backlight compensation";
    case CameraControlId::Brightness:
        return "brightness";
    case CameraControlId::PowerLineFrequency:
        return "power line frequency";
    case CameraControlId::AutoFocus:
        return "auto focus";
    case CameraControlId::Focus:
        return "focus";
    }
    // Reached only by a number outside the enumerators; without a default label the compiler can
    // warn about a missing case.
    return "control";
}

std::string_view CameraControlProblemText(CameraControlProblem problem) noexcept {
    switch (problem) {
    case CameraControlProblem::Missing:
        return "the camera has no such control";
    case CameraControlProblem::ReadOnly:
        return "the control is read-only";
    case CameraControlProblem::Refused:
        return "the camera refused it";
    case CameraControlProblem::Busy:
        return "the camera is busy";
    case CameraControlProblem::Denied:
        return "the camera does not allow it now";
    case CameraControlProblem::Gone:
        return "the camera is gone";
    }
    return "failed";
}

bool CameraControlInfo::Accepts(std::int32_t value) const noexcept {
    // Range and step are ignored for a menu, and an empty item list accepts nothing.
    if (Kind == CameraControlKind::Menu)
        return std::any_of(Menu.begin(), Menu.end(),
                           [value](const CameraMenuItem& item) { return item.Value == value; });
    if (value < Minimum || value > Maximum)
        return false;
    // A step of 0 or less counts as 1, which keeps the remainder defined; 64 bits keep the
    // subtraction from overflowing.
    const std::int64_t step = std::max(Step, 1);
    return (static_cast<std::int64_t>(value) - Minimum) % step == 0;
}

std::int32_t CameraControlInfo::Nearest(std::int32_t value) const noexcept {
    if (Kind == CameraControlKind::Menu && !Menu.empty()) {
        std::int32_t best = Menu.front().Value;
        std::int64_t bestDistance = -1;
        for (const CameraMenuItem& item : Menu) {
            const std::int64_t d = std::llabs(static_cast<std::int64_t>(item.Value) - value);
            // A negative distance means no item has been measured yet. On a tie the larger value
            // wins: items 1 and 3 with a request of 2 give 3.
            if (bestDistance < 0 || d < bestDistance || (d == bestDistance && item.Value > best)) {
                best = item.Value;
                bestDistance = d;
            }
        }
        return best;
    }
    // std::clamp needs ordered bounds, so an inverted range ends here.
    if (Maximum < Minimum)
        return Minimum;
    const std::int64_t lo = Minimum;
    const std::int64_t hi = Maximum;
    const std::int64_t step = std::max(Step, 1);
    const std::int64_t v = std::clamp<std::int64_t>(value, lo, hi);
    // Adding half a step rounds to the nearest one. With range 0 to 10 and step 4, 6 gives k = 2,
    // so 8; 10 gives k = 3, and 12 lies past the maximum, so k drops back to 2.
    std::int64_t k = (v - lo + step / 2) / step;
    if (lo + k * step > hi)
        --k;
    return static_cast<std::int32_t>(lo + k * step);
}

} // namespace brivanta
