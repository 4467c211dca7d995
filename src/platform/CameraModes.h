// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivanta {

/// A pixel format code as V4L2 packs it: four characters, the first in the low byte
/// ("YUYV", "MJPG").
[[nodiscard]] constexpr std::uint32_t FourCC(std::string_view code) noexcept {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(i < code.size() ? code[i] : ' '))
             << (8 * i);
    return v;
}

/// The four characters of a format code ("YUYV").
[[nodiscard]] std::string FourCCText(std::uint32_t code);

/// One way a camera can deliver its pictures: a pixel format at a frame size and a frame
/// interval.
struct CameraMode {
    std::uint32_t Format = 0;   ///< FourCC("YUYV"), FourCC("MJPG") …
    bool Compressed = false;    ///< the driver's "compressed" mark (MJPG, H264 …)
    std::string Description;    ///< the driver's text for the format ("YUYV 4:2:2")
    std::int32_t Width = 0;     ///< pixels
    std::int32_t Height = 0;    ///< pixels
    /// Seconds per frame as a fraction (1/30 for 30 frames a second). 0/0 when the driver
    /// gave no interval for the size.
    std::uint32_t IntervalNumerator = 0;
    std::uint32_t IntervalDenominator = 0;

    /// Frames per second; 0 when the interval is unknown.
    [[nodiscard]] double Fps() const noexcept {
        return IntervalNumerator == 0 ? 0.0
                                      : static_cast<double>(IntervalDenominator) / IntervalNumerator;
    }
    friend bool operator==(const CameraMode&, const CameraMode&) = default;
};

} // namespace brivanta
