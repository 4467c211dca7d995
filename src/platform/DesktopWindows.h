// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"
#include "platform/WindowSystem.h"

#include <optional>
#include <string_view>
#include <vector>

namespace brivanta {

/// What the screen commands and the canvas ask of the other programs' windows: which one
/// shows at a point, the desktop's dock windows (panels, taskbars), and windows found by
/// their class.
class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;

    /// The topmost top-level window showing at screen pixel (x, y), as the window system
    /// stacks them: a managed window's frame, or an unmanaged window itself. Windows that
    /// take no input there (an empty input region) do not count. Empty for the bare desktop.
    [[nodiscard]] virtual std::optional<WindowId> TopLevelAt(int x, int y) = 0;

    /// The top-level window that holds `window` on the screen: the window manager's frame
    /// around it, or the window itself when it has none. Empty when it has gone.
    [[nodiscard]] virtual std::optional<WindowId> TopLevelOf(WindowId window) = 0;

    /// Stacks our top-level `window` right under `sibling` (another program's top-level
    /// window), through the window manager when there is one; false when either has gone,
    /// or when the window manager does not manage `sibling` (it is not mapped, withdrawn or
    /// override-redirect): nothing is restacked then.
    virtual bool StackBelow(WindowId window, WindowId sibling) = 0;

    /// The mapped dock windows (type _NET_WM_WINDOW_TYPE_DOCK), client windows as their
    /// programs made them.
    [[nodiscard]] virtual std::vector<WindowId> MappedDockWindows() = 0;

    /// Whether the window exists and is of type dock (also while it is hidden).
    [[nodiscard]] virtual bool IsDockWindow(WindowId window) = 0;

    /// Unmaps (hides) or maps (shows) another program's top-level window; false when it has
    /// gone or the server refused. A window shown again is on the desktops and in the states
    /// (above, sticky, ...) it had when it was hidden, whichever program hid it.
    virtual bool HideWindow(WindowId window) = 0;
    virtual bool ShowWindow(WindowId window) = 0;

    /// The first top-level window whose WM_CLASS class name is exactly windowClass, mapped or
    /// not; empty when there is none.
    [[nodiscard]] virtual std::optional<WindowId> FindWindowOfClass(std::string_view windowClass) = 0;

    /// Maps and raises the window, and keeps it above ordinary windows (an on-screen keyboard
    /// over the canvas), without giving it the input focus: the focus stays where the user
    /// types.
    virtual bool RestoreWindow(WindowId window) = 0;

    /// Moves and sizes another program's top-level window so that its frame's top left corner
    /// is at the area's and the window (inside the frame) is of the area's size, in X pixels;
    /// through the window manager when there is one. False when it has gone.
    virtual bool MoveWindow(WindowId window, const ScreenArea& area) = 0;

    /// Makes our own, not yet shown `window` one that the window manager never gives the
    /// focus (it takes neither keys nor the focus protocol). Window managers lift a focused
    /// window of the screen's size over every other layer, toolbars kept on top included.
    virtual bool NeverFocus(WindowId window) = 0;

    /// Keeps our own `window` out of the taskbars' and pagers' lists (_NET_WM_STATE_SKIP_TASKBAR
    /// and _SKIP_PAGER): in its own property while no window manager manages it, asked of the
    /// manager once one does.
    virtual bool KeepOffTaskbar(WindowId window) = 0;

    /// Asks the window manager to bring our managed `window` to the top of its layer, as a
    /// pager asks (a manager refuses a window that takes no focus its own raise request
    /// while another window has the focus).
    virtual bool Raise(WindowId window) = 0;
};

} // namespace brivanta
