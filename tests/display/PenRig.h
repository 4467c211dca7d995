// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a test needs to hold a simulated pen in front of a running Brivanta: a camera made of
// pensim frames in a FIFO, the settings that point the program at it, the pointer as X sees
// it and a window that records the buttons it receives.
#include "AppHarness.h"

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brivanta::testing {

/// The default screen's size in pixels (the root window, every monitor); 1024 x 768 when
/// xwininfo gives nothing.
struct ScreenExtent {
    int width = 1024;
    int height = 768;
};
ScreenExtent ScreenSize();

/// The screen that pensim's camera sees from now on: a monitor of that size instead of the
/// whole default screen (nullopt: the whole screen again).
void SetCameraScreen(std::optional<ScreenExtent> extent);

/// A desktop of the test's own with two monitors side by side on one 2048 x 768 X screen, as
/// a laptop with a projector on its right: "LAPTOP" at 0,0 (holding the screen's output) and
/// "PROJ" at 1024,0, both 1024 x 768. pensim's camera sees PROJ while it lives.
class TwoMonitorDesktop {
public:
    static constexpr int kProjectorLeft = 1024;
    TwoMonitorDesktop();
    ~TwoMonitorDesktop();
    TwoMonitorDesktop(const TwoMonitorDesktop&) = delete;
    TwoMonitorDesktop& operator=(const TwoMonitorDesktop&) = delete;
    /// The display is up and has both monitors.
    bool Up() const { return up_; }
    /// `xrandr --listmonitors`, for failure messages.
    std::string Monitors() const;

private:
    PrivateDisplay display_{"2048x768x24"};
    bool up_ = false;
};

/// Screen pixel, as X reports the pointer.
struct PointerPos {
    int x = 0;
    int y = 0;
};

/// The pointer's position on the default screen; (-1, -1) when xdotool gives nothing.
PointerPos PointerPosition();

/// Waits until the pointer is within tolerance pixels (each axis) of (x, y); false at the
/// limit.
bool WaitPointerNear(int x, int y, int tolerance, std::chrono::milliseconds limit);

/// Writes into the sandbox's "Setting.ini" the calibration of a perfect calibration of pensim's
/// camera and a "Camera Pipeline" that reads raw frames from fifo. False when a write fails.
[[nodiscard]] bool ConfigurePenCamera(const Sandbox& sandbox, const std::filesystem::path& fifo);

/// Where the sandbox's stored calibration puts the pen at screen point (x, y): the camera
/// pixel pensim draws its spot at, mapped by brivanta-calib. The calibration cannot be finer
/// than a camera pixel (about two screen pixels) and interpolates between its lattice points,
/// so this differs from (x, y) by a few pixels. (-1, -1) when the point is not calibrated.
PointerPos CalibratedPoint(const Sandbox& sandbox, int x, int y);

/// A camera that is a pensim writing 640 x 480 BGR frames into a FIFO, 30 a second. The pen
/// is driven line by line with pensim's script commands ("on X Y", "off", "move ...").
///
/// When Brivanta releases its pipeline, the reading end of the FIFO closes and pensim ends
/// (exit status 3); with comeBack the camera then starts a new pensim on the same FIFO, as a
/// camera that is plugged in again, and it keeps reading the commands not yet taken.
class PenCamera {
public:
    /// Creates the FIFO (in the sandbox's root) and starts the first writer, fps frames a
    /// second.
    PenCamera(const Sandbox& sandbox, bool comeBack, int fps = 30);
    ~PenCamera(); // stops the writer
    PenCamera(const PenCamera&) = delete;
    PenCamera& operator=(const PenCamera&) = delete;

    const std::filesystem::path& Fifo() const { return fifo_; }

    /// Sends one script line to the pen (a newline is added).
    void Send(const std::string& line);

    /// The writer stops delivering (SIGSTOP) and goes on (SIGCONT) where it stopped.
    void Pause();
    void Resume();

    /// Ends the writer for good (no come-back), then Start() begins a new one.
    void Stop();
    void Start();

    /// How many writers were started so far.
    int Starts() const { return starts_.load(); }

    /// pensim's standard error, all writers.
    std::string Log() const;

private:
    void Supervise();

    std::filesystem::path pensim_;
    std::filesystem::path fifo_;
    std::filesystem::path logPath_;
    std::string screen_; // pensim's --screen, the display's size
    int commandRead_ = -1;
    int commandWrite_ = -1;
    bool comeBack_ = false;
    int fps_ = 30;

    std::mutex mutex_;
    int pid_ = -1; // the writer that runs now, under mutex_
    std::atomic<bool> stopping_{false};
    std::atomic<int> starts_{0};
    std::thread supervisor_;
};

/// One button event a ClickRecorder window received, root coordinates.
struct ButtonEvent {
    bool press = false;
    int button = 0;
    int x = 0;
    int y = 0;
};

/// A window at a fixed place that records the buttons it receives (the ClickRecorder
/// program); it is not managed by the window manager.
class ClickRecorder {
public:
    ClickRecorder(const Sandbox& sandbox, int x, int y, int width, int height);
    ~ClickRecorder(); // SIGTERM, then waits
    ClickRecorder(const ClickRecorder&) = delete;
    ClickRecorder& operator=(const ClickRecorder&) = delete;

    /// The window is mapped; false at the limit.
    bool WaitReady(std::chrono::milliseconds limit);

    /// Every button event so far, in order.
    std::vector<ButtonEvent> Events() const;

    /// Waits until at least count events of that kind arrived; false at the limit.
    bool WaitForEvents(bool press, int button, int count, std::chrono::milliseconds limit) const;

    /// The received events as text, one a line, for failure messages.
    std::string Transcript() const;

    int CenterX() const { return x_ + width_ / 2; }
    int CenterY() const { return y_ + height_ / 2; }

private:
    std::filesystem::path outPath_;
    int pid_ = -1;
    int x_, y_, width_, height_;
};

/// Standard output of a shell command line (standard error goes where the line says).
std::string CommandOutput(const std::string& command);

/// The window's _NET_WM_STATE as the window manager keeps it: the atoms' names, in order.
std::vector<std::string> WindowStates(const std::string& window);

/// "X Y", a screen point as pensim's and xdotool's commands take it.
std::string At(int x, int y);

/// A pixel's colour: red, green, blue.
using Rgb = std::array<unsigned char, 3>;

/// The colour as "rrggbb".
std::string Text(const Rgb& c);

/// A window's pixels as X has them, rows top first, 3 bytes a pixel (red, green, blue).
struct WindowImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    /// The pixel at (x, y); inside the image only.
    Rgb At(int x, int y) const;
};

/// Captures the window with that id (ImageMagick's import); empty when it cannot.
WindowImage CaptureWindow(const std::string& windowId);

/// A place on the screen: a window's client area, or a part of an image.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    /// "WxH+X+Y", for failure messages.
    std::string Text() const;
};

/// The client area of the window with that id on the screen: xwininfo's absolute upper-left
/// corner and its size, without the window manager's frame; all 0 when there is no such
/// window.
Area WindowArea(const std::string& windowId);

/// The client area of the visible "Draw Toolbar"; all 0 while none shows.
Area ToolbarArea();

/// How many pixels of the area (the part inside the image) are of the colour want.
int CountColour(const WindowImage& image, const Area& area, const Rgb& want);

/// The colour want within r pixels (on either axis) of (x, y).
bool Near(const WindowImage& image, int x, int y, int r, const Rgb& want);

/// Presses the toolbar's mode button id (1086 mouse, 1087 pen, 1088 eraser) with the real
/// pointer, where the toolbar logged that it sits in its window (in the toolkit's units:
/// times scale in X pixels), then parks the pointer at park, so that no hover highlight
/// changes what a test compares. Fails the test (a fatal failure) when the log or the window
/// says nothing.
void PressToolbarButton(const AppProcess& app, int id, PointerPos park, int scale = 1);

/// Counts events of one kind.
int CountEvents(const std::vector<ButtonEvent>& events, bool press, int button);

/// Points the sandbox's "Setting.ini" at a camera that reads raw frames from fifo and leaves
/// its calibration as it is (the shipped file has none: every point 0). False when the write
/// fails.
[[nodiscard]] bool ConfigureUncalibratedPenCamera(const Sandbox& sandbox,
                                                  const std::filesystem::path& fifo);

/// The whole default screen as X has it (the root window's pixels, without the pointer);
/// empty when it cannot.
WindowImage CaptureScreen();

/// A pensim camera with extra options (for instance "--rotate180") writing 640 x 480 BGR
/// frames, 30 a second, into a FIFO in the sandbox's root; the pen is driven like
/// PenCamera's. A single writer: when the reader goes away it ends for good.
class PenCameraWith {
public:
    PenCameraWith(const Sandbox& sandbox, std::vector<std::string> options);
    ~PenCameraWith(); // SIGTERM, then waits
    PenCameraWith(const PenCameraWith&) = delete;
    PenCameraWith& operator=(const PenCameraWith&) = delete;

    const std::filesystem::path& Fifo() const { return fifo_; }
    /// Sends one script line to the pen (a newline is added).
    void Send(const std::string& line);
    /// pensim's standard error.
    std::string Log() const;

private:
    std::filesystem::path fifo_;
    std::filesystem::path logPath_;
    int commandWrite_ = -1;
    int pid_ = -1;
};

} // namespace brivanta::testing
