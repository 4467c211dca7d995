// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"

#include <chrono>
#include <memory>

class QImage;

namespace brivanta {

/// Small pictures kept over every window, the calibration targets: each one a window of its
/// own, not managed by the window manager, that takes no input, raised each time it is shown.
/// The X server paints such a window itself, so a panel or a clock that repaints itself beside
/// or under it does not paint over it, as it would over a drawing on the screen.
///
/// Used from the calibration worker and the user-interface thread: the implementation locks.
class TargetLayer {
public:
    virtual ~TargetLayer() = default;

    /// Shows the picture (of the area's size) at the area of the screen, over every window;
    /// the pictures shown before stay, under this one where they overlap. False when the
    /// window system refused it.
    virtual bool Show(const ScreenArea& area, const QImage& picture) = 0;

    /// Removes every picture.
    virtual void Clear() = 0;

    /// Removes the pictures not shown again for `age`: the targets of a run that has stopped
    /// (a notice over it, a new run), which are shown again at every frame while it runs.
    virtual void ClearOlderThan(std::chrono::milliseconds age) = 0;
};

/// The X11 implementation; empty without an X server.
std::unique_ptr<TargetLayer> OpenTargetLayer();

} // namespace brivanta
