// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta::pensim {

/// One control of the simulated camera. Ids, ranges and menu values are those a UVC webcam
/// reports through V4L2, so the program's camera-control code drives pensim as it drives a
/// real camera.
struct SensorControl {
    std::uint32_t id = 0;
    std::string name;
    /// "int", "bool" or "menu".
    std::string type;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 1;
    std::int32_t defaultValue = 0;
    std::int32_t value = 0;
    /// Menu controls: the values that the camera offers.
    std::vector<std::int32_t> menu;
};

/// Control ids (V4L2's numbering).
inline constexpr std::uint32_t AutoExposureId = 0x009a0901;
inline constexpr std::uint32_t ExposureTimeId = 0x009a0902;
inline constexpr std::uint32_t AutoGainId = 0x00980912;
inline constexpr std::uint32_t GainId = 0x00980913;

/// Auto exposure's menu values.
inline constexpr std::int32_t ExposureManual = 1;
inline constexpr std::int32_t ExposureAperturePriority = 3;

/// The simulated sensor's exposure controls and the light factor they give.
///
/// Light factor 1 is an exposure time of ReferenceExposure (8.3 ms): the pensim levels of the
/// projected picture, the room and the pen are given for it. In automatic exposure the camera
/// picks what a webcam picks for a bright projected desktop, four times that, so that white
/// parts of the picture saturate as they do on a real camera left to itself.
class SensorControls {
public:
    static constexpr std::int32_t ReferenceExposure = 83; // in 100 us units
    static constexpr std::int32_t AutomaticExposure = 333;

    SensorControls();

    /// What the exposure and gain make of the light reaching the sensor: 1 at the reference
    /// exposure and no gain.
    [[nodiscard]] double LightFactor() const noexcept;

    /// Answers one request line of the control protocol and returns the reply line (without
    /// its newline):
    ///   "list"          -> one "control ID NAME TYPE MIN MAX STEP DEFAULT VALUE FLAGS [MENU,...]"
    ///                      line per control, then "end"
    ///   "get ID"        -> "ok VALUE" or "error ERRNO-NAME"
    ///   "set ID VALUE"  -> "ok VALUE-TAKEN" (clamped to the range and step) or "error ERRNO-NAME"
    /// IDs are hexadecimal ("0x009a0902") or decimal. FLAGS is "-" or a comma list of
    /// "inactive". A control that is inactive (the exposure time while the exposure is
    /// automatic) refuses a set with EACCES, as UVC cameras do.
    [[nodiscard]] std::string Answer(std::string_view request);

    [[nodiscard]] const std::vector<SensorControl>& Controls() const noexcept { return controls_; }

private:
    [[nodiscard]] SensorControl* Find(std::uint32_t id) noexcept;
    [[nodiscard]] const SensorControl* Find(std::uint32_t id) const noexcept;
    [[nodiscard]] bool Inactive(const SensorControl& c) const noexcept;

    std::vector<SensorControl> controls_;
};

} // namespace brivanta::pensim
