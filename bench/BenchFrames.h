// SPDX-License-Identifier: GPL-3.0-or-later
// Frames and calibrations shared by the benchmarks: what a running system typically sees.
#pragma once

#include "calibration/CalibrationTable.h"
#include "capture/FrameRing.h"

#include <cstdint>
#include <random>
#include <vector>

namespace brivanta::bench {

inline constexpr std::int32_t kW = 640;
inline constexpr std::int32_t kH = 480;
inline constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kW) * kH * 3;

/// A dim camera frame in the capture layout (BGR, bottom row first): every byte 20 +- 8, as
/// a projected desktop looks through the pen camera's filter.
inline std::vector<std::uint8_t> DimFrame() {
    std::vector<std::uint8_t> bytes(kFrameBytes);
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> level(12, 28);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(level(rng));
    return bytes;
}

/// DimFrame with a 3 x 3 pen spot of green 255 centred on camera pixel (x, y).
inline std::vector<std::uint8_t> FrameWithSpot(std::int32_t x, std::int32_t y) {
    std::vector<std::uint8_t> bytes = DimFrame();
    const FrameView view{kW, kH, bytes.data()};
    for (std::int32_t yy = y - 1; yy <= y + 1; ++yy)
        for (std::int32_t xx = x - 1; xx <= x + 1; ++xx)
            bytes[view.Offset(xx, yy) + 1] = 255;
    return bytes;
}

/// A projector seen from below and a little to the left, turned by about a degree: the
/// calibration lattice of a 1366 x 768 screen through a homography, as stored after a
/// calibration (the border points already pushed outward).
inline CalibrationTable KeystonedTable() {
    CalibrationTable t;
    t.ScreenWidth = 1366;
    t.ScreenHeight = 768;
    const double h[3][3] = {{0.42, 0.05, 60}, {-0.02, 0.5, 50}, {-0.00012, 0.00009, 1}};
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) {
            const double u = 1024.0 * col / 4;
            const double v = 768.0 * row / 4;
            const double w = h[2][0] * u + h[2][1] * v + h[2][2];
            t.LatticeRef(col, row) = {
                static_cast<std::int32_t>((h[0][0] * u + h[0][1] * v + h[0][2]) / w),
                static_cast<std::int32_t>((h[1][0] * u + h[1][1] * v + h[1][2]) / w)};
        }
    return t;
}

} // namespace brivanta::bench
