// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace brivanta::testing {

/// Sends the registered message `message` (wParam, lParam) to a window, as any program on
/// the display can; window is the decimal id xdotool prints. False without a display.
bool SendClientMessage(const std::string& window, const char* message, long wParam, long lParam);

/// Pings a window the way a window manager does (_NET_WM_PING) and waits for the toolkit's
/// answer, which its user-interface thread gives; how long it took, or empty at the limit.
std::optional<std::chrono::milliseconds> PingWindow(const std::string& window,
                                                    std::chrono::milliseconds limit);

/// Asks the window to close (WM_DELETE_WINDOW), as a window manager's close button, its
/// Alt+F4 or a tool such as wmctrl -c does.
bool SendCloseRequest(const std::string& window);

/// The X server's own word on the left button: whether it is pressed, for every client,
/// whoever pressed it.
bool LeftButtonPressed();

} // namespace brivanta::testing
