// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace brivanta {

/// The eraser's pen-tip window: a borderless square filled with RGB(128, 255, 128) that
/// stays above every window, never takes the focus, and that the window manager leaves
/// alone. Where it has been, the windows and the desktop under it repaint themselves, so the
/// ink drawn straight on the screen there disappears.
///
/// Every operation may be called from a worker thread and never waits on the user-interface
/// thread; they run one at a time. There is at most one window at a time.
class PenTipWindow {
public:
    virtual ~PenTipWindow() = default;

    /// Creates the window, hidden, at (0, 0) with side `side` pixels (replacing one that
    /// exists). False when it could not be created.
    virtual bool Create(std::int32_t side) = 0;
    /// True while the window exists (it may have been destroyed from outside).
    [[nodiscard]] virtual bool Exists() = 0;
    /// Puts the window's top-left corner at screen pixel (x, y), keeping size and stacking.
    virtual void MoveTo(std::int32_t x, std::int32_t y) = 0;
    /// Shows the window above every other.
    virtual void Show() = 0;
    /// Paints the window's square again at once.
    virtual void Repaint() = 0;
    /// Destroys the window; nothing when there is none.
    virtual void Destroy() = 0;
};

} // namespace brivanta
