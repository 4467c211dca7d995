// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace brivanta {

/// The toolbar's selected tracking mode, held as the command id that selects it.
enum class TrackingMode : std::int32_t {
    Mouse = 32770,
    Pen = 32771,
    Eraser = 32773,
};

/// The toolbar's push-like radio buttons of the three modes (one group).
namespace mode_radio {
inline constexpr std::int32_t Mouse = 1086;
inline constexpr std::int32_t Pen = 1087;
inline constexpr std::int32_t Eraser = 1088;
} // namespace mode_radio

/// `SelectMode`'s id for "the mode selected now".
inline constexpr std::int32_t kSelectedModeId = -1;

/// The radio button of a mode.
[[nodiscard]] constexpr std::int32_t RadioOfMode(TrackingMode mode) noexcept {
    switch (mode) {
    case TrackingMode::Pen:
        return mode_radio::Pen;
    case TrackingMode::Eraser:
        return mode_radio::Eraser;
    case TrackingMode::Mouse:
        break;
    }
    return mode_radio::Mouse;
}

/// The mode of a command id (32770, 32771, 32773); empty for any other value.
[[nodiscard]] constexpr std::optional<TrackingMode> ModeOfCommand(std::int32_t id) noexcept {
    switch (id) {
    case static_cast<std::int32_t>(TrackingMode::Mouse):
        return TrackingMode::Mouse;
    case static_cast<std::int32_t>(TrackingMode::Pen):
        return TrackingMode::Pen;
    case static_cast<std::int32_t>(TrackingMode::Eraser):
        return TrackingMode::Eraser;
    default:
        return std::nullopt;
    }
}

} // namespace brivanta
