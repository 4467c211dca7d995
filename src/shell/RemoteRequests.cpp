// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/RemoteRequests.h"

#include "annotation/ScreenCommands.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace brivanta {

// Translates between the words of the command line and the values of the remote calls, and checks
// arguments before they are used. ParseRemoteVerbs walks the argument list once, using the colour,
// width and board helpers, and yields either the calls in the order given or a problem text with
// no calls. The Check functions return an empty optional for a good argument, so a set result
// means refusal. Names match exactly, in lower case, and no state is kept between calls.
std::optional<TrackingMode> ParseModeName(std::string_view name) noexcept {
    if (name == "mouse")
        return TrackingMode::Mouse;
    if (name == "pen")
        return TrackingMode::Pen;
    if (name == "eraser")
        return TrackingMode::Eraser;
    return std::nullopt;
}

// A value outside the enumerators also reads as "mouse", so the result is never empty.
std::string_view ModeName(TrackingMode mode) noexcept {
    switch (mode) {
    case TrackingMode::Pen:
        return "pen";
    case TrackingMode::Eraser:
        return "eraser";
    case TrackingMode::Mouse:
        break;
    }
    return "mouse";
}

std::optional<std::uint32_t> ParseRgbHex(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Parsing stops at the first character that is not a hex digit, so the end must be checked
    // too: "12G456" would otherwise pass as 0x12. "#FF8000" gives 0xFF8000.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<ArgumentProblem> CheckColorArgument(std::uint32_t rgb) {
    if (rgb > 0xFFFFFFu)
        return ArgumentProblem{"color", "must be a 24-bit RGB value, 0x000000 to 0xFFFFFF"};
    return std::nullopt;
}

// Takes 64 bits so that a large number is judged before it is narrowed to the call's 32-bit
// argument.
std::optional<ArgumentProblem> CheckWidthArgument(std::int64_t width) {
    if (width < 1 || width > 100)
        return ArgumentProblem{"width", "must be 1 to 100 pixels"};
    return std::nullopt;
}

std::optional<ArgumentProblem> CheckCaptureFile(const std::string& path, bool overwrite) {
    const auto problem = [](std::string why) {
        return std::optional<ArgumentProblem>(ArgumentProblem{"path", std::move(why)});
    };
    if (path.empty() || path.front() != '/')
        return problem("must be an absolute file path");
    // The system calls below take a C string, which would end at the NUL and name another file
    // than the one checked here.
    if (path.find('\0') != std::string::npos)
        return problem("must not contain a NUL byte");
    // A slash is certain to be found, since the path starts with one. "/tmp/a.png" gives the
    // folder "/tmp"; "/a.png" has its slash at 0 and gives "/".
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return problem("must name a file, not a folder");
    if (!CaptureFormatOfExtension(path))
        return problem("must end in .png, .jpg, .jpeg, .bmp, .tif or .tiff");
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0)
        return problem("the folder " + folder + " does not exist (" + std::strerror(errno) + ")");
    if (!S_ISDIR(st.st_mode))
        return problem(folder + " is not a folder");
    // Creating a file in a folder takes both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return problem("the folder " + folder + " cannot be written (" + std::strerror(errno) + ")");
    // lstat sees the link itself, so a dangling link is not mistaken for a free name. For a link,
    // the stat that follows refills st with the target, which the regular-file test then judges.
    if (::lstat(path.c_str(), &st) == 0) {
        // A link is followed only to a regular file: the capture never lands on a device, a
        // FIFO or a folder that a name happens to point at.
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
            return problem("is a link to nothing");
        if (!S_ISREG(st.st_mode))
            return problem("exists and is not a regular file");
        if (!overwrite)
            return problem("the file exists; pass overwrite to replace it");
        if (::access(path.c_str(), W_OK) != 0)
            return problem("the file cannot be written (" + std::string(std::strerror(errno)) + ")");
    } else if (errno != ENOENT) {
        // ENOENT is the one failure that passes, as it means a new file; after any other error it
        // is unknown what the name holds.
        return problem(std::string("cannot be looked at (") + std::strerror(errno) + ")");
    }
    return std::nullopt;
}

// Gives the words ParseBoardName accepts, so the two must be changed together.
std::string_view BoardName(BoardChoice board) noexcept {
    return board == BoardChoice::White ? "white" : board == BoardChoice::Black ? "black" : "off";
}

std::optional<BoardChoice> ParseBoardName(std::string_view name) noexcept {
    if (name == "white")
        return BoardChoice::White;
    if (name == "black")
        return BoardChoice::Black;
    if (name == "off")
        return BoardChoice::Off;
    return std::nullopt;
}

RemoteVerbs ParseRemoteVerbs(const std::vector<std::string>& args, const std::string& workingDir) {
    RemoteVerbs verbs;
    // One call that cannot start the program rules it out for the whole line: "--pen --undo"
    // leaves StartsProgram false.
    bool startable = true;
    bool overwrite = false;
    // An index stays valid when a later push_back moves the vector's elements; a pointer to the
    // call would not.
    std::optional<std::size_t> capture; // the index of the capture call
    // Drops the calls gathered so far, so a line with a mistake near its end has no part of it
    // sent.
    const auto refuse = [&verbs](std::string why) {
        verbs.Calls.clear();
        verbs.Problem = std::move(why);
        verbs.StartsProgram = false;
        return verbs;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances i past the word it returns, so the loop does not see that word as an option. It
        // takes whatever comes next: in "--color --pen" the colour text is "--pen", which is then
        // refused.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (a == "--pen" || a == "--mouse" || a == "--eraser") {
            // Without its two dashes the option is the mode name itself, "--eraser" giving
            // "eraser".
            verbs.Calls.push_back({"SetMode", {a.substr(2)}});
        } else if (a == "--clean") {
            verbs.Calls.push_back({"CleanScreen", {}});
            startable = false;
        } else if (a == "--undo") {
            verbs.Calls.push_back({"Undo", {}});
            startable = false;
        } else if (a == "--color" || a == "--colour") {
            const auto text = value();
            const auto rgb = text ? ParseRgbHex(*text) : std::nullopt;
            if (!rgb)
                return refuse(a + " needs a colour as six hexadecimal digits, RRGGBB");
            verbs.Calls.push_back({"SetColor", {*rgb}});
        } else if (a == "--width") {
            const auto text = value();
            std::int64_t width = 0;
            bool ok = false;
            // The whole text must be a number in range: "12px" stops at the "p" and is refused, as
            // is a number too large for 64 bits. A missing or empty value leaves ok false.
            if (text && !text->empty()) {
                const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), width);
                ok = ec == std::errc() && end == text->data() + text->size();
            }
            if (!ok || CheckWidthArgument(width))
                return refuse(a + " needs a width of 1 to 100 pixels");
            verbs.Calls.push_back({"SetWidth", {static_cast<std::int32_t>(width)}});
        } else if (a == "--capture") {
            const auto file = value();
            if (!file || file->empty())
                return refuse(a + " needs a file name");
            std::string path = *file;
            // The program that receives the call may have another working directory, so a relative
            // name is resolved here: "a.png" in "/home/u" becomes "/home/u/a.png", and in "/" it
            // becomes "/a.png" without a doubled slash.
            if (path.front() != '/')
                path = workingDir + (workingDir.empty() || workingDir.back() != '/' ? "/" : "") + path;
            capture = verbs.Calls.size();
            // The false holds the place of the overwrite argument until the whole line is read,
            // because --overwrite may stand before or after --capture.
            verbs.Calls.push_back({"Capture", {path, false}});
            startable = false;
        } else if (a == "--overwrite") {
            overwrite = true;
        } else if (a == "--board") {
            const auto name = value();
            if (!name || !ParseBoardName(*name))
                return refuse(a + " needs white, black or off");
            verbs.Calls.push_back({"SetBoard", {*name}});
        } else if (a == "--page") {
            const auto name = value();
            if (!name || (*name != "next" && *name != "prev"))
                return refuse(a + " needs next or prev");
            verbs.Calls.push_back({*name == "next" ? "NextPage" : "PreviousPage", {}});
            startable = false;
        } else if (a.rfind("--", 0) == 0) {
            return refuse("unknown option " + a);
        } else if (!verbs.Calls.empty() || overwrite) {
            // A bare word is an error only once the line has shown itself to be a verb line; as
            // the first word it ends the parse with an empty result and no problem text.
            return refuse("unexpected argument " + a);
        } else {
            return RemoteVerbs{}; // not a verb line ("/q", or what the program ignores)
        }
    }
    if (overwrite && !capture)
        return refuse("--overwrite goes with --capture");
    if (capture)
        verbs.Calls[*capture].Args[1] = overwrite;
    // A line without calls, such as an empty argument list, never asks for a start.
    verbs.StartsProgram = !verbs.Calls.empty() && startable;
    return verbs;
}

// Compares field by field and lists the names in this fixed order; equal states give an empty
// list. A field added to RemoteState needs its own test here, or its changes go unreported.
std::vector<std::string> ChangedProperties(const RemoteState& before, const RemoteState& after) {
    std::vector<std::string> changed;
    if (before.Mode != after.Mode)
        changed.emplace_back("Mode");
    if (before.Color != after.Color)
        changed.emplace_back("Color");
    if (before.Width != after.Width)
        changed.emplace_back("Width");
    if (before.Highlighter != after.Highlighter)
        changed.emplace_back("Highlighter");
    if (before.CameraConnected != after.CameraConnected)
        changed.emplace_back("CameraConnected");
    if (before.CanvasOpen != after.CanvasOpen)
        changed.emplace_back("CanvasOpen");
    if (before.Board != after.Board)
        changed.emplace_back("Board");
    if (before.Page != after.Page)
        changed.emplace_back("Page");
    return changed;
}

} // namespace brivanta
