// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The remote control's requests without Qt: what the D-Bus methods and the command-line verbs
// accept, how their arguments are checked, and which properties a change of state touches.
// The bus side (CRemoteControl) and the command line (RemoteClient) both use it, so that a
// value refused on the command line is refused on the bus for the same reason.
#include "tracking/TrackingMode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brivanta {

/// The bus name, object and interface of the remote control.
namespace remote {
inline constexpr const char* kService = "org.brivanta.Brivanta";
inline constexpr const char* kObjectPath = "/org/brivanta/Brivanta";
inline constexpr const char* kInterface = "org.brivanta.Brivanta.Remote1";
/// Error names: an argument out of range, a state that does not allow the call, a call that
/// ran and failed.
inline constexpr const char* kErrorInvalidArgument = "org.brivanta.Brivanta.Error.InvalidArgument";
inline constexpr const char* kErrorNotAvailable = "org.brivanta.Brivanta.Error.NotAvailable";
inline constexpr const char* kErrorFailed = "org.brivanta.Brivanta.Error.Failed";
} // namespace remote

/// The mode names of the interface ("mouse", "pen", "eraser"), lower case only.
[[nodiscard]] std::optional<TrackingMode> ParseModeName(std::string_view name) noexcept;
[[nodiscard]] std::string_view ModeName(TrackingMode mode) noexcept;

/// "RRGGBB" (six hexadecimal digits, an optional leading '#') to 0xRRGGBB; empty for anything
/// else.
[[nodiscard]] std::optional<std::uint32_t> ParseRgbHex(std::string_view text) noexcept;

/// The interface speaks 0xRRGGBB, the pen 0x00BBGGRR (as the settings file does).
[[nodiscard]] constexpr std::uint32_t RgbToPenColor(std::uint32_t rgb) noexcept {
    return ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}
[[nodiscard]] constexpr std::uint32_t PenColorToRgb(std::uint32_t color) noexcept {
    return RgbToPenColor(color & 0x00FFFFFFu);
}

/// An argument the remote control refuses: its name in the interface and why.
struct ArgumentProblem {
    std::string Argument;
    std::string Why;
    /// "ARGUMENT: WHY", the text of the D-Bus error.
    [[nodiscard]] std::string Message() const { return Argument + ": " + Why; }
};

/// A colour argument must fit 24 bits.
[[nodiscard]] std::optional<ArgumentProblem> CheckColorArgument(std::uint32_t rgb);
/// A width argument must be 1 to 100 pixels.
[[nodiscard]] std::optional<ArgumentProblem> CheckWidthArgument(std::int64_t width);

/// A capture file the remote control may write: an absolute path to a file named with one of
/// the capture formats' extensions, in an existing folder this user may write, and either
/// absent or (only with `overwrite`) a regular file this user may write. Checked against the
/// file system as it is at the call.
[[nodiscard]] std::optional<ArgumentProblem> CheckCaptureFile(const std::string& path, bool overwrite);

/// The board choices of the command line.
enum class BoardChoice { White, Black, Off };
[[nodiscard]] std::optional<BoardChoice> ParseBoardName(std::string_view name) noexcept;
[[nodiscard]] std::string_view BoardName(BoardChoice board) noexcept;

/// One call of the interface, as the command line asks for it.
struct RemoteCall {
    /// The method's name in the interface ("SetMode", "CleanScreen", ...).
    std::string Method;
    /// Its arguments in order, each a D-Bus string, uint32, int32 or boolean.
    std::vector<std::variant<std::string, std::uint32_t, std::int32_t, bool>> Args;
    friend bool operator==(const RemoteCall&, const RemoteCall&) = default;
};

/// What the command line asks of the running instance.
struct RemoteVerbs {
    /// The calls in the order the verbs stand; empty when there is no verb.
    std::vector<RemoteCall> Calls;
    /// Why the command line was refused (an unknown verb, a value missing or wrong); empty
    /// when it is good.
    std::string Problem;
    /// Every call makes sense on a program that is not running yet (a mode, the pen values):
    /// the program then starts and takes them itself.
    bool StartsProgram = false;
};

/// Parses the command-line verbs (--pen, --mouse, --eraser, --clean, --undo, --color RRGGBB,
/// --width N, --capture FILE, --overwrite, --board white|black|off, --page next|prev). A
/// relative capture file is taken relative to `workingDir`. Arguments that are no verb (none,
/// or "/q") give no calls and no problem.
[[nodiscard]] RemoteVerbs ParseRemoteVerbs(const std::vector<std::string>& args,
                                           const std::string& workingDir);

/// What the remote control shows of the program as properties.
struct RemoteState {
    TrackingMode Mode = TrackingMode::Mouse;
    std::uint32_t Color = 0; ///< 0xRRGGBB
    std::int32_t Width = 0;
    bool Highlighter = false;
    bool CameraConnected = false;
    bool CanvasOpen = false;
    BoardChoice Board = BoardChoice::Off;
    std::int32_t Page = 0; ///< the shown page of the board, from 1; 0 without a board
    friend bool operator==(const RemoteState&, const RemoteState&) = default;
};

/// The names of the properties whose values differ between `before` and `after`, in the
/// interface's order.
[[nodiscard]] std::vector<std::string> ChangedProperties(const RemoteState& before,
                                                         const RemoteState& after);

} // namespace brivanta
