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

} // namespace brivanta::testing
