// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CameraSource.h"

#include <atomic>
#include <memory>

namespace brivanta {

/// The camera pipeline on GStreamer:
///
///   source ! videoconvert ! videoscale ! video/x-raw,format={BGR,YUY2,I420},width=640,height=480
///          ! tee
///   tee. ! queue (1 buffer) ! appsink "Grabber" (1 buffer, no drop: a slow callback holds
///                                                 the camera back instead of piling frames)
///   tee. ! valve ! queue (leaky) ! videoconvert ! ximagesink into the window, or fakesink
///
/// The source is `v4l2src device=NODE` or a bin parsed from the description. A source with a
/// chosen mode gets `! capsfilter caps=MODE` behind it, and `! jpegdec` after that for MJPEG,
/// before the conversion; a source without a chosen mode that gives only JPEG (a description
/// ending in image/jpeg) gets the `! jpegdec` alone. The conversion passes BGR, YUY2 (most
/// raw cameras) and I420 (the JPEG decoder's output) through unchanged. The frame sink
/// hands each frame over as GStreamer mapped it (top row first, with its stride): the receiver
/// turns it bottom row first while it copies the rows into its own buffer, converting YUV to
/// BGR on the way, one pass per frame
/// (no videoflip element: on packed BGR it costs about ten times a copy of the rows). The valve
/// drops the preview's frames until SetPreviewActive(true). Bus messages are handled synchronously
/// and dropped (nothing piles up on a bus that nobody pops); the first error is kept as a value.
class CameraSourceGst final : public CameraSource {
public:
    /// Initialises GStreamer once; empty when it cannot be initialised (the reason is logged).
    static std::unique_ptr<CameraSource> Create();

    /// A factory for the capture graph: each call gives a new Create().
    static CameraSourceFactory Factory();

    ~CameraSourceGst() override;

    std::optional<CameraError> Build(const CameraSourceChoice& choice, NativeWindowId previewWindow,
                                     FrameCallback onFrame) override;
    void SetPreviewActive(bool active) override;
    std::optional<CameraError> Run(std::chrono::milliseconds limit) override;
    std::optional<CameraError> BeginRun() override;
    RunProgress PollRun(std::chrono::milliseconds limit) override;
    std::optional<FrameSize> NegotiatedSize() const override;
    std::optional<CameraError> TakeBusError() override;
    bool Release(std::chrono::milliseconds limit) override;
    bool Stopped() const override;
    bool InFrameCallback() const override;

    /// Frames that reached the preview sink so far (for tests: a closed valve keeps it still).
    [[nodiscard]] std::uint64_t PreviewFrames() const noexcept;

    struct Session; // shared with the streaming and state-change threads

private:
    CameraSourceGst();

    std::shared_ptr<Session> session_;
    // Set once the pipeline has gone to NULL after Release(), also in the background.
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(true);
    // Frame callbacks running now; shared with the session, which a release hands away.
    std::shared_ptr<std::atomic<int>> inCallback_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace brivanta
