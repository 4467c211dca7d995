// SPDX-License-Identifier: GPL-3.0-or-later
// pensim: writes the frames a camera would deliver while it watches a pen light on a projected
// screen, for tests and demos of the tracking without a camera.

#include "pensim/CalibrationLattice.h"
#include "pensim/CameraModel.h"
#include "pensim/ControlSocket.h"
#include "pensim/FrameOutput.h"
#include "pensim/FrameRenderer.h"
#include "pensim/PenScript.h"
#include "pensim/PensimOptions.h"
#include "pensim/ScreenView.h"
#include "pensim/SensorControls.h"
#include "platform/ScreenPhotographer.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace brivanta::pensim {
namespace {

// These values are part of the command's interface; PensimUsage() lists the same numbers in its
// text.
constexpr int ExitDone = 0;
constexpr int ExitOutputError = 1;
constexpr int ExitUsage = 2;
constexpr int ExitReaderGone = 3;

// Written by the signal handler, read once the loop has stopped.
std::atomic<int> stopSignal{0};

// The number is stored before the stop is requested, so that Finish() can add it to 128 once the
// run has ended.
void OnStopSignal(int signo) {
    stopSignal.store(signo, std::memory_order_relaxed);
    RequestStop();
}

void InstallSignals() {
    // A reader that goes away must show up as EPIPE from write(), not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a blocked open() or write() returns EINTR
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

// Goes to standard error because standard output may be carrying the frames.
void Message(const std::string& text) {
    std::fprintf(stderr, "pensim: %s\n", text.c_str());
}

// Prints source, line and message in the usual compiler style, as in "pensim: demo.txt:3: ...".
void ReportScriptError(const std::string& source, const ScriptError& error) {
    std::fprintf(stderr, "pensim: %s:%d: %s\n", source.c_str(), error.line, error.message.c_str());
}

// Passed to FrameOutput::OpenPath as a callback.
void SayWaiting(const std::string& path) {
    Message("waiting for a reader on " + path);
}

/// A camera that looks at the real screen: what it photographs, how it sees it, and the
/// sensor controls that decide how bright it all comes out.
struct ScreenCamera {
    std::unique_ptr<ScreenPhotographer> photographer;
    std::unique_ptr<ScreenView> view;
    ScreenLight light;
    double penPower = 1.0;
    SensorControls* sensor = nullptr;
    /// Held while the sensor's controls are read or changed: the control socket answers on
    /// a thread of its own.
    std::mutex* sensorLock = nullptr;
    std::string lastError;
};

/// Renders, paces and writes the frames, and remembers why writing stopped.
class FrameWriter {
public:
    FrameWriter(const CameraModel& camera, const RenderSettings& render, FrameOutput& output,
                double fps, ScreenCamera* screen)
        : camera_(camera), renderer_(render), output_(output), pacer_(fps), frame_(FrameBytes),
          screen_(screen) {}

    /// Writes one frame showing `state`; false once writing has to stop.
    bool Emit(const PenState& state) {
        if (StopRequested()) {
            status_ = WriteStatus::Interrupted;
            return false;
        }
        const RenderSettings& render = renderer_.Settings();
        if (screen_) {
            RenderScreen(state);
        } else if (render.subpixel || render.jitter > 0.0) {
            // Where the camera sees the pen, between pixels; the jitter changes every frame.
            const std::optional<PointF> seen = state.on ? camera_.ToCamera(state.at) : std::nullopt;
            renderer_.Render(seen, count_, frame_);
            drawn_ = false;
        } else {
            const std::optional<PixelPoint> spot =
                state.on ? camera_.SpotCentre(state.at) : std::nullopt;
            // Without noise a frame depends only on the spot, so a repeated frame is not drawn
            // again.
            if (!drawn_ || spot != lastSpot_ || render.noise > 0.0) {
                renderer_.Render(spot, count_, frame_);
                lastSpot_ = spot;
                drawn_ = true;
            }
        }
        pacer_.WaitForNextFrame();
        status_ = output_.Write(frame_);
        if (status_ != WriteStatus::Written) {
            return false;
        }
        ++count_;
        return true;
    }

    /// Records that a stop request ended the run between frames.
    void NoteStop() { status_ = WriteStatus::Interrupted; }

    // Lets the standard input loop wait for a command just as long as the next frame leaves time
    // for.
    [[nodiscard]] int MillisecondsUntilNextFrame() const {
        return pacer_.MillisecondsUntilNextFrame();
    }
    [[nodiscard]] const FrameRenderer& Renderer() const { return renderer_; }

    /// The exit status for how writing ended, with its message.
    [[nodiscard]] int Finish() const {
        // Maps the last status to the exit code. The status starts as Written, so a script that
        // writes no frame at all and does not loop ends with 0.
        switch (status_) {
        case WriteStatus::Written:
            return ExitDone;
        case WriteStatus::ReaderGone:
            Message("the reader closed " + output_.Name() + " after " + std::to_string(count_) +
                    " frames; stopping");
            return ExitReaderGone;
        case WriteStatus::Interrupted:
            Message("stopped after " + std::to_string(count_) + " frames");
            // Follows the shell's convention: SIGINT is 2, which gives 130.
            return 128 + stopSignal.load(std::memory_order_relaxed);
        case WriteStatus::Failed:
            Message("cannot write to " + output_.Name() + ": " + output_.LastError());
            return ExitOutputError;
        }
        return ExitOutputError;
    }

    [[nodiscard]] std::uint64_t Count() const { return count_; }

private:
    void RenderScreen(const PenState& state) {
        std::string error;
        const ScreenPhotographer::Photo photo = screen_->photographer->Take(error);
        if (!photo.Pixels && error != screen_->lastError) {
            // Said once a change: the camera then sees a dark screen until it can read again.
            Message("cannot photograph the screen: " + error);
        }
        screen_->lastError = photo.Pixels ? std::string() : error;
        double factor = 1.0;
        {
            const std::lock_guard<std::mutex> hold(*screen_->sensorLock);
            factor = screen_->sensor->LightFactor();
        }
        screen_->view->Render({photo.Pixels, photo.Width, photo.Height, photo.StrideBytes},
                              screen_->light, factor, renderer_.Settings().rows, frame_);
        const std::optional<PointF> seen = state.on ? camera_.ToCamera(state.at) : std::nullopt;
        renderer_.RenderOver(seen, count_, factor * screen_->penPower, frame_);
        drawn_ = false;
    }

    const CameraModel& camera_;
    FrameRenderer renderer_;
    FrameOutput& output_;
    FramePacer pacer_;
    std::vector<std::uint8_t> frame_;
    ScreenCamera* screen_;
    // Empty is a real value here, for a frame without a spot, which is why drawn_ has to say
    // separately whether frame_ holds a picture that can be reused.
    std::optional<PixelPoint> lastSpot_;
    bool drawn_ = false;
    // Frames written so far. Render gets the same number as the index of the frame it draws.
    std::uint64_t count_ = 0;
    WriteStatus status_ = WriteStatus::Written;
};

/// Lines of standard input as they arrive, without blocking longer than asked.
class LineInput {
public:
    /// The next complete line (the last one may lack its newline), waiting at most
    /// `timeoutMs`; empty when none is ready yet or the input has ended (see Ended()).
    std::optional<std::string> Next(int timeoutMs) {
        // One read may bring in several lines; those are handed out first, without polling again.
        if (auto line = TakeLine()) {
            return line;
        }
        if (!ended_) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            // A signal makes poll return -1. That falls through to an empty result, and the caller
            // then gets to check for a stop request.
            const int ready = ::poll(&p, 1, timeoutMs);
            if (ready > 0) {
                char chunk[4096];
                // Read once per call, and only after poll reported something, so the call does not
                // block past its timeout. A line that arrives in pieces collects in buffer_ over
                // several calls.
                const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
                if (n > 0) {
                    buffer_.append(chunk, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    // End of file and read errors both end the input; an interrupted read does
                    // not.
                    ended_ = true;
                }
            }
            if (auto line = TakeLine()) {
                return line;
            }
        }
        // Input that ends without a newline still yields its last words as a line. The swap
        // empties buffer_, which makes Ended() true from then on.
        if (ended_ && !buffer_.empty()) {
            std::string last;
            last.swap(buffer_);
            return last;
        }
        return std::nullopt;
    }

    // Stays false while text is still buffered, so the caller does not quit with commands unread.
    [[nodiscard]] bool Ended() const { return ended_ && buffer_.empty(); }

private:
    // Removes the newline with the line but leaves a carriage return, which ParseScriptLine drops.
    std::optional<std::string> TakeLine() {
        const auto newline = buffer_.find('\n');
        if (newline == std::string::npos) {
            return std::nullopt;
        }
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
    }

    std::string buffer_;
    bool ended_ = false;
};

// Plays the parsed commands once, or again and again with the loop option, until the writer
// refuses a frame.
int RunScriptFile(const PensimOptions& options, const ParsedScript& script, FrameWriter& writer) {
    const auto emit = [&writer](const PenState& s) { return writer.Emit(s); };
    do {
        const std::uint64_t before = writer.Count();
        // Made anew on each pass, so a replay starts with the pen off whatever the pass before
        // left.
        PenState state;
        for (const ScriptCommand& command : script.commands) {
            if (!PlayCommand(command, state, emit)) {
                return writer.Finish();
            }
        }
        // A script with nothing but "hold 0", for instance, would otherwise spin here for ever: no
        // frame means no pacing and no stop check in Emit.
        if (options.loop && writer.Count() == before) {
            Message(options.script + " writes no frames; nothing to loop");
            return ExitUsage;
        }
    } while (options.loop);
    return writer.Finish();
}

// Mixes commands and idle frames: it waits for a line until the next frame is due, and repeats the
// last state if none came.
int RunStandardInput(const PensimOptions& options, FrameWriter& writer) {
    const auto emit = [&writer](const PenState& s) { return writer.Emit(s); };
    LineInput input;
    PenState state;
    int line = 0;
    for (;;) {
        // Needed besides the check in Emit, because blank lines, comments and "hold 0" go round
        // this loop without writing a frame.
        if (StopRequested()) {
            writer.NoteStop();
            return writer.Finish();
        }
        if (auto text = input.Next(writer.MillisecondsUntilNextFrame())) {
            const ParsedLine parsed = ParseScriptLine(*text, ++line);
            // A bad line ends the run at once, with the frames before it already written. A script
            // file is checked in full before its first frame.
            if (parsed.error) {
                ReportScriptError("<stdin>", *parsed.error);
                return ExitUsage;
            }
            if (parsed.command && !PlayCommand(*parsed.command, state, emit)) {
                return writer.Finish();
            }
            // Lines already received are played before an idle frame is considered, so a burst of
            // commands gets no extra frames in between.
            continue;
        }
        // Holds the last state for finalHold more frames. The result of PlayCommand is not needed,
        // since Finish() reads how writing ended from the writer.
        if (input.Ended()) {
            PlayCommand(ScriptCommand{ScriptOp::Hold, {}, {}, options.finalHold, line + 1}, state,
                        emit);
            return writer.Finish();
        }
        // Nothing new: the camera keeps seeing the last state.
        if (!writer.Emit(state)) {
            return writer.Finish();
        }
    }
}

int Main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const OptionsResult parsed = ParsePensimOptions(args);
    if (!parsed.options) {
        Message(parsed.error + " (see pensim --help)");
        return ExitUsage;
    }
    const PensimOptions& options = *parsed.options;
    if (options.mode == PensimOptions::Mode::Help) {
        std::fputs(PensimUsage().c_str(), stdout);
        return ExitDone;
    }

    std::string error;
    const auto camera = CameraModel::Create(options.camera, error);
    if (!camera) {
        Message(error);
        return ExitUsage;
    }

    if (options.mode == PensimOptions::Mode::CameraPoint) {
        const auto p = camera->SpotCentre(options.queryPoint);
        if (!p) {
            Message("the camera cannot see that screen point");
            return ExitUsage;
        }
        std::printf("%d %d\n", p->x, p->y);
        return ExitDone;
    }
    if (options.mode == PensimOptions::Mode::Lattice) {
        const auto lattice = PerfectCalibration(*camera);
        if (!lattice) {
            Message("the camera cannot see every calibration target");
            return ExitUsage;
        }
        std::fputs(FormatSettingLines(*lattice).c_str(), stdout);
        return ExitDone;
    }

    const bool fromStdin = options.script.empty() || options.script == "-";
    ParsedScript script;
    if (!fromStdin) {
        std::ifstream in(options.script, std::ios::binary);
        if (!in) {
            Message("cannot read the script " + options.script);
            return ExitUsage;
        }
        std::ostringstream text;
        text << in.rdbuf();
        script = ParseScript(text.str());
        for (const ScriptError& e : script.errors) {
            ReportScriptError(options.script, e);
        }
        if (!script.errors.empty()) {
            return ExitUsage;
        }
    }

    SensorControls sensor;
    std::mutex sensorLock;
    std::unique_ptr<ControlSocket> control;
    if (!options.controlSocket.empty()) {
        control = ControlSocket::Listen(
            options.controlSocket,
            [&sensor, &sensorLock](std::string_view request) {
                const std::lock_guard<std::mutex> hold(sensorLock);
                return sensor.Answer(request);
            },
            error);
        if (!control) {
            Message(error);
            return ExitUsage;
        }
        control->Start();
    }
    std::optional<ScreenCamera> screen;
    if (options.seeScreen) {
        screen.emplace();
        screen->photographer = OpenScreenPhotographer({}, error);
        if (!screen->photographer) {
            Message(error);
            return ExitUsage;
        }
        screen->view = std::make_unique<ScreenView>(*camera);
        screen->light = options.screenLight;
        screen->penPower = options.penPower;
        screen->sensor = &sensor;
        screen->sensorLock = &sensorLock;
    }

    InstallSignals();
    std::unique_ptr<FrameOutput> output =
        options.output.empty()
            ? FrameOutput::OpenStandardOutput(error)
            : FrameOutput::OpenPath(options.output, options.makeFifo, SayWaiting, error);
    if (!output) {
        Message(error);
        return StopRequested() ? 128 + stopSignal.load() : ExitOutputError;
    }

    FrameWriter writer(*camera, options.render, *output, options.fps, screen ? &*screen : nullptr);
    if (!screen && writer.Renderer().BrightestBackground() >= 150) {
        Message("warning: the background light reaches green " +
                std::to_string(writer.Renderer().BrightestBackground()) +
                ", which the spot locator's default threshold of 150 takes for the pen");
    }
    return fromStdin ? RunStandardInput(options, writer) : RunScriptFile(options, script, writer);
}

} // namespace
} // namespace brivanta::pensim

int main(int argc, char** argv) {
    return brivanta::pensim::Main(argc, argv);
}
