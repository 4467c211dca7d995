#pragma once

#include <string>

namespace brivanta::testing {

/// Sends the registered message `message` (wParam, lParam) to a window, as any program on
/// the display can; window is the decimal id xdotool prints. False without a display.
bool SendClientMessage(const std::string& window, const char* message, long wParam, long lParam);

} // namespace brivanta::testing
