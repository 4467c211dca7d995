#pragma once

namespace brivanta {

/// The whole screen as one drawing surface, over every window.
class ScreenSurface {
public:
    virtual ~ScreenSurface() = default;

    /// Makes every window and the desktop repaint itself, so that anything drawn straight
    /// on the screen disappears.
    virtual void RepaintAll() = 0;
};

} // namespace brivanta
