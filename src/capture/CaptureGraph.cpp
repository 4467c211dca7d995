// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureGraph.h"

#include "capture/CGrabberCallback.h"
#include "capture/CameraChoice.h"
#include "platform/Log.h"
#include "platform/MessageBoxes.h"
#include "platform/v4l2/CameraControlsSocket.h"
#include "platform/v4l2/CameraControlsV4l2.h"
#include "platform/v4l2/V4l2Queries.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"

#include <cstdio>
#include <mutex>

namespace brivanta {

namespace {

// One producer at a time may be inside the ring. Normally only the running pipeline's
// streaming thread delivers; but a pipeline released while its thread was blocked in the
// ring (both slots full) still has that thread inside when the next pipeline starts, and
// the ring's write side is not made for two. The newer thread waits here for the older one.
std::mutex producerGate;

FrameCallback DeliverTo(CGrabberCallback& grabber) {
    return [&grabber](const CameraFrame& frame) {
        std::lock_guard gate(producerGate);
        // The frame size is known here before the first frame goes into the ring, so a
        // worker never reads a frame with the size of an earlier camera.
        if (frame.Width != grabber.W() || frame.Height != grabber.H())
            grabber.SetFrameSize(frame.Width, frame.Height);
        grabber.BufferCB(frame);
    };
}

const char* StepText(CameraStep step) {
    switch (step) {
    case CameraStep::Pipeline:
        return capture_text::NoGraph;
    case CameraStep::Source:
        return capture_text::NoCaptureDevice;
    case CameraStep::Grabber:
        return capture_text::NoGrabber;
    case CameraStep::Link:
        return capture_text::NoBuild;
    case CameraStep::Preview:
        return capture_text::NoVideoWindow;
    case CameraStep::Run:
        return capture_text::NoRun;
    case CameraStep::Format:
        return capture_text::NoMediaType;
    }
    return capture_text::NoRun;
}

} // namespace

CaptureGraph::CaptureGraph(const SettingsStore& settings, const TextCatalog& catalog,
                           MessageBoxes& boxes, DeviceLister lister)
    : CaptureGraph(settings, catalog, boxes, CaptureGraphOptions{{}, std::move(lister)}) {}

CaptureGraph::CaptureGraph(const SettingsStore& settings, const TextCatalog& catalog,
                           MessageBoxes& boxes, CaptureGraphOptions options)
    : settings_(settings), catalog_(catalog), boxes_(boxes), options_(std::move(options)) {
    if (!options_.Lister)
        options_.Lister = [] { return EnumerateVideoInputDevices(); };
    if (options_.Grabber == nullptr)
        options_.Grabber = &CGrabberCallback::Instance();
    if (!options_.Modes)
        options_.Modes = [](const std::string& node) {
            return EnumerateCameraModes(OpenV4l2Node(node));
        };
    if (!options_.Controls)
        options_.Controls = [](const VideoInputDevice& device) {
            return CameraControlsV4l2::Open(device.Node);
        };
    if (!options_.SocketControls)
        options_.SocketControls = [](const std::string& socket) {
            return CameraControlsSocket::Connect(socket);
        };
}

CaptureGraph::~CaptureGraph() {
    RestoreCameraControls();
    pending_.reset();
    releaseWait_ = options_.ReleaseLimit;
    ReleaseGraph();
}

std::chrono::steady_clock::time_point CaptureGraph::Now() const {
    return options_.Clock ? options_.Clock() : std::chrono::steady_clock::now();
}

std::int32_t CaptureGraph::Fail(bool showErrors, const std::string& text,
                                const std::string& detail) {
    Log(logcat::Capture, "capture graph: " + text + (detail.empty() ? "" : ": " + detail));
    if (showErrors)
        boxes_.Show(text, capture_text::Caption, MessageButtons::Ok);
    ReleaseGraph();
    return capture_status::Fail;
}

std::int32_t CaptureGraph::FailStep(bool showErrors, const CameraError& error,
                                    bool fromDescription) {
    // A "Camera Pipeline" that does not parse is a camera that is not there.
    if (fromDescription && error.Step == CameraStep::Source) {
        Log(logcat::Capture, "capture graph: " + error.Message);
        const std::string text = catalog_.CatalogText("String Table", "Msg_Camera_NoFind", 400);
        if (showErrors)
            boxes_.Show(text, capture_text::Caption, MessageButtons::Ok);
        ReleaseGraph();
        return capture_status::Fail;
    }
    return Fail(showErrors, StepText(error.Step), error.Message);
}

void CaptureGraph::ReleaseGraph() {
    // A pipeline whose stop does not finish in time is stuck: in handing a frame to a full
    // ring, which frees itself, or in its source (opening a FIFO without writer, a read from
    // a stream whose writer stopped in the middle of a frame, a hung driver, a network source
    // that does not answer), which it still holds and whose next bytes it takes when they
    // come: the next build waits for that one. A release that may not wait leaves either
    // kind to the next build, which gives it the same ReleaseLimit without waiting.
    if (source_ && !source_->Release(releaseWait_)) {
        const bool waited = releaseWait_.count() > 0;
        if (waited)
            Log(logcat::Capture, "capture graph: the previous pipeline is still stopping");
        if (!waited || !source_->InFrameCallback()) {
            stopping_ = std::move(source_);
            stoppingTold_ = waited;
            stoppingSince_ = waited ? Now() - options_.ReleaseLimit : Now();
        }
    }
    source_.reset();
    graphBuilt_ = false;
    width_ = 0;
    height_ = 0;
}

CaptureGraph::Previous CaptureGraph::PreviousPipeline(bool mayWait) {
    if (!stopping_)
        return Previous::Gone;
    if (stopping_->Stopped()) {
        stopping_.reset();
        return Previous::Gone;
    }
    if (mayWait && Now() - stoppingSince_ < options_.ReleaseLimit)
        return Previous::Stopping;
    if (!stoppingTold_) {
        Log(logcat::Capture, "capture graph: the previous pipeline is still stopping");
        stoppingTold_ = true;
    }
    if (stopping_->InFrameCallback()) {
        stopping_.reset(); // stops in the background once its frame is taken
        return Previous::Gone;
    }
    // The old pipeline still reads its source (a camera node, a FIFO): a second one would
    // compete with it, and of a stream the two would share the bytes, each reading frames
    // that begin inside one (the picture shifted sideways for good). The watchdog tries
    // again a little later.
    Log(logcat::Capture, "capture graph: waiting for the previous pipeline to stop");
    return Previous::Blocking;
}

void CaptureGraph::SetPreviewActive(bool active) {
    previewActive_ = active;
    if (source_)
        source_->SetPreviewActive(active);
}

std::optional<std::string> CaptureGraph::TakeBusError() {
    // A pending start's error is the start's own outcome.
    if (!source_ || pending_)
        return std::nullopt;
    std::optional<CameraError> e = source_->TakeBusError();
    if (!e)
        return std::nullopt;
    return e->Message;
}

std::int32_t CaptureGraph::BuildCaptureGraph(bool showErrors) {
    // A previous graph is released only when the next build starts; the release waits a
    // bounded time and leaves a stop that cannot finish yet to the background.
    pending_.reset();
    releaseWait_ = options_.ReleaseLimit;
    ReleaseGraph();
    device_.reset();
    mode_.reset();
    if (PreviousPipeline(/*mayWait=*/false) == Previous::Blocking)
        return capture_status::Fail;

    CameraSourceChoice choice;
    bool fromDescription = false;
    if (const std::int32_t status = MakeSource(showErrors, choice, fromDescription);
        status != capture_status::Ok)
        return status;
    if (std::optional<CameraError> e = source_->Run(options_.StartLimit)) {
        if (!ModeRefused(*e, fromDescription))
            return FailStep(showErrors, *e, fromDescription);
        // Once more at once, in the camera's own mode: the user at the start sees no message
        // for a mode the camera listed but would not give.
        ReleaseGraph();
        device_.reset();
        mode_.reset();
        if (PreviousPipeline(/*mayWait=*/false) == Previous::Blocking)
            return capture_status::Fail;
        choice = CameraSourceChoice{};
        if (const std::int32_t status = MakeSource(showErrors, choice, fromDescription);
            status != capture_status::Ok)
            return status;
        if (std::optional<CameraError> again = source_->Run(options_.StartLimit)) {
            (void)ModeRefused(*again, fromDescription);
            return FailStep(showErrors, *again, fromDescription);
        }
    }
    return Finish(showErrors, choice.Value);
}

bool CaptureGraph::ModeRefused(const CameraError& error, bool fromDescription) {
    if (fromDescription || !device_)
        return false;
    if (!mode_) {
        // The camera's own mode failed as well: the chosen one was not to blame.
        if (modeRefusedBy_ == device_->DevicePath)
            modeRefusedBy_.clear();
        return false;
    }
    modeRefusedBy_ = device_->DevicePath;
    Log(logcat::Capture, "camera mode: the camera did not start in " + FourCCText(mode_->Mode.Format) +
                             " " + std::to_string(mode_->Mode.Width) + " x " +
                             std::to_string(mode_->Mode.Height) + " (" + error.Message +
                             "); its own mode is taken");
    return true;
}

std::int32_t CaptureGraph::BeginCaptureGraph(bool showErrors) {
    // Also the pipeline of a pending build that this one overtakes.
    pending_.reset();
    releaseWait_ = std::chrono::milliseconds(0);
    ReleaseGraph();
    device_.reset();
    mode_.reset();
    pending_ = PendingBuild{showErrors};
    return PollCaptureGraph();
}

std::int32_t CaptureGraph::PollCaptureGraph() {
    if (!pending_)
        return source_ && width_ != 0 ? capture_status::Ok : capture_status::Fail;
    releaseWait_ = std::chrono::milliseconds(0);
    if (!pending_->started) {
        switch (PreviousPipeline(/*mayWait=*/true)) {
        case Previous::Stopping:
            return capture_status::Pending;
        case Previous::Blocking:
            pending_.reset();
            return capture_status::Fail;
        case Previous::Gone:
            break;
        }
        const bool showErrors = pending_->showErrors;
        CameraSourceChoice choice;
        bool fromDescription = false;
        if (const std::int32_t status = MakeSource(showErrors, choice, fromDescription);
            status != capture_status::Ok) {
            pending_.reset();
            return status;
        }
        if (std::optional<CameraError> e = source_->BeginRun()) {
            pending_.reset();
            return FailStep(showErrors, *e, fromDescription);
        }
        pending_->started = true;
        pending_->fromDescription = fromDescription;
        pending_->value = choice.Value;
    }
    RunProgress progress = source_->PollRun(options_.StartLimit);
    if (progress.Pending)
        return capture_status::Pending;
    const PendingBuild build = std::move(*pending_);
    pending_.reset();
    if (progress.Error) {
        // The next attempt (the watchdog's, a few seconds later) takes the camera's own mode.
        (void)ModeRefused(*progress.Error, build.fromDescription);
        return FailStep(build.showErrors, *progress.Error, build.fromDescription);
    }
    return Finish(build.showErrors, build.value);
}

void CaptureGraph::CancelPendingBuild() {
    if (!pending_)
        return;
    pending_.reset();
    releaseWait_ = std::chrono::milliseconds(0);
    ReleaseGraph();
}

void CaptureGraph::ChooseMode(CameraSourceChoice& choice) {
    choice.SourceCaps.clear();
    if (device_->DevicePath == modeRefusedBy_) {
        mode_.reset();
        return;
    }
    const std::vector<CameraMode> modes = options_.Modes(device_->Node);
    mode_ = ChooseCameraMode(modes);
    if (!mode_) {
        const std::string why = modes.empty() ? "the camera lists no modes" : "the camera lists no mode the pipeline can read";
        if (modeTold_ != why)
            Log(logcat::Capture, "camera mode: " + why + "; the camera's own mode is taken");
        modeTold_ = why;
        return;
    }
    choice.SourceCaps = SourceCapsFor(mode_->Mode);
    if (modeTold_ != mode_->Reason)
        Log(logcat::Capture, "camera mode: " + mode_->Reason);
    modeTold_ = mode_->Reason;
}

void CaptureGraph::ApplyCameraControls() {
    // A "Camera Pipeline" source has controls only where its camera offers a control socket.
    const bool bySocket = !device_ && !settings_.CameraPipeline.empty() &&
                          !settings_.CameraControlSocket.empty();
    if (!device_ && !bySocket)
        return;
    const std::string key =
        bySocket ? "socket " + settings_.CameraControlSocket : device_->DevicePath;
    // Another camera than before: the one before gets its own values back while it can.
    if (controls_ && keeper_.CameraKey() != key)
        keeper_.Restore(*controls_);
    // Opened anew at every build: a camera that was unplugged is a new node.
    controls_ = bySocket ? options_.SocketControls(settings_.CameraControlSocket)
                         : options_.Controls(*device_);
    if (controls_)
        keeper_.Apply(*controls_, key, settings_.CameraControlValues);
}

void CaptureGraph::RestoreCameraControls() {
    if (controls_)
        keeper_.Restore(*controls_);
}

std::int32_t CaptureGraph::MakeSource(bool showErrors, CameraSourceChoice& choice,
                                      bool& fromDescription) {
    // The pipeline object comes first: without a capture runtime the user hears of that, not
    // of a camera that may well be plugged in.
    source_ = options_.Sources ? options_.Sources() : nullptr;
    if (!source_)
        return Fail(showErrors, capture_text::NoGraph, "no capture runtime");
    graphBuilt_ = true;

    // The source: the "Camera Pipeline" setting's description, else the chosen camera.
    fromDescription = !settings_.CameraPipeline.empty();
    if (fromDescription) {
        choice.kind = CameraSourceChoice::Kind::Description;
        choice.Value = settings_.CameraPipeline;
    } else {
        if (!settings_.CameraEntries.empty()) {
            const std::vector<VideoInputDevice> devices = options_.Lister();
            if (devices.empty()) {
                std::fputs(capture_text::NoDevicesLine, stdout);
                std::fflush(stdout);
                // The pipeline object stays (as "graph built"); the next build releases it.
                return capture_status::NoDevices;
            }
            const CameraEntry& wanted = settings_.CameraEntries.front();
            // Every match replaces the one before: the last matching device wins.
            for (const auto& d : devices)
                if (MatchesCamera(d.DevicePath, wanted.Pid, wanted.Vid))
                    device_ = d;
        }
        if (!device_) {
            if (showErrors)
                boxes_.Show(catalog_.CatalogText("String Table", "Msg_Camera_NoFind", 400),
                            capture_text::Caption, MessageButtons::Ok);
            Log(logcat::Capture, "capture graph: no matching camera");
            ReleaseGraph();
            return capture_status::Fail;
        }
        choice.kind = CameraSourceChoice::Kind::Device;
        choice.Value = device_->Node;
        ChooseMode(choice);
    }

    if (std::optional<CameraError> e =
            source_->Build(choice, options_.PreviewWindow, DeliverTo(*options_.Grabber)))
        return FailStep(showErrors, *e, fromDescription);
    source_->SetPreviewActive(previewActive_);
    return capture_status::Ok;
}

std::int32_t CaptureGraph::Finish(bool showErrors, const std::string& value) {
    const std::optional<FrameSize> size = source_->NegotiatedSize();
    if (!size || size->Width <= 0 || size->Height <= 0)
        return Fail(showErrors, capture_text::NoMediaType, "no frame size");

    width_ = size->Width;
    height_ = size->Height;
    options_.Grabber->SetFrameSize(width_, height_);
    Log(logcat::Capture, "capture graph runs: " + value + ", " + std::to_string(width_) +
                             " x " + std::to_string(height_));
    // At every start and every reconnect: a camera that was away has its own values again.
    ApplyCameraControls();
    return capture_status::Ok;
}

} // namespace brivanta
