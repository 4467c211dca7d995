// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pensim/PensimTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta::pensim {

/// The script's commands, one a line:
///   on X Y               pen on at screen point (X, Y); writes one frame
///   off                  pen off; writes one frame
///   hold N  / frames N   writes the current frame N more times (N >= 0)
///   move X1 Y1 X2 Y2 N   pen on along the straight path from (X1, Y1) to (X2, Y2), N frames
///                        (N >= 1), the first at (X1, Y1) and the last at (X2, Y2)
/// A '#' starts a comment; blank lines are ignored. Coordinates are screen pixels and may have
/// a fraction.
enum class ScriptOp { On, Off, Hold, Move };

struct ScriptCommand {
    ScriptOp op = ScriptOp::Off;
    PointF from;             ///< on: the point; move: the start
    PointF to;               ///< move: the end
    std::int64_t frames = 1; ///< hold and move: the frame count; on and off: 1
    int line = 0;            ///< 1-based line number in the script

    friend bool operator==(const ScriptCommand&, const ScriptCommand&) = default;
};

struct ScriptError {
    int line = 0;
    std::string message;
};

/// Largest frame count one command may ask for, and the largest coordinate magnitude.
inline constexpr std::int64_t MaxFramesPerCommand = 1'000'000'000;
inline constexpr double MaxCoordinate = 100000.0;

/// One parsed line: a command, nothing (blank or comment), or an error.
struct ParsedLine {
    std::optional<ScriptCommand> command;
    std::optional<ScriptError> error;
};

/// Parses the line numbered `line` (1-based). A trailing carriage return is ignored.
[[nodiscard]] ParsedLine ParseScriptLine(std::string_view text, int line);

/// A whole script: the commands in order, and every bad line's error (then the commands are
/// not to be played).
struct ParsedScript {
    std::vector<ScriptCommand> commands;
    std::vector<ScriptError> errors;
};

[[nodiscard]] ParsedScript ParseScript(std::string_view text);

/// What the camera sees of the pen in one frame.
struct PenState {
    bool on = false;
    PointF at; ///< screen point, meaningful while on

    friend bool operator==(const PenState&, const PenState&) = default;
};

/// Plays one command: updates `state` and calls `emit` once per frame the command writes, with
/// the state of that frame. Stops early, returning false, when `emit` returns false.
bool PlayCommand(const ScriptCommand& command, PenState& state,
                 const std::function<bool(const PenState&)>& emit);

} // namespace brivanta::pensim
