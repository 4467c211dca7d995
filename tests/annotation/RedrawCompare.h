// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/StrokeRedraw.h"

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace brivanta::testing {

/// Composes `list` over `shot` on `threads` threads in both ways a redraw may: stroking and
/// filling every record (the first redraw), and through the coverage made for its wide opaque
/// records (every later one). Names the first way whose picture is not `want`; empty when
/// both are.
inline std::string ComposeDiffers(const QImage& shot, StrokeList list, int threads,
                                  const QImage& want) {
    const std::string on = " on " + std::to_string(threads) + " threads";
    if (ComposeStrokes(shot, list, nullptr, threads) != want)
        return "without coverage" + on;
    std::vector<MadeCoverage> made =
        MakeCoverage(list, shot.width(), shot.height(), nullptr, SIZE_MAX);
    if (made.empty())
        return "no coverage made";
    for (MadeCoverage& m : made)
        list.Records[m.Index].Coverage = std::move(m.Coverage);
    if (ComposeStrokes(shot, list, nullptr, threads) != want)
        return "through kept coverage" + on;
    return {};
}

} // namespace brivanta::testing
