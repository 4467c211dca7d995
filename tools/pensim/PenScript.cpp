// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/PenScript.h"

#include <charconv>
#include <cmath>

namespace brivanta::pensim {

namespace {

// Turns script text into commands and plays a command as a run of pen states. ParseScript cuts the
// text into lines; ParseScriptLine splits each into words and converts them through a Parser,
// giving a command, an error or, for a blank line, neither. A bad line does not stop the parse, so
// commands and errors can both be present. PlayCommand updates the caller's PenState and hands it
// to `emit` once per frame, and that state carries over to the next command.
std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
            ++i;
        }
        if (i > start) {
            words.push_back(text.substr(start, i - start));
        }
    }
    return words;
}

std::string Quoted(std::string_view word) {
    return "'" + std::string(word) + "'";
}

// Converts the words of one line and remembers what went wrong. A failed conversion returns 0 as a
// filler, so the results count only while `error` is empty.
struct Parser {
    int line;
    std::optional<ScriptError> error;

    // Keeps the first message only: "move a b 0 0 5" reports 'a' and not 'b'.
    void Fail(std::string message) {
        if (!error) {
            error = ScriptError{line, std::move(message)};
        }
    }

    double Coordinate(std::string_view word) {
        double v = 0.0;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
        // from_chars stops at the first character it can't use, so the end check refuses "12px".
        // It does accept "inf" and "nan", which isfinite turns away.
        if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v)) {
            Fail(Quoted(word) + " is not a number");
            return 0.0;
        }
        if (std::fabs(v) > MaxCoordinate) {
            Fail("coordinate " + std::string(word) +
                 " is out of range (at most 100000 either way)");
            return 0.0;
        }
        return v;
    }

    // `least` is 0 for hold and 1 for move. "2.5" fails because parsing stops at the dot, while
    // "-3" parses and then fails against `least`.
    std::int64_t Count(std::string_view word, std::int64_t least) {
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
        if (ec == std::errc::result_out_of_range) {
            Fail("frame count " + std::string(word) + " is too large");
            return 0;
        }
        if (ec != std::errc() || end != word.data() + word.size()) {
            Fail(Quoted(word) + " is not a whole frame count");
            return 0;
        }
        if (v < least) {
            Fail("frame count " + std::string(word) + " must be at least " + std::to_string(least));
            return 0;
        }
        if (v > MaxFramesPerCommand) {
            Fail("frame count " + std::string(word) + " is too large (at most 1000000000)");
            return 0;
        }
        return v;
    }
};

} // namespace

ParsedLine ParseScriptLine(std::string_view text, int line) {
    // The comment goes before the words are counted, so "on 5 5 # start" still has two arguments.
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        text = text.substr(0, hash);
    }
    // Lines are cut at the newline alone, so a CRLF file leaves a carriage return here; it would
    // stick to the last word and make "10" fail as a number.
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    const auto words = SplitWords(text);
    if (words.empty()) {
        return {};
    }
    const std::string_view name = words[0];
    const std::size_t args = words.size() - 1;
    Parser p{line, std::nullopt};
    ScriptCommand cmd;
    cmd.line = line;
    // A false result also guards the indexing below: words[1] and beyond exist only when the count
    // matches.
    const auto wantArgs = [&](std::size_t n, std::string_view usage) {
        if (args != n) {
            p.Fail(Quoted(name) + " takes " + std::to_string(n) +
                   (n == 1 ? " argument (" : " arguments (") + std::string(usage) + "), got " +
                   std::to_string(args));
            return false;
        }
        return true;
    };
    if (name == "on") {
        cmd.op = ScriptOp::On;
        if (wantArgs(2, "X Y")) {
            cmd.from = {p.Coordinate(words[1]), p.Coordinate(words[2])};
        }
    } else if (name == "off") {
        cmd.op = ScriptOp::Off;
        wantArgs(0, "none");
    } else if (name == "hold" || name == "frames") {
        cmd.op = ScriptOp::Hold;
        if (wantArgs(1, "N")) {
            cmd.frames = p.Count(words[1], 0);
        }
    } else if (name == "move") {
        cmd.op = ScriptOp::Move;
        if (wantArgs(5, "X1 Y1 X2 Y2 N")) {
            cmd.from = {p.Coordinate(words[1]), p.Coordinate(words[2])};
            cmd.to = {p.Coordinate(words[3]), p.Coordinate(words[4])};
            cmd.frames = p.Count(words[5], 1);
        }
    } else {
        p.Fail("unknown command " + Quoted(name) + " (known: on, off, hold, frames, move)");
    }
    if (p.error) {
        return {std::nullopt, p.error};
    }
    return {cmd, std::nullopt};
}

// Blank and comment lines are counted too, so the numbers in errors match the text. A newline at
// the very end adds no extra line.
ParsedScript ParseScript(std::string_view text) {
    ParsedScript script;
    int line = 0;
    while (!text.empty()) {
        ++line;
        const auto newline = text.find('\n');
        const std::string_view one = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        auto parsed = ParseScriptLine(one, line);
        if (parsed.error) {
            script.errors.push_back(std::move(*parsed.error));
        } else if (parsed.command) {
            script.commands.push_back(*parsed.command);
        }
    }
    return script;
}

// Stops and returns false as soon as `emit` does, leaving `state` at the frame just offered.
bool PlayCommand(const ScriptCommand& command, PenState& state,
                 const std::function<bool(const PenState&)>& emit) {
    switch (command.op) {
    case ScriptOp::On:
        state = {true, command.from};
        return emit(state);
    case ScriptOp::Off:
        // Only the light goes off; the position stays as it was for the frames that follow.
        state.on = false;
        return emit(state);
    case ScriptOp::Hold:
        // A count of 0 emits nothing and still succeeds.
        for (std::int64_t i = 0; i < command.frames; ++i) {
            if (!emit(state)) {
                return false;
            }
        }
        return true;
    case ScriptOp::Move:
        // Starts from the command's own first point, wherever the pen was, and switches it on.
        // Five frames from x = 0 to 100 use t = 0, 0.25, 0.5, 0.75, 1 and give 0, 25, 50, 75, 100.
        // Treating one frame apart also avoids dividing 0 by 0.
        for (std::int64_t i = 0; i < command.frames; ++i) {
            // The last frame lands on the end point exactly; a one-frame move is a jump there.
            const double t = command.frames == 1
                                 ? 1.0
                                 : static_cast<double>(i) / static_cast<double>(command.frames - 1);
            state = {true,
                     {command.from.x + (command.to.x - command.from.x) * t,
                      command.from.y + (command.to.y - command.from.y) * t}};
            if (!emit(state)) {
                return false;
            }
        }
        return true;
    }
    return true;
}

} // namespace brivanta::pensim
