// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/StrokeStore.h"
#include "linedraw/LineDrawCore.h"
#include "platform/ScreenSurface.h"

#include <QImage>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace brivanta {


/// How long RedrawStrokes keeps the toolbar hidden when it reshows it.
inline constexpr std::chrono::milliseconds kToolbarReshowWait{50};

/// How much coverage the redraws keep, both lists together: a lecture's thousand strokes of
/// 50 points take about 1.7 MB. The records beyond it are stroked and filled at every redraw.
inline constexpr std::size_t kRedrawCoverageBudget = 8u << 20;

/// Where a record can change pixels on the screen (the spline's bulges and an eraser's
/// squares included), not clipped to any screen.
[[nodiscard]] ScreenArea StrokeInkArea(const StrokeRecord& record);

/// Paints every record of `list` over a copy of `screenshot` (what the screen showed) and
/// returns it: pen records as the redraw draws them, eraser records as squares copied back
/// from `screenshot`, in list order.
///
/// With several `threads`, they first stroke every wide opaque record once into its outline,
/// then paint the picture in horizontal bands, each band filling the outlines (and drawing the
/// other records) whose bounds reach it. One thread paints the records in one pass, passing
/// over those wholly off the picture.
///
/// A record that keeps coverage for the picture's size (RecordCoverage, see MakeCoverage) is
/// painted through it instead of being stroked and filled, or its lines drawn. The result is
/// pixel for pixel what ComposeStrokesStraightforward gives.
[[nodiscard]] QImage ComposeStrokes(const QImage& screenshot, const StrokeList& list,
                                    const LineDrawing& table, int threads);

/// The coverage on a picture of `width` x `height` of the records of `list` that can no
/// longer grow and keep none for that size, in list order, until `budget` bytes are made: the
/// wide opaque pens, and the highlighters when `table` is the built-in lines (this program's
/// or the loaded Smoothline's, see LineDrawing). Stops early once `stop` is set.
[[nodiscard]] std::vector<MadeCoverage> MakeCoverage(const StrokeList& list, int width, int height,
                                                     const LineDrawing& table, std::size_t budget,
                                                     const std::atomic<bool>* stop = nullptr);

/// The same picture replayed record by record with one painter over the whole screen.
[[nodiscard]] QImage ComposeStrokesStraightforward(const QImage& screenshot, const StrokeList& list,
                                                   const LineDrawing& table);

/// ComposeStrokes for one part of the screen: paints the records of `list` that reach
/// `where` over `picture`, what the screen shows there (of `where`'s size), and returns it.
/// The coverage kept for a screen of `screenWidth` x `screenHeight` paints through it.
[[nodiscard]] QImage ComposeStrokesIn(const QImage& picture, const ScreenArea& where,
                                      const StrokeList& list, const LineDrawing& table,
                                      int screenWidth, int screenHeight);

/// The pixels of `after` that differ from `before` (same size), opaque, on a transparent
/// picture; a picture of another size comes back whole.
[[nodiscard]] QImage ChangedPixels(const QImage& before, const QImage& after);

/// `RedrawStrokes` and its two flags: paints a stroke list again over what the screen shows,
/// with one copy to the screen. Runs on the user-interface thread.
class StrokeRedraw {
public:
    struct Hooks {
        /// Hides (false) or shows (true) the toolbar window.
        std::function<void(bool show)> ShowToolbar;
        /// Waits on the user-interface thread; empty sleeps.
        std::function<void(std::chrono::milliseconds)> Wait;
    };

    /// The borrowed objects must outlive the redraw; `table`'s table may be null (built-in
    /// lines).
    /// `threads` below 1 takes, at each redraw, the CPUs this process may run on (at most 16).
    StrokeRedraw(ScreenSurface& screen, StrokeStore& store, const LineDrawing& table,
                 Hooks hooks = {}, int threads = 0);

    /// `RedrawStrokes`: unless one is already running (RedrawBusy; then it returns false at
    /// once, painting nothing and leaving the toolbar alone), takes the pen's drawing context
    /// away (a stroke in progress begins anew at its next point), paints a copy of `list` over
    /// a fresh screenshot and puts it on the screen, then, with ReshowToolbarAfterRedraw set,
    /// hides the toolbar for 50 ms and shows it again. A list that does not exist paints nothing.
    ///
    /// The finished strokes it had to stroke and fill get their coverage made afterwards on a
    /// thread of the lowest priority; the next redraw keeps it with them in the store, up to
    /// CoverageBudget() bytes, and it and the later ones paint them much faster.
    bool RedrawStrokes(StrokeListId list);
    /// The same within `area` only: reads the screen there, and puts back there the pixels
    /// that the whole redraw would paint, leaving the rest of the screen and the toolbar as
    /// they are. For a change of the ink confined to the area, over an area just repainted.
    bool RedrawStrokes(StrokeListId list, const ScreenArea& area);

    /// Asks for the coverage of the finished strokes of `list` that have none yet, made on the
    /// same background thread for a picture of the screen's size, so that the first redraw of
    /// the ink too paints through it (the pen asks for it as each stroke begins). Returns at
    /// once; nothing while a redraw runs. User-interface thread, as RedrawStrokes.
    void PrepareCoverage(StrokeListId list);

    /// Waits until the coverage asked for by the redraws so far is made, and keeps it.
    void WaitForCoverage();

    /// The bytes of coverage the redraws keep in the store, both lists together.
    void SetCoverageBudget(std::size_t bytes) noexcept {
        budget_.store(bytes, std::memory_order_relaxed);
    }
    [[nodiscard]] std::size_t CoverageBudget() const noexcept {
        return budget_.load(std::memory_order_relaxed);
    }

    /// What the last redraw that painted a list found: how many redraws painted one so far,
    /// the screen's wipes (ScreenSurface::Wipes) as it took its screenshot, and the list.
    struct Painted {
        std::uint64_t Redraws = 0;
        std::uint64_t Wipes = 0;
        StrokeListId List = StrokeListId::Desktop;
    };
    [[nodiscard]] Painted LastPainted() const {
        std::lock_guard lock(paintedLock_);
        return painted_;
    }

    /// `RedrawBusy`: a redraw is running.
    [[nodiscard]] bool RedrawBusy() const noexcept { return busy_.load(std::memory_order_acquire); }

    /// `ReshowToolbarAfterRedraw` (initially set). Callers that hide and show the toolbar
    /// themselves clear it around their call.
    void SetReshowToolbarAfterRedraw(bool on) noexcept {
        reshow_.store(on, std::memory_order_relaxed);
    }
    [[nodiscard]] bool ReshowToolbarAfterRedraw() const noexcept {
        return reshow_.load(std::memory_order_relaxed);
    }

    StrokeRedraw(const StrokeRedraw&) = delete;
    StrokeRedraw& operator=(const StrokeRedraw&) = delete;
    ~StrokeRedraw();

private:
    class CoverageKeeper;

    bool Redraw(StrokeListId id, const ScreenArea* within);

    // Keeps in the store what the keeper has made since.
    void KeepMadeCoverage();
    // Hands `list` to the keeper when one of its finished records lacks coverage for a
    // picture of `width` x `height`.
    void AskForMissingCoverage(StrokeListId id, StrokeList list, int width, int height,
                               std::size_t budget);

    ScreenSurface& screen_;
    StrokeStore& store_;
    LineDrawing table_;
    Hooks hooks_;
    int threads_;
    std::atomic<bool> busy_{false};
    mutable std::mutex paintedLock_;
    Painted painted_; // under paintedLock_
    std::atomic<bool> reshow_{true};
    std::atomic<std::size_t> budget_{kRedrawCoverageBudget};
    std::unique_ptr<CoverageKeeper> keeper_;
    // How far PrepareCoverage has looked at the desktop list [0] and the canvas list [1].
    RecordCursor cursors_[2];
};

} // namespace brivanta
