// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/CalibrationTable.h"

#include <array>

namespace brivanta::testing {

/// An upright camera view of the screen: lattice column c at camera x = xs[c], row r at
/// camera y = ys[r]. All 25 points are set (the derived ones as a build would derive them).
inline void SetAxisLattice(CalibrationTable& t, const std::array<std::int32_t, 5>& xs,
                           const std::array<std::int32_t, 5>& ys) {
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            t.LatticeRef(col, row) = {xs[static_cast<std::size_t>(col)],
                                      ys[static_cast<std::size_t>(row)]};
}

/// The default test view: 100-pixel cells from (70, 40) to (470, 440).
inline constexpr std::array<std::int32_t, 5> kXs{70, 170, 270, 370, 470};
inline constexpr std::array<std::int32_t, 5> kYs{40, 140, 240, 340, 440};

inline CalibrationTable MakeAxisTable(std::int32_t w = 1024, std::int32_t h = 768) {
    CalibrationTable t;
    t.ScreenWidth = w;
    t.ScreenHeight = h;
    SetAxisLattice(t, kXs, kYs);
    return t;
}

} // namespace brivanta::testing
