// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta {

/// The camera controls the program works with, named by what they do. A driver's own names
/// for them change between kernels; each implementation maps these to its driver's ids.
enum class CameraControlId {
    AutoExposure,            ///< menu, AutoExposureMode
    ExposureTime,            ///< exposure time in 100 us units (the UVC absolute exposure)
    Exposure,                ///< exposure in the driver's own units, for drivers without the above
    AutoGain,                ///< bool
    Gain,                    ///< the driver's units
    AutoWhiteBalance,        ///< bool
    WhiteBalanceTemperature, ///< kelvin
    BacklightCompensation,   ///< the driver's units, often 0 = off
    Brightness,              ///< the driver's units
    PowerLineFrequency,      ///< menu, PowerLineMode
    AutoFocus,               ///< bool (continuous automatic focus)
    Focus,                   ///< the driver's units (the absolute focus position)
};

inline constexpr std::size_t kCameraControlCount = 12;

/// Every control, in the order above.
inline constexpr std::array<CameraControlId, kCameraControlCount> kAllCameraControls = {
    CameraControlId::AutoExposure,     CameraControlId::ExposureTime,
    CameraControlId::Exposure,         CameraControlId::AutoGain,
    CameraControlId::Gain,             CameraControlId::AutoWhiteBalance,
    CameraControlId::WhiteBalanceTemperature, CameraControlId::BacklightCompensation,
    CameraControlId::Brightness,       CameraControlId::PowerLineFrequency,
    CameraControlId::AutoFocus,        CameraControlId::Focus};

/// The position of a control in kAllCameraControls (for tables indexed by control).
[[nodiscard]] constexpr std::size_t Index(CameraControlId id) noexcept {
    return static_cast<std::size_t>(id);
}

/// A short English name for logs ("auto exposure", "exposure time").
[[nodiscard]] std::string_view CameraControlName(CameraControlId id) noexcept;

/// Values of the AutoExposure menu (the numbers V4L2 uses too).
namespace auto_exposure {
inline constexpr std::int32_t Auto = 0;
inline constexpr std::int32_t Manual = 1;
inline constexpr std::int32_t ShutterPriority = 2;
inline constexpr std::int32_t AperturePriority = 3; ///< automatic exposure time, fixed iris
} // namespace auto_exposure

/// Values of the PowerLineFrequency menu.
namespace power_line {
inline constexpr std::int32_t Disabled = 0;
inline constexpr std::int32_t Hz50 = 1;
inline constexpr std::int32_t Hz60 = 2;
inline constexpr std::int32_t Auto = 3;
} // namespace power_line

enum class CameraControlKind { Integer, Boolean, Menu };

/// One entry of a menu control: its value and the driver's text for it.
struct CameraMenuItem {
    std::int32_t Value = 0;
    std::string Name;
    friend bool operator==(const CameraMenuItem&, const CameraMenuItem&) = default;
};

/// What a camera says about one of its controls.
struct CameraControlInfo {
    CameraControlId Id = CameraControlId::Brightness;
    CameraControlKind Kind = CameraControlKind::Integer;
    std::string DriverName; ///< the driver's name for it, for logs only ("Exposure Time, Absolute")
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
    std::int32_t Step = 1; ///< at least 1; values are Minimum + k * Step
    std::int32_t Default = 0;
    /// Menus only: the items the camera offers (a menu may skip values: 1 and 3, not 0 and 2).
    std::vector<CameraMenuItem> Menu;
    /// Its value has no effect now (exposure time while auto exposure is on).
    bool Inactive = false;
    bool ReadOnly = false;
    /// Another user of the camera holds it (V4L2's "grabbed").
    bool Busy = false;

    /// True when `value` is one the camera can take (in range, on a step, a menu item).
    [[nodiscard]] bool Accepts(std::int32_t value) const noexcept;
    /// The value the camera would take for `value`: clamped to the range, rounded to the
    /// nearest step (ties up), for a menu the nearest item.
    [[nodiscard]] std::int32_t Nearest(std::int32_t value) const noexcept;
};

/// Why a control call did not do what was asked.
enum class CameraControlProblem {
    Missing,  ///< the camera has no such control
    ReadOnly, ///< it can be read, not set
    Refused,  ///< the driver refused the value or the call (EINVAL, ERANGE, EIO …)
    Busy,     ///< the control or the camera is in use (EBUSY)
    Denied,   ///< not allowed now (EACCES: an inactive control on many drivers, permissions)
    Gone,     ///< the camera went away (ENODEV)
};

[[nodiscard]] std::string_view CameraControlProblemText(CameraControlProblem problem) noexcept;

/// The outcome of a get or set: the value the camera holds afterwards, or the problem.
struct CameraControlValue {
    std::optional<std::int32_t> Value;
    std::optional<CameraControlProblem> Problem;
    int Errno = 0; ///< the system's error number behind Problem, 0 if none

    [[nodiscard]] bool Ok() const noexcept { return Value.has_value(); }
    static CameraControlValue Of(std::int32_t v) { return {v, std::nullopt, 0}; }
    static CameraControlValue Failed(CameraControlProblem p, int err = 0) { return {std::nullopt, p, err}; }
};

/// The controls of one camera.
///
/// Calls go to the camera at once (no caching beyond what a call says); each may take a few
/// milliseconds on a USB camera. One thread at a time; the caller orders the calls.
class CameraControls {
public:
    virtual ~CameraControls() = default;

    /// Every control of kAllCameraControls that the camera has, with its range and flags as
    /// they are now (Inactive follows the auto controls).
    [[nodiscard]] virtual std::vector<CameraControlInfo> List() = 0;

    /// One control as it is now; empty when the camera has none.
    [[nodiscard]] virtual std::optional<CameraControlInfo> Query(CameraControlId id) = 0;

    /// The control's current value.
    [[nodiscard]] virtual CameraControlValue Get(CameraControlId id) = 0;

    /// Sets the control and reads it back: Value is what the camera really holds afterwards,
    /// which may differ from `value` (drivers clamp and round to their step). The value is
    /// sent as given; Nearest() tells beforehand what it would become.
    [[nodiscard]] virtual CameraControlValue Set(CameraControlId id, std::int32_t value) = 0;
};

} // namespace brivanta
