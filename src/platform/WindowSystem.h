#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brivanta {

/// A top-level window of any program on the display (an X window id).
using WindowId = std::uint64_t;

/// Registered messages between programs: a message is named, carries two 32-bit words
/// (wParam, lParam) and is delivered to a window of another process.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    /// The first top-level window whose title is exactly title (client windows of a
    /// window manager's frames count as top-level).
    virtual std::optional<WindowId> FindTopLevelWindow(std::string_view title) = 0;

    /// Maps the window and brings it to the top.
    virtual void ShowAndRaise(WindowId window) = 0;

    /// Queues the named message at one window; false when it could not be sent.
    virtual bool PostMessage(WindowId window, std::string_view message, std::int32_t wParam,
                             std::int32_t lParam) = 0;

    /// Sends the named message to every top-level window; returns how many were reached.
    virtual int Broadcast(std::string_view message, std::int32_t wParam, std::int32_t lParam) = 0;
};

/// Message names shared by the programs.
namespace message {
inline constexpr std::string_view Command = "WM_COMMAND";          ///< wParam = command id
inline constexpr std::string_view ScreenDraw = "Brivanta Screen Draw"; ///< canvas commands
inline constexpr std::string_view TrayCallback = "Brivanta Demo";
} // namespace message

} // namespace brivanta
