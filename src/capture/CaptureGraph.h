// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/CameraControlKeeper.h"
#include "capture/CameraModeChoice.h"
#include "platform/CameraControls.h"
#include "platform/CameraModes.h"
#include "platform/CameraSource.h"
#include "platform/VideoDevices.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brivanta {

class CGrabberCallback;
class MessageBoxes;
class TextCatalog;
struct SettingsStore;

/// Status codes of a capture-graph build; 0 means the graph runs.
namespace capture_status {
inline constexpr std::int32_t Ok = 0;
inline constexpr std::int32_t NoDevices = 1; ///< no video input device at all
inline constexpr std::int32_t Fail = static_cast<std::int32_t>(0x80004005u); ///< E_FAIL
/// E_PENDING: a build begun without waiting goes on (CaptureGraph::PollCaptureGraph).
inline constexpr std::int32_t Pending = static_cast<std::int32_t>(0x8000000Au);
} // namespace capture_status

/// The failure texts of a build, shown with the caption "Error!" when errors are shown.
namespace capture_text {
inline constexpr const char* Caption = "Error!";
inline constexpr const char* NoGraph = "Could not create filter graph";
inline constexpr const char* NoCaptureDevice = "Could not put capture device in graph";
inline constexpr const char* NoGrabber = "Could not put sample grabber in graph";
inline constexpr const char* NoBuild = "Can't build the graph";
inline constexpr const char* NoMediaType = "Could not read the connected media type";
inline constexpr const char* NoVideoWindow = "Could not get video window interface";
inline constexpr const char* NoRun = "Could not run graph";
inline constexpr const char* NoDevicesLine = "There are no VideoInputDevice devices available\n";
} // namespace capture_text

/// How a CaptureGraph reaches the capture runtime; the defaults are the program's.
struct CaptureGraphOptions {
    /// Makes the pipelines; empty: every build fails with "Could not create filter graph".
    CameraSourceFactory Sources;
    /// Lists the cameras; empty: the V4L2 capture nodes of this machine.
    std::function<std::vector<VideoInputDevice>()> Lister;
    /// Receives the frames and the frame size; null: CGrabberCallback::Instance().
    CGrabberCallback* Grabber = nullptr;
    /// The window that shows the preview (the main dialog's area 1075); 0: no preview.
    NativeWindowId PreviewWindow = 0;
    /// How long a start may take until the frame format is known: generous, because a busy
    /// machine can take seconds to open a camera, and a start that gives up shows an error.
    std::chrono::milliseconds StartLimit{5000};
    /// How long the main thread waits for the previous pipeline to stop.
    std::chrono::milliseconds ReleaseLimit{2000};
    /// The clock of a build that does not wait (its release limit); empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> Clock{};
    /// Lists the modes of the chosen camera's node; empty: V4L2's enumeration of the node.
    std::function<std::vector<CameraMode>(const std::string& node)> Modes{};
    /// Opens the chosen camera's controls (null when it has none); empty: its V4L2 controls.
    std::function<std::unique_ptr<CameraControls>(const VideoInputDevice&)> Controls{};
    /// Opens the controls that a "Camera Pipeline" source's camera offers on the "Camera
    /// Control Socket" (null when nothing answers); empty: the socket's own protocol.
    std::function<std::unique_ptr<CameraControls>(const std::string& socket)> SocketControls{};
};

/// The camera pipeline of the main dialog: chooses the configured camera (or the "Camera
/// Pipeline" setting's source), runs it and hands every frame to the grabber callback.
///
/// Runs on the main thread. No call waits longer than StartLimit + ReleaseLimit, and
/// BeginCaptureGraph() and PollCaptureGraph() do not wait at all; a pipeline that fails after
/// the start (an unplugged camera, a source that stops) just stops delivering, which the camera
/// watchdog sees through FrameSeen.
class CaptureGraph {
public:
    using DeviceLister = std::function<std::vector<VideoInputDevice>()>;

    /// Without a capture runtime: builds choose the camera and then fail. For the camera
    /// choice alone.
    CaptureGraph(const SettingsStore& settings, const TextCatalog& catalog, MessageBoxes& boxes,
                 DeviceLister lister = {});
    CaptureGraph(const SettingsStore& settings, const TextCatalog& catalog, MessageBoxes& boxes,
                 CaptureGraphOptions options);
    ~CaptureGraph();
    CaptureGraph(const CaptureGraph&) = delete;
    CaptureGraph& operator=(const CaptureGraph&) = delete;

    /// Releases the previous pipeline, then builds and runs a new one; with showErrors every
    /// failure is also a message box with the caption "Error!". Returns a capture_status
    /// code; on success W() and H() hold the negotiated frame size, which the grabber
    /// callback has too. A failed build leaves nothing running.
    std::int32_t BuildCaptureGraph(bool showErrors);

    /// The same build without waiting, for the user-interface thread's retries: the previous
    /// pipeline's stop and the new one's start go on in the background. Returns
    /// capture_status::Pending while the previous pipeline is still stopping (at most
    /// ReleaseLimit, then the same rule as BuildCaptureGraph's) or the new one starts (at most
    /// StartLimit from its begin); PollCaptureGraph() then carries the build on. Otherwise
    /// the status, with the same steps, texts and log lines as BuildCaptureGraph. A pending
    /// build that a new build of either kind overtakes is released and never runs.
    std::int32_t BeginCaptureGraph(bool showErrors);

    /// Carries a pending build on without waiting: Pending until it has settled, then its
    /// status (once). Without a pending build: Ok while a graph runs, Fail otherwise.
    std::int32_t PollCaptureGraph();

    /// Drops a pending build (at shutdown): its pipeline is released without waiting and
    /// stops in the background. Nothing happens without one.
    void CancelPendingBuild();

    /// True between a BeginCaptureGraph() that returned Pending and the end of that build.
    [[nodiscard]] bool BuildPending() const noexcept { return pending_.has_value(); }

    /// The window that later builds draw the preview into; 0 for none.
    void SetPreviewWindow(NativeWindowId window) noexcept { options_.PreviewWindow = window; }

    /// Whether the preview draws: true while its window is shown. Off at first; the choice
    /// holds for the running pipeline and every later build. While off, the preview costs
    /// nothing (its frames are dropped before any conversion).
    void SetPreviewActive(bool active);
    [[nodiscard]] bool PreviewActive() const noexcept { return previewActive_; }

    /// The chosen camera's device, if the last build found one (never with "Camera Pipeline").
    const std::optional<VideoInputDevice>& CaptureDevice() const noexcept { return device_; }

    /// Frame width and height in pixels of the running graph; 0 when none runs.
    std::int32_t W() const noexcept { return width_; }
    std::int32_t H() const noexcept { return height_; }

    /// True while a pipeline from an earlier build exists.
    bool GraphBuilt() const noexcept { return graphBuilt_; }

    /// The first runtime error of the running pipeline since the last call, as text (it is
    /// also logged when it happens); empty when there was none.
    std::optional<std::string> TakeBusError();

    /// The mode the last build asked the camera for; empty when it asked for none (a "Camera
    /// Pipeline" source, a camera that lists no readable mode).
    [[nodiscard]] const std::optional<CameraModeChoice>& ModeChoice() const noexcept { return mode_; }

    /// The controls of the camera the last successful build runs; null when there are none
    /// (no camera, a "Camera Pipeline" source, a node that would not open). Every successful
    /// build opens them anew and sets the "Camera …" settings' values on them.
    [[nodiscard]] CameraControls* Controls() const noexcept { return controls_.get(); }

    /// Remembers the camera's own values before the program changes them; changes made
    /// through it are given back by RestoreCameraControls().
    CameraControlKeeper& ControlKeeper() noexcept { return keeper_; }

    /// Gives the camera back the control values it had before the program changed them (at
    /// exit; the destructor does it too). Nothing happens without controls.
    void RestoreCameraControls();

private:
    // What a build begun without waiting has done so far.
    struct PendingBuild {
        bool showErrors = false;
        bool started = false; // its source is built and starting
        bool fromDescription = false;
        std::string value{}; // the camera node or the description, for the log
    };
    // Where the pipeline released last stands, for the next start.
    enum class Previous { Gone, Stopping, Blocking };

    std::int32_t Fail(bool showErrors, const std::string& text, const std::string& detail = {});
    std::int32_t FailStep(bool showErrors, const CameraError& error, bool fromDescription);
    std::int32_t MakeSource(bool showErrors, CameraSourceChoice& choice, bool& fromDescription);
    std::int32_t Finish(bool showErrors, const std::string& value);
    Previous PreviousPipeline(bool mayWait);
    void ChooseMode(CameraSourceChoice& choice);
    bool ModeRefused(const CameraError& error, bool fromDescription);
    void ApplyCameraControls();
    void ReleaseGraph();
    std::chrono::steady_clock::time_point Now() const;

    const SettingsStore& settings_;
    const TextCatalog& catalog_;
    MessageBoxes& boxes_;
    CaptureGraphOptions options_;
    std::unique_ptr<CameraSource> source_;
    // A pipeline whose stop did not finish in time: no new one starts until it has (two
    // readers of one FIFO would share its bytes between them).
    std::unique_ptr<CameraSource> stopping_;
    bool stoppingTold_ = false; // "still stopping" is in the log
    std::chrono::steady_clock::time_point stoppingSince_; // its release began
    // How long the running call may wait for a release: ReleaseLimit, or 0 when it must not.
    std::chrono::milliseconds releaseWait_{0};
    std::optional<PendingBuild> pending_;
    bool graphBuilt_ = false;
    bool previewActive_ = false;
    std::optional<VideoInputDevice> device_;
    std::optional<CameraModeChoice> mode_;
    std::string modeTold_; // the last mode reason logged: a reconnect to the same mode is quiet
    // The camera (device path) whose chosen mode failed its start: its next start takes the
    // camera's own mode. Cleared when that start fails too (the mode was not the reason).
    std::string modeRefusedBy_;
    std::unique_ptr<CameraControls> controls_;
    CameraControlKeeper keeper_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

} // namespace brivanta
