#pragma once

#include "platform/WindowSystem.h"

#include <memory>

namespace brivanta {

/// What a floating tool window (the toolbar) needs of the window system beyond the toolkit:
/// staying off the panels' window lists, and knowing whether it is still the window that
/// shows at a point.
class ToolWindow {
public:
    virtual ~ToolWindow() = default;

    /// Asks taskbars and pagers to leave the window out of their lists, mapped or not.
    virtual void KeepOffTaskbar(WindowId window) = 0;

    /// Brings the window to the top of its layer without moving it or taking the focus. The
    /// window manager is asked the way a pager asks (_NET_RESTACK_WINDOW), which it grants
    /// where it would refuse an application's own restack request.
    virtual void Raise(WindowId window) = 0;

    /// True when the topmost top-level window showing at screen pixel (x, y) is window
    /// itself or the window manager's frame around it.
    [[nodiscard]] virtual bool ShowsAt(WindowId window, int x, int y) = 0;
};

/// The X11 implementation; empty without an X server.
std::unique_ptr<ToolWindow> OpenToolWindow();

} // namespace brivanta
