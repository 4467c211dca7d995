// SPDX-License-Identifier: GPL-3.0-or-later
#include "PenRig.h"

#include "settings/ProfileFile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Runs the outside helpers of the pen tests and reads back what the X server shows.
// ConfigurePenCamera writes a calibration lattice and a FIFO source into Setting.ini, a pen camera
// runs pensim to write frames into that FIFO, and lines given to Send travel down a pipe to
// pensim. Results come back by running command-line tools and parsing their text, or by re-reading
// the files that child processes write. The camera screen override feeds pensim's --screen
// wherever that is built, so it has to be set before a camera is made or configured.
// CalibratedPoint reads Setting.ini, so it needs ConfigurePenCamera first.
extern char** environ;

namespace brivanta::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kReaderClosed = 3; // pensim's exit status when the reader closed the output

// A file that can't be opened gives an empty string, so pollers may call this before the child has
// created its output.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// SIGTERM, and SIGKILL when the process has not ended a second later (a pensim still waiting
// for its reader to open the FIFO may not get to its own exit); waits for it.
void Terminate(int pid) {
    // kill treats 0 and negative ids as process groups, and -1 as every process it may signal, so
    // a failed spawn must stop here.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // WNOHANG makes each round a poll; a successful one also reaps the child, so no zombie is
    // left. 50 rounds of 20 ms make up the one second.
    for (int i = 0; i < 50; ++i, std::this_thread::sleep_for(20ms))
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

} // namespace

// Returns standard output only, unless the command itself redirects standard error. A command that
// can't be started looks the same as one that printed nothing, and the exit status is dropped, so
// callers judge by the text.
std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 65536> buf{};
        // Appends by byte count, not as a C string, because captured pixels contain zero bytes.
        for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
            out.append(buf.data(), n);
        ::pclose(p);
    }
    return out;
}

std::string At(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// Six hex digits and the terminator take 7 of the 8 bytes: {255, 128, 0} becomes "ff8000".
std::string Text(const Rgb& c) {
    char s[8];
    std::snprintf(s, sizeof s, "%02x%02x%02x", c[0], c[1], c[2]);
    return s;
}

ScreenExtent ScreenSize() {
    ScreenExtent size;
    int w = 0;
    int h = 0;
    // The root window: xdotool's display geometry is that of the first monitor only.
    std::istringstream info(CommandOutput("xwininfo -root 2>/dev/null"));
    // Each line is tried against both patterns; sscanf leaves w or h alone when the label doesn't
    // match, so other lines do no harm.
    for (std::string line; std::getline(info, line);) {
        std::sscanf(line.c_str(), " Width: %d", &w);
        std::sscanf(line.c_str(), " Height: %d", &h);
    }
    // Both numbers must be found, otherwise the default extent is returned and not a half-filled
    // one.
    if (w > 0 && h > 0)
        size = {w, h};
    return size;
}

namespace {
// When set, pensim is told this size in place of the root window's. It is global, so it lasts
// across tests until cleared.
std::optional<ScreenExtent> g_cameraScreen;

// pensim's --screen for the display the test runs on.
std::string ScreenOption() {
    const ScreenExtent size = g_cameraScreen.value_or(ScreenSize());
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}
} // namespace

void SetCameraScreen(std::optional<ScreenExtent> extent) { g_cameraScreen = extent; }

// Splits one private X screen into two logical monitors side by side, each 1024x768, the second
// starting at x = 1024. If the private display did not start, nothing is changed.
TwoMonitorDesktop::TwoMonitorDesktop() {
    if (!display_.Up())
        return;
    // The geometry reads pixels/millimetres for each axis, then the offset: 1024 pixels over 271
    // mm wide, 768 over 203 mm high, at 0,0.
    CommandOutput("xrandr --setmonitor LAPTOP 1024/271x768/203+0+0 screen 2>&1");
    CommandOutput("xrandr --setmonitor PROJ 1024/271x768/203+1024+0 none 2>&1");
    // The results of the two commands are not looked at; the monitor list read back decides
    // whether the desktop counts as up.
    const std::string list = Monitors();
    up_ = list.find("LAPTOP 1024/271x768/203+0+0") != std::string::npos &&
          list.find("PROJ 1024/271x768/203+1024+0") != std::string::npos;
    // The camera covers the first monitor only, while the root window would give the width of
    // both.
    SetCameraScreen(ScreenExtent{1024, 768});
}

// Without this a later test's pensim would still be given 1024x768, whatever its own screen size.
TwoMonitorDesktop::~TwoMonitorDesktop() { SetCameraScreen(std::nullopt); }

std::string TwoMonitorDesktop::Monitors() const { return CommandOutput("xrandr --listmonitors 2>&1"); }

PointerPos PointerPosition() {
    PointerPos p{-1, -1};
    // A failed query gives -1,-1, even when only x could be parsed.
    const std::string out = Xdotool("getmouselocation");
    if (std::sscanf(out.c_str(), "x:%d y:%d", &p.x, &p.y) != 2)
        return {-1, -1};
    return p;
}

// The tolerance applies to each axis separately. The position is read at least once, even with a
// zero limit.
bool WaitPointerNear(int x, int y, int tolerance, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        const PointerPos p = PointerPosition();
        if (std::abs(p.x - x) <= tolerance && std::abs(p.y - y) <= tolerance)
            return true;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool ConfigurePenCamera(const Sandbox& sandbox, const fs::path& fifo) {
    const fs::path pensim = sandbox.ProgramDir() / "pensim";
    ProfileFile::Entries entries;
    std::istringstream lattice(CommandOutput(pensim.string() + " --lattice --screen " + ScreenOption()));
    for (std::string line; std::getline(lattice, line);) {
        // Splits at the first '=', so a value may itself contain one. Lines without '=' are
        // skipped.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    // No pairs means pensim gave no lattice; nothing is written then, and the caller sees false.
    if (entries.empty())
        return false;
    // Raw frames carry no header, so the reader finds their borders from these numbers alone: 640
    // x 480 x 3 bytes is 921600 per frame. They have to match what pensim writes.
    entries.emplace_back("Camera Pipeline", "filesrc location=" + fifo.string() +
                                                " ! rawvideoparse width=640 height=480 "
                                                "format=bgr framerate=30/1");
    ProfileFile settings((sandbox.ProgramDir() / "Setting.ini").string());
    return settings.WriteStrings("SETTING", entries);
}

// Goes there and back: pensim turns the screen point into a camera point, and brivanta-calib maps
// that to the screen through Setting.ini. The result may differ slightly from (x, y), so tests
// compare the pointer with it. Gives -1,-1 when no two numbers come back.
PointerPos CalibratedPoint(const Sandbox& sandbox, int x, int y) {
    const std::string dir = sandbox.ProgramDir().string();
    const std::string camera = CommandOutput(dir + "/pensim --screen " + ScreenOption() +
                                            " --camera-point " + std::to_string(x) + " " +
                                            std::to_string(y));
    const std::string mapped = CommandOutput("echo '" + camera.substr(0, camera.find('\n')) +
                                            "' | " + dir + "/brivanta-calib --settings " + dir +
                                            "/Setting.ini");
    PointerPos p{-1, -1};
    if (std::sscanf(mapped.c_str(), "%d %d", &p.x, &p.y) != 2)
        return {-1, -1};
    return p;
}

PenCamera::PenCamera(const Sandbox& sandbox, bool comeBack, int fps)
    : pensim_(sandbox.ProgramDir() / "pensim"), fifo_(sandbox.Root() / "camera.fifo"),
      logPath_(sandbox.Root() / "pensim.err"), screen_(ScreenOption()), comeBack_(comeBack),
      fps_(fps) {
    ::mkfifo(fifo_.c_str(), 0600);
    // Both pipe ends stay open for the life of this object, so a restarted pensim goes on with the
    // same command pipe and lines sent between two runs wait in it. O_CLOEXEC keeps other spawned
    // programs from inheriting the ends.
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        commandRead_ = fds[0];
        commandWrite_ = fds[1];
    }
    Start();
}

PenCamera::~PenCamera() {
    // The supervisor passes commandRead_ to each pensim it starts, so it must have ended before
    // the descriptors are closed.
    Stop();
    if (commandRead_ >= 0)
        ::close(commandRead_);
    if (commandWrite_ >= 0)
        ::close(commandWrite_);
}

void PenCamera::Start() {
    // Assigning to a std::thread that is still joinable terminates the process, so the old
    // supervisor is joined first. Only then may stopping_ be cleared, or the old loop could carry
    // on.
    Stop();
    stopping_.store(false);
    supervisor_ = std::thread([this] { Supervise(); });
}

// Runs on its own thread: starts pensim, waits for its end, and starts it again only if comeBack_
// is set and the exit status says the reader closed the FIFO. Any other end, a signal included,
// finishes the loop.
void PenCamera::Supervise() {
    while (!stopping_.load()) {
        {
            // The check and the spawn share one lock with the kill in Stop. Stop sets stopping_
            // before locking, so either this check sees the flag or Stop sees the new pid; no
            // pensim slips through between them.
            std::lock_guard lock(mutex_);
            if (stopping_.load())
                return;
            pid_ = SpawnProgram({pensim_.string(), "--output", fifo_.string(), "--fps",
                                 std::to_string(fps_), "--screen", screen_},
                         commandRead_, "/dev/null", logPath_);
            ++starts_;
            if (pid_ < 0)
                return;
        }
        // Waits without the lock, since Pause, Resume and Stop need it to signal the running
        // pensim. A wait interrupted by a signal is repeated.
        int status = 0;
        pid_t waited = -1;
        do
            waited = ::waitpid(pid_, &status, 0);
        while (waited < 0 && errno == EINTR);
        {
            std::lock_guard lock(mutex_);
            pid_ = -1;
        }
        const bool readerGone = WIFEXITED(status) && WEXITSTATUS(status) == kReaderClosed;
        if (!comeBack_ || !readerGone)
            return;
        // Keeps a pensim that ends at once from being restarted in a tight loop.
        std::this_thread::sleep_for(100ms);
    }
}

void PenCamera::Stop() {
    stopping_.store(true);
    {
        std::lock_guard lock(mutex_);
        // A process halted by Pause does not act on SIGTERM until it is continued, and the join
        // below would then wait for it, so SIGCONT goes first.
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);
            ::kill(pid_, SIGTERM);
        }
    }
    // Not joinable after an earlier Stop or before the first Start, so calling Stop again is
    // harmless.
    if (supervisor_.joinable())
        supervisor_.join();
}

void PenCamera::Send(const std::string& line) {
    // The newline ends the command. Text and newline go out in one write, and its result is
    // deliberately ignored.
    const std::string text = line + "\n";
    (void)!::write(commandWrite_, text.data(), text.size());
}

// Freezes pensim with its end of the FIFO still open, so the reader meets silence, not an end of
// file. Stop, in contrast, makes the writer go away.
void PenCamera::Pause() {
    std::lock_guard lock(mutex_);
    if (pid_ > 0)
        ::kill(pid_, SIGSTOP);
}

void PenCamera::Resume() {
    std::lock_guard lock(mutex_);
    if (pid_ > 0)
        ::kill(pid_, SIGCONT);
}

std::string PenCamera::Log() const { return ReadFile(logPath_); }

// Only launches the recorder, whose output file is the sole channel back. Call WaitReady before
// sending clicks, or early ones may be missed.
ClickRecorder::ClickRecorder(const Sandbox& sandbox, int x, int y, int width, int height)
    : outPath_(sandbox.Root() / "clicks.out"), x_(x), y_(y), width_(width), height_(height) {
    pid_ = SpawnProgram({BRIVANTA_CLICK_RECORDER, std::to_string(x), std::to_string(y),
                  std::to_string(width), std::to_string(height)},
                 -1, outPath_, sandbox.Root() / "clicks.err");
}

ClickRecorder::~ClickRecorder() { Terminate(pid_); }

bool ClickRecorder::WaitReady(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (ReadFile(outPath_).find("ready\n") != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Parses the whole output again on each call and returns the events in the order written. A line
// counts when it holds a word and three numbers, as in "press 1 900 700"; the "ready" line fails
// this and is skipped.
std::vector<ButtonEvent> ClickRecorder::Events() const {
    std::vector<ButtonEvent> events;
    std::istringstream in(ReadFile(outPath_));
    for (std::string line; std::getline(in, line);) {
        ButtonEvent e;
        // %15s leaves the last of the 16 bytes for the terminator.
        char kind[16] = {};
        if (std::sscanf(line.c_str(), "%15s %d %d %d", kind, &e.button, &e.x, &e.y) != 4)
            continue;
        e.press = std::string(kind) == "press";
        events.push_back(e);
    }
    return events;
}

// Succeeds at count or more, counted since the recorder started. A second click therefore needs
// count 2, and a test wanting an exact number has to check it afterwards.
bool ClickRecorder::WaitForEvents(bool press, int button, int count,
                                  std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (CountEvents(Events(), press, button) >= count)
            return true;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string ClickRecorder::Transcript() const {
    std::string text;
    for (const ButtonEvent& e : Events())
        text += std::string(e.press ? "press " : "release ") + std::to_string(e.button) + " at " +
                std::to_string(e.x) + "," + std::to_string(e.y) + "\n";
    return text.empty() ? "(no button events)\n" : text;
}

Rgb WindowImage::At(int x, int y) const {
    // Pixels lie row by row, three bytes each: in an image 100 wide, (5, 2) starts at (2 * 100 +
    // 5) * 3 = 615. The caller keeps x and y inside the image.
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) *
                           3u;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

// All or nothing: the image stays empty, with width 0, unless both the size and the matching
// pixels were read.
WindowImage CaptureWindow(const std::string& windowId) {
    WindowImage image;
    int w = 0;
    int h = 0;
    const std::string info = CommandOutput("xwininfo -id " + windowId + " 2>/dev/null");
    const auto width = info.find("Width:");
    const auto height = info.find("Height:");
    if (width == std::string::npos || height == std::string::npos ||
        std::sscanf(info.c_str() + width, "Width: %d", &w) != 1 ||
        std::sscanf(info.c_str() + height, "Height: %d", &h) != 1 || w <= 0 || h <= 0)
        return image;
    const std::string pixels =
        CommandOutput("import -silent -window " + windowId + " -depth 8 rgb:- 2>/dev/null");
    // Size and pixels come from two separate commands. A failed capture, or a window resized in
    // between, shows up as a wrong byte count.
    if (pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3u)
        return image;
    image.width = w;
    image.height = h;
    image.rgb.assign(pixels.begin(), pixels.end());
    return image;
}

std::string Area::Text() const {
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
           std::to_string(y);
}

// The position is in root window coordinates. If the window can't be queried, the default Area is
// returned.
Area WindowArea(const std::string& windowId) {
    Area a;
    std::istringstream in(CommandOutput("xwininfo -id " + windowId + " 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        // Takes the number after the last space, so "  Width: 640" gives 640.
        const auto value = [&line] { return std::atoi(line.substr(line.rfind(' ') + 1).c_str()); };
        if (line.find("Absolute upper-left X:") != std::string::npos)
            a.x = value();
        else if (line.find("Absolute upper-left Y:") != std::string::npos)
            a.y = value();
        else if (line.find("  Width:") != std::string::npos)
            a.width = value();
        else if (line.find("  Height:") != std::string::npos)
            a.height = value();
    }
    return a;
}

Area ToolbarArea() {
    const std::vector<std::string> ids = WindowsNamed("Draw Toolbar", true);
    // With several visible matches the first one is used; with none the result is a default Area,
    // which PressToolbarButton recognises by its height.
    return ids.empty() ? Area{} : WindowArea(ids.front());
}

int CountColour(const WindowImage& image, const Area& area, const Rgb& want) {
    int n = 0;
    // Clips the area to the image, which keeps At within its pixels: x = -2 with width 5 looks at
    // columns 0 to 2. An area wholly outside counts 0.
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, image.height); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, image.width); ++x)
            n += image.At(x, y) == want ? 1 : 0;
    return n;
}

bool Near(const WindowImage& image, int x, int y, int r, const Rgb& want) {
    // A square of side 2r + 1 centred on the point: r = 2 at (10, 10) covers 8 to 12 on both axes.
    // One pixel of exactly this colour is enough.
    return CountColour(image, {x - r, y - r, 2 * r + 1, 2 * r + 1}, want) > 0;
}

// Finds the button through the program's log, clicks its middle, then moves the pointer to park.
// The assertions only leave this function, so a caller that must not go on has to check for a
// fatal failure.
void PressToolbarButton(const AppProcess& app, int id, PointerPos park, int scale) {
    const std::string prefix = "toolbar button " + std::to_string(id) + " at ";
    const std::string log = app.Log();
    // Searches from the end, so the latest reported place counts if the toolbar has logged the
    // button more than once.
    const auto at = log.rfind(prefix);
    ASSERT_NE(at, std::string::npos) << "the toolbar did not say where button " << id << " is";
    int bx = 0, by = 0, bw = 0, bh = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at + prefix.size(), "%d,%d %dx%d", &bx, &by, &bw, &bh), 4);
    const Area bar = ToolbarArea();
    ASSERT_GT(bar.height, 0) << "no toolbar window";
    // Logged button coordinates are multiplied by scale, the window's own position is not: with
    // the bar at x = 100, bx = 10, bw = 20 and scale 2, the click lands at 100 + (10 + 10) * 2 =
    // 140.
    Xdotool("mousemove " + At(bar.x + (bx + bw / 2) * scale, bar.y + (by + bh / 2) * scale) +
            " click 1");
    // The pointer rests on the button for a while after the click before it is moved off.
    std::this_thread::sleep_for(700ms);
    Xdotool("mousemove " + At(park.x, park.y));
}

int CountEvents(const std::vector<ButtonEvent>& events, bool press, int button) {
    int n = 0;
    for (const ButtonEvent& e : events)
        n += (e.press == press && e.button == button) ? 1 : 0;
    return n;
}

// Writes the same camera source as ConfigurePenCamera but no lattice entries, and doesn't need
// pensim to be run.
bool ConfigureUncalibratedPenCamera(const Sandbox& sandbox, const fs::path& fifo) {
    ProfileFile settings((sandbox.ProgramDir() / "Setting.ini").string());
    return settings.WriteString("SETTING", "Camera Pipeline",
                                "filesrc location=" + fifo.string() +
                                    " ! rawvideoparse width=640 height=480 format=bgr "
                                    "framerate=30/1");
}

std::vector<std::string> WindowStates(const std::string& window) {
    const std::string out = CommandOutput("xprop -id " + window + " _NET_WM_STATE 2>/dev/null");
    std::vector<std::string> states;
    const auto eq = out.find("= ");
    // xprop prints a set property as "name = A, B". A window without the property, or one that
    // can't be queried, has no "= " and gives an empty list.
    if (eq == std::string::npos)
        return states;
    std::istringstream in(out.substr(eq + 2));
    for (std::string atom; std::getline(in, atom, ',');) {
        // Trims the blank after each comma and the final newline. A piece made only of blanks is
        // erased entirely and then skipped.
        atom.erase(0, atom.find_first_not_of(' '));
        atom.erase(atom.find_last_not_of(" \n") + 1);
        if (!atom.empty())
            states.push_back(atom);
    }
    return states;
}

WindowImage CaptureScreen() {
    WindowImage image;
    const ScreenExtent size = ScreenSize();
    const std::string pixels = CommandOutput("import -silent -window root -depth 8 rgb:- 2>/dev/null");
    // The same check as in CaptureWindow: a byte count that doesn't fit the root window's size
    // gives an empty image.
    if (pixels.size() != static_cast<std::size_t>(size.width) *
                             static_cast<std::size_t>(size.height) * 3u)
        return image;
    image.width = size.width;
    image.height = size.height;
    image.rgb.assign(pixels.begin(), pixels.end());
    return image;
}

// Starts pensim once, with extra options after the usual ones and no supervisor, so it is not
// restarted when the reader closes the FIFO.
PenCameraWith::PenCameraWith(const Sandbox& sandbox, std::vector<std::string> options)
    : fifo_(sandbox.Root() / "camera.fifo"), logPath_(sandbox.Root() / "pensim.err") {
    ::mkfifo(fifo_.c_str(), 0600);
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    commandWrite_ = fds[1];
    std::vector<std::string> args{(sandbox.ProgramDir() / "pensim").string(), "--output",
                                  fifo_.string(), "--fps", "30", "--screen", ScreenOption()};
    args.insert(args.end(), options.begin(), options.end());
    // The child gets the read end; this process then closes its own copy and keeps only the write
    // end.
    pid_ = SpawnProgram(args, fds[0], "/dev/null", logPath_);
    ::close(fds[0]);
}

PenCameraWith::~PenCameraWith() {
    // Closing the last write end first gives pensim an end of input on its commands before
    // Terminate signals it.
    if (commandWrite_ >= 0)
        ::close(commandWrite_);
    Terminate(pid_);
}

void PenCameraWith::Send(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(commandWrite_, text.data(), text.size());
}

std::string PenCameraWith::Log() const { return ReadFile(logPath_); }

} // namespace brivanta::testing
