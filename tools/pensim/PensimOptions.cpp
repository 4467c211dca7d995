// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/PensimOptions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace brivanta::pensim {

namespace {

// Accepts the text only if the whole of it is one finite number. from_chars ignores the locale and
// skips neither leading blanks nor a plus sign, so " 5" and "+5" are refused. It stops at the
// first character that does not fit: "12px" leaves 12 in out, but end falls short of the text's
// end and the result is false. Callers must therefore not use out after a failure. The isfinite
// test is needed because from_chars also reads "inf" and "nan".
bool ParseDouble(std::string_view text, double& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// Works as ParseDouble does, for the integer type of the field passed in: "3.5" fails because
// reading stops at the dot, and a value too large for that type fails through ec instead of
// wrapping.
template <typename Int> bool ParseInt(std::string_view text, Int& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Cuts at each separator and keeps empty pieces, so n separators give n + 1 parts: "1024x768"
// gives "1024" and "768", while "1024x" gives "1024" and "". Callers can therefore check the form
// by counting parts and leave empty ones to the number parsers. The parts are views into text and
// must not outlive it.
std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        // When the separator is the last character, at + 1 equals the length, which substr allows;
        // the next round then adds the empty last part.
        text = text.substr(at + 1);
    }
}

// Walks the arguments once, left to right. Each option takes its own values from the same index,
// so an option that fails to fetch its value would leave it to be read as the next option name.
// The reader holds views, so the argument strings must outlive it.
class ArgReader {
public:
    explicit ArgReader(std::span<const std::string_view> args) : args_(args) {}

    bool Done() const { return index_ >= args_.size(); }

    // The next option name; an attached "=value" is kept for Value().
    std::string_view NextOption() {
        // Needs Done() to be false, as there is no bounds check here. Clearing attached_ keeps a
        // value the previous option did not take from reaching this one.
        std::string_view arg = args_[index_++];
        attached_.reset();
        if (arg.starts_with("--")) {
            // Splits at the first equals sign, so "--output=a=b" gives the value "a=b". Names with
            // a single dash are not split: "-o=x" stays whole and ends up as an unknown option.
            if (const auto eq = arg.find('='); eq != std::string_view::npos) {
                attached_ = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        return arg;
    }

    // Hands out the attached value once, then falls back to the next argument. That argument is
    // taken whatever it looks like, which lets "--gradient -20" work without an equals sign.
    // "--output=" gives an empty view rather than nullopt, so callers that need text also test for
    // empty.
    std::optional<std::string_view> Value() {
        if (attached_) {
            auto v = attached_;
            attached_.reset();
            return v;
        }
        if (index_ >= args_.size()) {
            return std::nullopt;
        }
        return args_[index_++];
    }

    // Has to be asked before Value(), which clears the attached value.
    bool HasAttached() const { return attached_.has_value(); }

private:
    std::span<const std::string_view> args_;
    std::size_t index_ = 0;
    std::optional<std::string_view> attached_;
};

} // namespace

// Copies a preset into o at the moment --camera is read, so order matters: "--k1 0.1 --camera
// barrel" ends with k1 -0.25, the reverse order with 0.1. An unknown name returns false and leaves
// o untouched.
bool ApplyCameraPreset(std::string_view name, PensimOptions& o) {
    for (const CameraPreset& p : CameraPresets()) {
        if (name != p.name) {
            continue;
        }
        // A preset without corners leaves those already in o as they are; k1, rotation and jitter
        // are written even when the preset has 0 for them.
        if (p.corners) {
            o.camera.corners = *p.corners;
        }
        o.camera.lens.k1 = p.k1;
        o.camera.rotationDegrees = p.rotationDegrees;
        o.render.jitter = p.jitter;
        o.render.subpixel = true;
        return true;
    }
    return false;
}

// The tables are function statics, so the returned span stays valid after the call. The entries
// are positional: name, description, corners, k1, rotation in degrees, jitter. A new preset needs
// the array's size raised too, and its line in PensimUsage() written by hand.
std::span<const CameraPreset> CameraPresets() {
    static const std::array<PointF, 4> strongKeystone{{{150, 40}, {500, 75}, {625, 460}, {15, 420}}};
    static const std::array<CameraPreset, 6> presets{{
        {"ideal", "the default camera, drawing the spot between pixels", std::nullopt, 0.0, 0.0,
         0.0},
        {"barrel", "a wide lens: strong barrel distortion (k1 -0.25)", std::nullopt, -0.25, 0.0,
         0.0},
        {"pincushion", "pincushion distortion (k1 0.15)", std::nullopt, 0.15, 0.0, 0.0},
        {"keystone", "a projector far off axis: the top edge 360 of 610 pixels wide",
         strongKeystone, 0.0, 0.0, 0.0},
        {"tilted", "the camera turned 4 degrees about its axis", std::nullopt, 0.0, 4.0, 0.0},
        {"shaky", "the spot's position wanders by 0.3 camera pixels from frame to frame",
         std::nullopt, 0.0, 0.0, 0.3},
    }};
    return presets;
}

// Builds the list for the --camera error message from the table itself, so a new preset shows up
// there without further work.
std::string CameraPresetNames() {
    std::string names;
    for (const CameraPreset& p : CameraPresets()) {
        names += (names.empty() ? "" : ", ") + std::string(p.name);
    }
    return names;
}

// Reads the arguments in order into a local o and returns either complete options or one message.
// Later options overwrite earlier ones, which also goes for the mode: the last of --help,
// --camera-point and --lattice wins. Rules that involve two options wait until the loop is over,
// since the options may come in any order.
OptionsResult ParsePensimOptions(std::span<const std::string_view> args) {
    PensimOptions o;
    ArgReader reader(args);
    bool fifoAsked = false;
    // Remembers that --final-hold was given, because a given value equal to the default could not
    // be told apart in o.finalHold.
    bool finalHoldGiven = false;
    const auto fail = [](std::string message) {
        return OptionsResult{std::nullopt, std::move(message)};
    };

    while (!reader.Done()) {
        const std::string_view name = reader.NextOption();
        const std::string opt(name);
        // Reads the option's value as a number within [low, high].
        const auto number = [&](double low, double high,
                                double& out) -> std::optional<std::string> {
            const auto v = reader.Value();
            if (!v) {
                return opt + " needs a value";
            }
            // Both bounds are allowed values. ParseDouble has already refused NaN, which would
            // pass both comparisons. For "--fps 2000" the message reads "--fps: '2000' is not a
            // number from 0 to 1000". By then out may hold the refused number, which does no harm
            // as the failure discards o.
            if (!ParseDouble(*v, out) || out < low || out > high) {
                char range[96];
                std::snprintf(range, sizeof range, "%g to %g", low, high);
                return opt + ": '" + std::string(*v) + "' is not a number from " + range;
            }
            return std::nullopt;
        };
        // For options without a value: "--loop=no" is an error rather than turning looping on. The
        // callers set their field first, which is fine because a problem throws o away.
        const auto flag = [&]() -> std::optional<std::string> {
            if (reader.HasAttached()) {
                return opt + " takes no value";
            }
            return std::nullopt;
        };
        // Starts empty for each option; a branch that leaves it empty has accepted its option.
        std::optional<std::string> problem;

        if (name == "--help" || name == "-h") {
            o.mode = PensimOptions::Mode::Help;
            problem = flag();
        } else if (name == "--output" || name == "-o") {
            const auto v = reader.Value();
            // An empty path is refused because an empty o.output means standard output to the rest
            // of the program. --script refuses one for the like reason: an empty script means
            // standard input.
            if (!v || v->empty()) {
                problem = opt + " needs a path";
            } else {
                o.output = std::string(*v);
            }
        } else if (name == "--mkfifo") {
            fifoAsked = true;
            problem = flag();
        } else if (name == "--fps") {
            // 0 is let through on purpose: it stands for writing without pacing.
            problem = number(0.0, 1000.0, o.fps);
        } else if (name == "--script") {
            const auto v = reader.Value();
            if (!v || v->empty()) {
                problem = opt + " needs a file (or - for standard input)";
            } else {
                o.script = std::string(*v);
            }
        } else if (name == "--loop") {
            o.loop = true;
            problem = flag();
        } else if (name == "--final-hold") {
            const auto v = reader.Value();
            if (!v || !ParseInt(*v, o.finalHold) || o.finalHold < 0) {
                problem = opt + " needs a frame count of 0 or more";
            }
            finalHoldGiven = true;
        } else if (name == "--screen") {
            const auto v = reader.Value();
            const auto parts = v ? SplitOn(*v, 'x') : std::vector<std::string_view>{};
            // The count is tested first, so the indexing that follows stays within the parts. The
            // separator is a lower-case x: "1024X768" is one part and is refused, as is
            // "800x600x3" with three.
            if (parts.size() != 2 || !ParseInt(parts[0], o.camera.screen.width) ||
                !ParseInt(parts[1], o.camera.screen.height) || o.camera.screen.width < 64 ||
                o.camera.screen.height < 64 || o.camera.screen.width > 16384 ||
                o.camera.screen.height > 16384) {
                problem = opt + " needs WIDTHxHEIGHT, each 64 to 16384 (e.g. 1024x768)";
            }
        } else if (name == "--corners") {
            const auto v = reader.Value();
            const auto parts = v ? SplitOn(*v, ',') : std::vector<std::string_view>{};
            bool good = parts.size() == 8;
            // Parts 2i and 2i + 1 are the x and y of corner i, so i = 2 reads the fifth and sixth
            // numbers, the bottom-right corner. Having good in the loop condition skips the loop
            // when the count is wrong and ends it at the first bad number. Corners may lie outside
            // the picture, up to 10000 either way.
            for (std::size_t i = 0; good && i < 4; ++i) {
                good = ParseDouble(parts[2 * i], o.camera.corners[i].x) &&
                       ParseDouble(parts[2 * i + 1], o.camera.corners[i].y) &&
                       std::fabs(o.camera.corners[i].x) <= 10000 &&
                       std::fabs(o.camera.corners[i].y) <= 10000;
            }
            if (!good) {
                problem =
                    opt +
                    " needs eight numbers x0,y0,x1,y1,x2,y2,x3,y3: the camera points "
                    "of the screen's top-left, top-right, bottom-right and bottom-left corners";
            }
        } else if (name == "--k1") {
            problem = number(-1.0, 1.0, o.camera.lens.k1);
        } else if (name == "--rotate") {
            problem = number(-30.0, 30.0, o.camera.rotationDegrees);
        } else if (name == "--subpixel") {
            o.render.subpixel = true;
            problem = flag();
        } else if (name == "--jitter") {
            // Does not need to set subpixel: FrameWriter::Emit takes the between-pixels path
            // whenever jitter is above 0.
            problem = number(0.0, 5.0, o.render.jitter);
        } else if (name == "--camera") {
            const auto v = reader.Value();
            if (!v || !ApplyCameraPreset(*v, o)) {
                problem = opt + " needs one of: " + CameraPresetNames();
            }
        } else if (name == "--rotate180") {
            o.camera.rotate180 = true;
            problem = flag();
        } else if (name == "--mirror") {
            o.camera.mirror = true;
            problem = flag();
        } else if (name == "--bottom-up") {
            o.render.rows = RowOrder::BottomFirst;
            problem = flag();
        } else if (name == "--blur") {
            problem = number(0.0, 10.0, o.render.blur);
        } else if (name == "--noise") {
            problem = number(0.0, 100.0, o.render.noise);
        } else if (name == "--seed") {
            const auto v = reader.Value();
            if (!v || !ParseInt(*v, o.render.seed)) {
                problem = opt + " needs a whole number of 0 or more";
            }
        } else if (name == "--ambient") {
            problem = number(0.0, 255.0, o.render.ambient);
        } else if (name == "--gradient") {
            problem = number(-255.0, 255.0, o.render.gradient);
        } else if (name == "--radius") {
            problem = number(0.5, 20.0, o.render.spotRadius);
        } else if (name == "--see-screen") {
            // The values of --projector, --room and --pen-power are checked with or without this
            // flag, but Main passes them on only when it is set.
            o.seeScreen = true;
            problem = flag();
        } else if (name == "--projector") {
            problem = number(0.0, 5000.0, o.screenLight.projector);
        } else if (name == "--room") {
            problem = number(0.0, 5000.0, o.screenLight.ambient);
        } else if (name == "--pen-power") {
            problem = number(0.0, 100.0, o.penPower);
        } else if (name == "--control") {
            const auto v = reader.Value();
            if (!v || v->empty()) {
                problem = opt + " needs a socket path";
            } else {
                o.controlSocket = std::string(*v);
            }
        } else if (name == "--camera-point") {
            o.mode = PensimOptions::Mode::CameraPoint;
            // The attached form is turned down because the point is two separate arguments, as in
            // "--camera-point 512 384".
            if (reader.HasAttached()) {
                problem = opt + " takes two arguments: X Y";
            } else {
                // Two statements, so that X is taken before Y; within one expression the order of
                // the calls might not be fixed. If Y is missing, the second call gives nullopt and
                // the test below reports it. No range is checked here: Main reports a point that
                // the camera cannot see.
                const auto x = reader.Value();
                const auto y = reader.Value();
                if (!x || !y || !ParseDouble(*x, o.queryPoint.x) ||
                    !ParseDouble(*y, o.queryPoint.y)) {
                    problem = opt + " needs a screen point: X Y";
                }
            }
        } else if (name == "--lattice") {
            o.mode = PensimOptions::Mode::Lattice;
            problem = flag();
        } else {
            problem = "unknown option '" + opt + "'";
        }
        // Stops at the first problem, so a command line with several mistakes reports one per run.
        if (problem) {
            return fail(*problem);
        }
    }

    // Checked after the loop so that "--mkfifo --output PATH" works as well as the reverse.
    // makeFifo is set only here, so it implies a path.
    if (fifoAsked) {
        if (o.output.empty()) {
            return fail("--mkfifo needs --output PATH");
        }
        o.makeFifo = true;
    }
    // Must stay the same test as in Main, which uses it to choose between RunStandardInput and
    // RunScriptFile; if the two differed, the checks below would guard the wrong case.
    const bool fromStdin = o.script.empty() || o.script == "-";
    if (o.loop && fromStdin) {
        return fail(
            "--loop needs a script file (--script FILE): standard input cannot be replayed");
    }
    // Only RunStandardInput reads finalHold, so with a script file the option would have no
    // effect; it is refused instead of being ignored.
    if (finalHoldGiven && !fromStdin) {
        return fail("--final-hold applies to a script read from standard input");
    }
    // Main tells success by options being set, not by the error being empty.
    return {o, {}};
}

// The text is kept by hand: a changed range, default or preset has to be changed here too, for
// example the -30..30 of --rotate. Main prints it with fputs, so a percent sign would need no
// doubling. Quotes are fine inside the raw string, but a closing parenthesis directly followed by
// a double quote would end it.
std::string PensimUsage() {
    return R"(Usage: pensim [OPTIONS]
Writes camera frames of a pen light: 640x480 BGR, 3 bytes a pixel, no row padding, top row
first as a camera delivers them ("rawvideoparse width=640 height=480 format=bgr" reads an
upright picture).

Output:
  --output PATH       write to a file or FIFO instead of standard output
  --mkfifo            create PATH as a FIFO (mode 0600) if it does not exist; removed at exit
  --fps N             frames per second, paced by a steady clock (default 30);
                      0 writes as fast as the reader takes them
  --bottom-up         write the bottom row first, the frame ring's own layout (what the
                      capture pipeline makes of a camera's frame by flipping it)

What the pen does:
  --script FILE       commands from FILE; without it (or with -) from standard input, read
                      while frames stream: the last state repeats until the next command
  --loop              replay FILE from the top, pen off, after its last frame (default: exit)
  --final-hold N      frames of the last state written when standard input ends (default 30)

  Commands, one a line ('#' starts a comment, blank lines are ignored):
    on X Y              pen on at screen point (X, Y); one frame
    off                 pen off; one frame
    hold N | frames N   the current frame N more times
    move X1 Y1 X2 Y2 N  pen on along a straight path, N frames, first at X1 Y1, last at X2 Y2

Camera:
  --screen WxH        screen size in pixels (default 1024x768)
  --corners x0,y0,x1,y1,x2,y2,x3,y3
                      camera points of the screen's top-left, top-right, bottom-right and
                      bottom-left corners, upright picture (default 80,50,565,62,615,452,30,440)
  --k1 K              radial lens distortion, r = 1 at the frame's corner (default 0)
  --rotate DEG        the camera turned about its axis by DEG degrees, -30..30 (default 0)
  --rotate180         the picture is turned by 180 degrees
  --mirror            the picture is mirrored left to right

Picture:
  --ambient LEVEL     background light level 0..255 (default 16)
  --gradient DELTA    background rising by DELTA from the left edge to the right (default 0)
  --radius R          radius of the spot's bright core in camera pixels (default 2)
  --blur SIGMA        Gaussian blur of the spot in camera pixels (default 0)
  --noise SIGMA       sensor noise in levels (default 0)
  --seed N            noise seed; the same seed gives the same frames (default 1)
  --subpixel          draw the spot where the camera sees it, between pixels (default: on
                      the nearest whole pixel)
  --jitter SIGMA      move the spot by a random offset of SIGMA camera pixels in every frame
                      (0..5, default 0; drawn between pixels)

A camera that looks at the screen:
  --see-screen        photograph the X screen ($DISPLAY) in every frame and show it as the
                      camera sees it, under the sensor's exposure: the projected picture, the
                      room's light and the pen's light all scale with it and saturate at 255.
                      Without --control the camera stays in automatic exposure, in which
                      white parts of the picture saturate as on a webcam left to itself
  --projector LEVEL   level a white screen pixel reaches at the reference exposure (8.3 ms,
                      no gain; default 100)
  --room LEVEL        the room's light at the reference exposure (default 8)
  --pen-power F       the pen's light against the default pen (default 1)
  --control PATH      answer camera-control requests on the Unix socket PATH (mode 0600):
                      "list", "get ID", "set ID VALUE", one a line; controls: auto exposure
                      (0x009a0901, menu 1 manual / 3 aperture priority), exposure time
                      (0x009a0902, 3..2047 in 100 us), auto gain (0x00980912), gain
                      (0x00980913, 0..255, 64 doubles)

Camera models (--camera NAME; sets the options below, later options change them; all draw
the spot between pixels):
  ideal               the default camera
  barrel              a wide lens: --k1 -0.25
  pincushion          --k1 0.15
  keystone            --corners 150,40,500,75,625,460,15,420: a projector far off axis
  tilted              --rotate 4
  shaky               --jitter 0.3

Queries (print and exit):
  --camera-point X Y  the camera pixel "x y" where the spot of screen point (X, Y) is drawn
  --lattice           the "Setting.ini" lines (section SETTING) that a perfect calibration of
                      this camera would store

Exit status: 0 done; 1 output error; 2 bad command line or script; 3 the reader closed the
output; 128 + signal number when stopped by SIGINT, SIGTERM or SIGHUP.
)";
}

} // namespace brivanta::pensim
