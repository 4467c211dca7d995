// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace brivanta::pensim {

/// The camera frame: 640 x 480 pixels, 3 bytes each (blue, green, red), no padding between
/// rows; the rows in either order (RowOrder).
inline constexpr std::int32_t FrameWidth = 640;
inline constexpr std::int32_t FrameHeight = 480;
inline constexpr std::size_t BytesPerPixel = 3;
inline constexpr std::size_t FrameBytes =
    static_cast<std::size_t>(FrameWidth) * FrameHeight * BytesPerPixel;

/// The order of a frame's rows in memory.
enum class RowOrder {
    /// The top picture row first: what a camera delivers and what "rawvideoparse" reads as an
    /// upright picture. pensim writes this unless told otherwise.
    TopFirst,
    /// The bottom picture row first: the frame ring's layout (FrameView), which the capture
    /// pipeline produces by flipping the camera's frames.
    BottomFirst,
};

/// Byte offset of camera pixel (x, y), y = 0 the top picture row, in a frame whose rows run
/// in `order`. Requires the pixel to be in the frame.
[[nodiscard]] constexpr std::size_t PixelOffset(std::int32_t x, std::int32_t y,
                                                RowOrder order) noexcept {
    const std::int32_t row = order == RowOrder::TopFirst ? y : FrameHeight - 1 - y;
    return (static_cast<std::size_t>(row) * FrameWidth + static_cast<std::size_t>(x)) *
           BytesPerPixel;
}

/// A point with fractional coordinates: screen pixels or camera pixels, y downwards.
struct PointF {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const PointF&, const PointF&) = default;
};

/// A whole camera pixel (y = 0 the top picture row) or a whole screen pixel.
struct PixelPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

/// Size of the simulated screen in pixels.
struct ScreenSize {
    std::int32_t width = 1024;
    std::int32_t height = 768;

    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

} // namespace brivanta::pensim
