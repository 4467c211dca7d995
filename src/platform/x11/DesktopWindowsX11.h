// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DesktopWindows.h"
#include "platform/x11/X11Display.h"

#include <memory>
#include <mutex>
#include <vector>

namespace brivanta {

/// The desktop's windows on an X server, through a connection of its own (used under a lock).
class DesktopWindowsX11 final : public DesktopWindows {
public:
    /// Empty when there is no X server.
    static std::unique_ptr<DesktopWindowsX11> Open();

    std::optional<WindowId> TopLevelAt(int x, int y) override;
    std::optional<WindowId> TopLevelOf(WindowId window) override;
    bool StackBelow(WindowId window, WindowId sibling) override;
    std::vector<WindowId> MappedDockWindows() override;
    bool IsDockWindow(WindowId window) override;
    bool HideWindow(WindowId window) override;
    bool ShowWindow(WindowId window) override;
    std::optional<WindowId> FindWindowOfClass(std::string_view windowClass) override;
    bool RestoreWindow(WindowId window) override;
    bool MoveWindow(WindowId window, const ScreenArea& area) override;
    bool NeverFocus(WindowId window) override;
    bool KeepOffTaskbar(WindowId window) override;
    bool Raise(WindowId window) override;

private:
    explicit DesktopWindowsX11(x11::DisplayPtr display) : display_(std::move(display)) {}
    // Every client window: the root's children without a window manager's frame, and the
    // clients inside the frames. X ids as unsigned long keep Xlib's headers in the .cpp.
    std::vector<unsigned long> ClientWindows();

    std::mutex mutex_;
    x11::DisplayPtr display_;
};

} // namespace brivanta
