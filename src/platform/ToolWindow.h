// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/WindowSystem.h"

#include <memory>

namespace brivanta {

/// What a floating tool window (the toolbar) needs of the window system beyond the toolkit:
/// staying above ordinary windows and off the panels' window lists, being shown again only
/// once the window manager has let go of it, and knowing whether another window covers it.
class ToolWindow {
public:
    virtual ~ToolWindow() = default;

    /// Keeps the window above ordinary windows and off the taskbars' and pagers' lists
    /// (_NET_WM_STATE_ABOVE, _SKIP_TASKBAR, _SKIP_PAGER). A window the window manager does
    /// not manage (not mapped yet, or hidden) carries them in its own property, each once,
    /// for the manager to read when it maps the window; a managed window's state belongs to
    /// the manager, which is asked for the ones it lacks. True when all were there already.
    virtual bool KeepStates(WindowId window) = 0;

    /// True when no window manager holds the window: it was never mapped, or the manager has
    /// finished letting go of it after it was hidden (its WM_STATE is gone or withdrawn).
    /// Mapped again before that, the window reaches a manager that still takes its states
    /// away, and comes back without them.
    [[nodiscard]] virtual bool Withdrawn(WindowId window) = 0;

    /// Brings the window to the top of its layer without moving it or taking the focus. The
    /// window manager is asked the way a pager asks (_NET_RESTACK_WINDOW), which it grants
    /// where it would refuse an application's own restack request.
    virtual void Raise(WindowId window) = 0;

    /// True when a window that the window manager stacks (a managed one, not a menu, a
    /// tooltip or a drawing layer of its own) lies above the window anywhere over its area.
    [[nodiscard]] virtual bool Covered(WindowId window) = 0;
};

/// The X11 implementation; empty without an X server.
std::unique_ptr<ToolWindow> OpenToolWindow();

} // namespace brivanta
