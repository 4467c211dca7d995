// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/InkKeeper.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <vector>

namespace brivanta {

InkKeeper::InkKeeper(ScreenSurface& screen, StrokeStore& store, const StrokeRedraw& redraw,
                     LineDrawing table, std::function<bool()> canvasOpen)
    : screen_(screen), store_(store), redraw_(redraw), table_(table),
      canvasOpen_(std::move(canvasOpen)), seenWipes_(screen.Wipes()),
      seenRedraws_(redraw.LastPainted().Redraws), seenCanvas_(canvasOpen_ && canvasOpen_()) {}

std::size_t InkKeeper::KeepInk() {
    // A redraw paints everything and then takes what was repainted before it: leave it there.
    if (stopped_.load(std::memory_order_relaxed) || redraw_.RedrawBusy())
        return 0;
    std::vector<ScreenArea> areas;
    if (!screen_.TakeRepaintedAreas(areas))
        return 0;

    // What happened to the ink on the screen since the last look: a redraw painted a list
    // whole over what the screen showed then; a wipe or the canvas coming or going took it
    // away. Redraws follow the wipes they belong to (a redraw that saw the last wipe came
    // after it).
    const std::uint64_t wipes = screen_.Wipes();
    const StrokeRedraw::Painted painted = redraw_.LastPainted();
    const bool canvas = canvasOpen_ && canvasOpen_();
    const bool redrawn = painted.Redraws != seenRedraws_ && painted.Wipes == wipes;
    const bool wiped = !redrawn && (wipes != seenWipes_ || canvas != seenCanvas_ ||
                                    painted.Redraws != seenRedraws_);
    seenWipes_ = wipes;
    seenRedraws_ = painted.Redraws;
    seenCanvas_ = canvas;

    const StrokeListId id = store_.ActiveList();
    const std::optional<StrokeList> list = store_.CopyList(id);
    const std::size_t count = list ? list->Records.size() : 0;
    const std::uint64_t serial = list ? list->Serial : 0;
    if (redrawn) {
        shownList_ = painted.List;
        shownSerial_ = painted.List == id ? serial : 0;
        shownFrom_ = 0;
    }
    if (wiped) {
        // What the wipe repainted is its own doing; the strokes that follow are on the screen.
        shownList_ = id;
        shownSerial_ = serial;
        shownFrom_ = count;
        return 0;
    }
    if (id != shownList_ || serial != shownSerial_) {
        // Another list, or the list begun anew (a clean freed it, an undo or redo changed
        // it): what the pen draws into it now is on the screen.
        shownList_ = id;
        shownSerial_ = serial;
        shownFrom_ = 0;
    }
    shownFrom_ = std::min(shownFrom_, count);
    // Cleaned ink stays away until the next stroke frees it.
    if (areas.empty() || !list || shownFrom_ == count || store_.ClearPending())
        return 0;

    StrokeList onScreen;
    onScreen.Serial = list->Serial;
    onScreen.Records.assign(list->Records.begin() + static_cast<std::ptrdiff_t>(shownFrom_),
                            list->Records.end());
    const ScreenArea bounds = screen_.Bounds();
    std::size_t repainted = 0;
    for (const ScreenArea& area : areas) {
        const ScreenArea a = area.Intersected(bounds);
        if (a.Empty())
            continue;
        const QImage shot = screen_.CopyRegion(a);
        if (shot.width() != a.Width() || shot.height() != a.Height())
            continue;
        const QImage inked =
            ComposeStrokesIn(shot, a, onScreen, table_, bounds.Width(), bounds.Height());
        if (inked == shot.convertToFormat(QImage::Format_RGB32))
            continue; // no ink there
        if (screen_.Draw(a, [&](QPainter& p) {
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(a.left, a.top, inked);
            }))
            ++repainted;
    }
    return repainted;
}

} // namespace brivanta
