// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/InkUndo.h"

#include "platform/Log.h"

#include <algorithm>
#include <thread>

namespace brivanta {

bool InkUndo::Step(StrokeListId list, bool undo) {
    if (redraw_.RedrawBusy())
        return false;
    HistoryChange change;
    const bool done = undo ? store_.Undo(list, &change) : store_.Redo(list, &change);
    if (!done) {
        LogDebug(logcat::Annotation, undo ? "nothing to undo" : "nothing to redo");
        return false;
    }
    Show(list, change);
    if (hooks_.Changed)
        hooks_.Changed();
    return true;
}

void InkUndo::Show(StrokeListId list, const HistoryChange& change) {
    switch (change.StepKind) {
    case HistoryChange::Kind::PendingClean:
    case HistoryChange::Kind::Clean:
        if (store_.ClearPending(list) || !store_.ListExists(list)) {
            // The clean again: the ink goes as CleanScreen takes it away.
            screen_.RepaintAll();
            screen_.ClearSeparateDrawing(screen_.Bounds());
        } else {
            // The ink back over the clean screen.
            (void)redraw_.RedrawStrokes(list);
        }
        return;
    case HistoryChange::Kind::Stroke: {
        // The live ink was drawn piece by piece, not as the redraw paints the stroke: its
        // dots and antialiased edges reach a little further.
        const std::int32_t grow = std::max(change.Record.Width, 1) + 4;
        ScreenArea area = StrokeInkArea(change.Record);
        area = ScreenArea{area.left - grow, area.top - grow, area.right + grow, area.bottom + grow}
                   .Intersected(screen_.Bounds());
        if (area.Empty())
            return;
        if (screen_.KeepsDrawingApart()) {
            screen_.ClearSeparateDrawing(area);
        } else {
            screen_.Repaint(area);
            if (repaintWait_.count() > 0) {
                if (hooks_.Wait)
                    hooks_.Wait(repaintWait_);
                else
                    std::this_thread::sleep_for(repaintWait_);
            }
        }
        (void)redraw_.RedrawStrokes(list, area);
        return;
    }
    }
}

} // namespace brivanta
