// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/StrokeRedraw.h"
#include "annotation/StrokeStore.h"
#include "linedraw/LineDrawCore.h"
#include "platform/ScreenSurface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace brivanta {

/// Keeps the ink where it was drawn on a surface that draws straight onto the windows (the
/// root window of a desktop without a compositing manager), as an overlay keeps it on a
/// composited desktop: where a window opened, closed, moved or painted itself over the ink,
/// the strokes of the active list are painted there again, over what the window shows now.
///
/// Only ink that is on the screen comes back. What RepaintAll wiped, or a canvas took along
/// when it opened or closed, stays away until a redraw paints the list again (the strokes
/// drawn after it are kept); a clean stays (ClearPending), and so does everything once the
/// program is leaving. Nothing is painted while a redraw runs: it paints everything itself.
class InkKeeper {
public:
    /// The borrowed objects must outlive the keeper; `table`'s table may be null.
    /// `canvasOpen` says whether the frozen-screen canvas is up (empty: never).
    InkKeeper(ScreenSurface& screen, StrokeStore& store, const StrokeRedraw& redraw,
              LineDrawing table, std::function<bool()> canvasOpen = {});

    /// How often the program looks.
    static constexpr int kIntervalMs = 40;

    /// Looks once, and paints the ink again where the screen was repainted since. User-interface
    /// thread, from a timer. Returns how many areas it painted.
    std::size_t KeepInk();

    /// From now on nothing is painted again (the program is leaving and wipes its ink).
    void Stop() noexcept { stopped_.store(true, std::memory_order_relaxed); }

private:
    ScreenSurface& screen_;
    StrokeStore& store_;
    const StrokeRedraw& redraw_;
    LineDrawing table_;
    std::function<bool()> canvasOpen_;
    std::atomic<bool> stopped_{false};
    // What the last look saw, and from which record on the list's ink is on the screen.
    std::uint64_t seenWipes_ = 0;
    std::uint64_t seenRedraws_ = 0;
    bool seenCanvas_ = false;
    StrokeListId shownList_ = StrokeListId::Desktop;
    std::uint64_t shownSerial_ = 0;
    std::size_t shownFrom_ = 0;
};

} // namespace brivanta
