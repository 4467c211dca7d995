// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Qt>

namespace brivanta {

/// The toolkit's flags of a floating tool window (the toolbar): no frame, above the others,
/// never taking the focus. `unmanaged` (PlatformServices::UnmanagedToolWindows) makes it an
/// override-redirect window as well, which no window manager places, stacks or focuses.
[[nodiscard]] inline Qt::WindowFlags ToolWindowFlags(bool unmanaged) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus;
    if (unmanaged)
        flags |= Qt::X11BypassWindowManagerHint;
    return flags;
}

} // namespace brivanta
