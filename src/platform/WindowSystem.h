// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brivanta {

/// A top-level window of any program on the display (an X window id).
using WindowId = std::uint64_t;

/// A secret that a program shares with a peer it started (0: none). A message that carries it
/// comes from that peer: no other program on the display knows it, while any of them can send
/// any message to any window.
using MessageSeal = std::uint64_t;

/// Registered messages between programs: a message is named, carries two 32-bit words
/// (wParam, lParam) and is delivered to a window of another process.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    /// The main window of a running copy of a program, for a second start to hand over to:
    /// a top-level window (client windows of a window manager's frames count), mapped or
    /// not, whose WM_WINDOW_ROLE is Role and whose WM_CLASS class is WindowClass, that is no
    /// client-leader window, and, when Pid is set, that belongs to that process on this
    /// machine (_NET_WM_PID and WM_CLIENT_MACHINE). The title does not count: it comes from
    /// the language file, which may lack it. An empty Role or WindowClass finds nothing.
    struct InstanceQuery {
        std::string_view Role;
        std::string_view WindowClass;
        std::optional<std::int64_t> Pid;
    };
    virtual std::optional<WindowId> FindInstanceWindow(const InstanceQuery& query) = 0;

    /// Maps the window and brings it to the top.
    virtual void ShowAndRaise(WindowId window) = 0;

    /// Queues the named message at one window; false when it could not be sent. The seal
    /// travels in the words the two parameters leave free.
    virtual bool PostMessage(WindowId window, std::string_view message, std::int32_t wParam,
                             std::int32_t lParam, MessageSeal seal = 0) = 0;

    /// Sends the named message to every top-level window; returns how many were reached.
    virtual int Broadcast(std::string_view message, std::int32_t wParam, std::int32_t lParam) = 0;
};

/// The WM_WINDOW_ROLE of Brivanta's main window, by which a second start finds it.
inline constexpr std::string_view kMainWindowRole = "brivanta-main";

/// Message names shared by the programs.
namespace message {
inline constexpr std::string_view Command = "WM_COMMAND";          ///< wParam = command id
inline constexpr std::string_view ScreenDraw = "Brivanta Screen Draw"; ///< canvas commands
inline constexpr std::string_view TrayCallback = "Brivanta Demo";
} // namespace message

} // namespace brivanta
