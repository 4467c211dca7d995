// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/StrokeRedraw.h"
#include "annotation/StrokeStore.h"
#include "platform/ScreenSurface.h"

#include <chrono>
#include <functional>

namespace brivanta {

/// What a key pressed in one of the program's windows asks of the ink.
enum class InkKeyCommand { None, Undo, Redo };

/// Ctrl+Z undoes; Ctrl+Y and Ctrl+Shift+Z redo. `letter` is the key's letter in upper case
/// (as the keyboard layout gives it); with Alt or Meta, or without Ctrl, nothing.
[[nodiscard]] constexpr InkKeyCommand InkKeyOf(char letter, bool ctrl, bool shift,
                                               bool altOrMeta) noexcept {
    if (!ctrl || altOrMeta)
        return InkKeyCommand::None;
    if (letter == 'Z')
        return shift ? InkKeyCommand::Redo : InkKeyCommand::Undo;
    if (letter == 'Y' && !shift)
        return InkKeyCommand::Redo;
    return InkKeyCommand::None;
}

/// Undo and redo of the ink as the user sees it: one action each, which the toolbar's buttons,
/// the keys and the remote interface all call, on the user-interface thread.
///
/// After each the screen shows what a redraw of the remaining strokes paints. A stroke that
/// goes or comes back changes the screen in its own area only: that area is repainted by the
/// windows under it and the list painted again there alone, so an undo never waits for a
/// whole redraw, nor hides the toolbar. A clean that comes back (undone) paints the list over
/// the clean screen; a clean done again repaints the screen as CleanScreen does.
class InkUndo {
public:
    struct Hooks {
        /// Waits on the user-interface thread; empty sleeps.
        std::function<void(std::chrono::milliseconds)> Wait;
        /// After every undo or redo, for the buttons' states.
        std::function<void()> Changed;
    };

    /// How long the windows under a stroke's area get to paint themselves again before the
    /// remaining ink is painted over them (the screen's own background repaints at once).
    static constexpr std::chrono::milliseconds kRepaintWait{30};

    InkUndo(ScreenSurface& screen, StrokeStore& store, StrokeRedraw& redraw, Hooks hooks = {})
        : screen_(screen), store_(store), redraw_(redraw), hooks_(std::move(hooks)) {}

    /// Undoes the last step on `list`; false (nothing changed) when there is none, a stroke
    /// is being drawn there, or a redraw runs.
    bool Undo(StrokeListId list) { return Step(list, true); }
    /// Does the last undone step on `list` again; false as for Undo.
    bool Redo(StrokeListId list) { return Step(list, false); }

    /// Sets the wait after a repaint (the benchmarks and the tests of a memory screen: 0).
    void SetRepaintWait(std::chrono::milliseconds wait) noexcept { repaintWait_ = wait; }

private:
    bool Step(StrokeListId list, bool undo);
    void Show(StrokeListId list, const HistoryChange& change);

    ScreenSurface& screen_;
    StrokeStore& store_;
    StrokeRedraw& redraw_;
    Hooks hooks_;
    std::chrono::milliseconds repaintWait_ = kRepaintWait;
};

} // namespace brivanta
