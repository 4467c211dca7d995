// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/FrameRing.h"

#include <cstdint>
#include <optional>

namespace brivanta {

/// A rectangle of camera pixels: left and top inclusive, right and bottom exclusive;
/// y = 0 is the top picture row. Used for the scan rectangle, which the calibration mapping
/// sets; while the modes run it is the default, the whole 640 x 480 frame.
struct CameraRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 640;
    std::int32_t bottom = 480;

    friend bool operator==(const CameraRect&, const CameraRect&) = default;
};

/// A point in camera pixels (y = 0 the top picture row).
struct CameraPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const CameraPoint&, const CameraPoint&) = default;
};

/// Bounding box of the pen light in camera pixels, all edges inclusive. The empty box is
/// (1000, 1000, 0, 0): 1000 lies outside every camera coordinate.
struct SpotBox {
    static constexpr std::int32_t EmptyMin = 1000;
    static constexpr std::int32_t EmptyMax = 0;

    std::int32_t minX = EmptyMin; ///< leftmost bright column
    std::int32_t minY = EmptyMin; ///< top bright row
    std::int32_t maxX = EmptyMax; ///< rightmost bright column
    std::int32_t maxY = EmptyMax; ///< bottom bright row

    /// True for the empty box (1000, 1000, 0, 0).
    [[nodiscard]] constexpr bool IsEmpty() const noexcept {
        return minX == EmptyMin && minY == EmptyMin && maxX == EmptyMax && maxY == EmptyMax;
    }

    /// Centre with integer division truncating toward zero. The empty box gives (500, 500),
    /// which lies outside the calibrated region.
    [[nodiscard]] constexpr CameraPoint Centre() const noexcept {
        return {minX + (maxX - minX) / 2, minY + (maxY - minY) / 2};
    }

    friend bool operator==(const SpotBox&, const SpotBox&) = default;
};

/// The three frame handlers' coarse scans differ only in where their rows end and how they
/// step from one scanned row to the next.
enum class CoarseScanVariant {
    Mouse,  ///< rows while y < bottom - 2, two rows of W pixels per step
    Pen,    ///< rows while y < bottom, two rows of W pixels per step
    Eraser, ///< rows while y < bottom, 3840 bytes (two rows of 640 pixels) per step
};

/// The grid pass over every second row and column of `rect`, top row first, each row left to
/// right: the first pixel whose green byte is at least `threshold` (unsigned, equal counts),
/// or empty when there is none. `rect` is cut to the frame first.
///
/// The eraser's row step is fixed at 3840 bytes, two rows of the 640-pixel frame the
/// calibration assumes; on a frame of another width its rows are not picture rows, and it
/// stops where a step would leave the frame.
[[nodiscard]] std::optional<CameraPoint> CoarseScan(const FrameView& frame, const CameraRect& rect,
                                                    std::uint8_t threshold,
                                                    CoarseScanVariant variant) noexcept;

/// Measures the spot around the first bright grid pixel `hit` (column j, row i) and returns
/// its bounding box; the empty box when no pixel of the window reaches the window threshold.
///
/// Pass 1 walks a cross through the spot at `threshold` T; pass 2 scans a window of up to
/// 40 columns around the cross's centre, from row i down, with the threshold T + 20 (8-bit,
/// so it wraps above 255) that raises itself to any brighter pixel while it is below the
/// ceiling (230 when T >= 210, else T + 30), dropping what was collected before the raise.
/// Precondition: `hit` lies inside `rect` and its green byte is at least T. `rect` is cut to
/// the frame first; pixels outside the frame never count as bright.
[[nodiscard]] SpotBox LocateSpot(const FrameView& frame, const CameraRect& rect, CameraPoint hit,
                                 std::uint8_t threshold) noexcept;

} // namespace brivanta
