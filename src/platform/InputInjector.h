// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace brivanta {

/// One mouse event as the tracking logic builds it: absolute coordinates normalised to
/// 0..65535 over the monitor the program works on (the setting "Monitor"), and the flags below.
struct MouseInput {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t mouseData = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t time = 0;
    std::uintptr_t dwExtraInfo = 0;

    friend bool operator==(const MouseInput&, const MouseInput&) = default;
};

namespace mouse_flags {
inline constexpr std::uint32_t Move = 0x0001;
inline constexpr std::uint32_t LeftDown = 0x0002;
inline constexpr std::uint32_t LeftUp = 0x0004;
inline constexpr std::uint32_t RightDown = 0x0008;
inline constexpr std::uint32_t RightUp = 0x0010;
inline constexpr std::uint32_t Absolute = 0x8000;
} // namespace mouse_flags

/// A screen pixel.
struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

/// The normalised coordinate of pixel p on an axis of `extent` pixels: p * 65535 / extent,
/// truncated. extent <= 0 gives 0.
constexpr std::int32_t NormaliseCoordinate(std::int32_t p, std::int32_t extent) {
    return extent > 0 ? static_cast<std::int32_t>(std::int64_t{p} * 65535 / extent) : 0;
}

/// The pixel that a normalised coordinate stands for: the one pixel p with
/// NormaliseCoordinate(p, extent) == n, for every p in 0..extent-1 (extent <= 65535),
/// so that every pixel survives the round trip. Outside values are clamped to the axis.
constexpr std::int32_t PixelOfCoordinate(std::int32_t n, std::int32_t extent) {
    if (extent <= 0)
        return 0;
    // n <= p*65535/extent < n+1 has exactly one integer solution when extent <= 65535:
    // the smallest p with p*65535 >= n*extent.
    const std::int64_t p = (std::int64_t{n} * extent + 65534) / 65535;
    return static_cast<std::int32_t>(p < 0 ? 0 : (p >= extent ? extent - 1 : p));
}

/// Injects mouse input into the desktop session.
class InputInjector {
public:
    virtual ~InputInjector() = default;

    /// Sends one event; false when the desktop refused it.
    virtual bool SendInput(const MouseInput& input) = 0;

    /// Where the pointer is now, in screen pixels.
    virtual ScreenPoint CursorPos() = 0;
};

} // namespace brivanta
