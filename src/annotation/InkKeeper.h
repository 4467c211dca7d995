#pragma once

#include "annotation/StrokeRedraw.h"
#include "annotation/StrokeStore.h"
#include "linedraw/LineDrawCore.h"
#include "platform/ScreenSurface.h"

#include <atomic>
#include <cstddef>

namespace brivanta {

/// Keeps the ink where it was drawn on a surface that draws straight onto the windows (the
/// root window of a desktop without a compositing manager), as an overlay keeps it on a
/// composited desktop: where a window opened, closed, moved or painted itself over the ink,
/// the strokes of the list on the screen are painted there again, over what the window shows
/// now. A clean (ClearPending) and what RepaintAll wipes stay wiped, and nothing is painted
/// while a redraw runs (it paints everything itself).
class InkKeeper {
public:
    /// The borrowed objects must outlive the keeper; `table`'s table may be null.
    InkKeeper(ScreenSurface& screen, StrokeStore& store, const StrokeRedraw& redraw,
              LineDrawing table);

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
    std::atomic<bool> stopped_{false};
};

} // namespace brivanta
