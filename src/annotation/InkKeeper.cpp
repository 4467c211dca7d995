#include "annotation/InkKeeper.h"

#include <QImage>
#include <QPainter>

#include <optional>
#include <vector>

namespace brivanta {

InkKeeper::InkKeeper(ScreenSurface& screen, StrokeStore& store, const StrokeRedraw& redraw,
                     LineDrawing table)
    : screen_(screen), store_(store), redraw_(redraw), table_(table) {}

std::size_t InkKeeper::KeepInk() {
    // A redraw paints everything and then takes what was repainted before it: leave it there.
    if (stopped_.load(std::memory_order_relaxed) || redraw_.RedrawBusy())
        return 0;
    std::vector<ScreenArea> areas;
    if (!screen_.TakeRepaintedAreas(areas) || areas.empty())
        return 0;
    // Cleaned ink stays away until the next stroke frees it.
    if (store_.ClearPending())
        return 0;
    const std::optional<StrokeList> list = store_.CopyList(store_.ActiveList());
    if (!list || list->Records.empty())
        return 0;
    const ScreenArea bounds = screen_.Bounds();
    std::size_t painted = 0;
    for (const ScreenArea& area : areas) {
        const ScreenArea a = area.Intersected(bounds);
        if (a.Empty())
            continue;
        const QImage shot = screen_.CopyRegion(a);
        if (shot.width() != a.Width() || shot.height() != a.Height())
            continue;
        const QImage inked = ComposeStrokesIn(shot, a, *list, table_, bounds.Width(), bounds.Height());
        if (inked == shot.convertToFormat(QImage::Format_RGB32))
            continue; // no ink there
        if (screen_.Draw(a, [&](QPainter& p) {
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(a.left, a.top, inked);
            }))
            ++painted;
    }
    return painted;
}

} // namespace brivanta
