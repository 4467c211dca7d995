// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brivanta {

/// Where the camera pictures come from.
struct CameraSourceChoice {
    enum class Kind {
        Device,     ///< `Value` is a V4L2 device node, "/dev/video0"
        Description ///< `Value` is a GStreamer description of a source ("videotestsrc is-live=1")
    };
    Kind kind = Kind::Device;
    std::string Value;
    /// The GStreamer caps of the mode to ask the source for, right behind it
    /// ("image/jpeg,width=640,height=480,framerate=60/1"; JPEG is decoded in the pipeline);
    /// empty: the source's own choice.
    std::string SourceCaps{};
};

namespace detail {
// Set once before main() from the environment, or by a test; polled once per frame by the
// streaming thread and by the mouse worker. It guards no data, so relaxed.
inline std::atomic<bool> latencyTrace{[] {
    const char* value = std::getenv("BRIVANTA_TRACE_LATENCY");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}()};
} // namespace detail

/// Frame latency tracing: on when BRIVANTA_TRACE_LATENCY is set to anything but "" or "0" at
/// start-up. While it is on, the frame sink stamps every frame with its ArrivalTime and the
/// mouse handler logs how long frames take from there to its injector calls.
[[nodiscard]] inline bool LatencyTraceOn() noexcept {
    return detail::latencyTrace.load(std::memory_order_relaxed);
}
/// Switches frame latency tracing (for tests; the program keeps what the environment said).
inline void SetLatencyTrace(bool on) noexcept {
    detail::latencyTrace.store(on, std::memory_order_relaxed);
}

/// The pixel layouts in which the capture runtime hands frames over.
enum class FramePixels {
    BGR,  ///< 24-bit blue, green, red: rows of 3 * Width bytes
    YUY2, ///< packed YUV 4:2:2 (Y0 U Y1 V): rows of 2 * Width bytes
    I420  ///< planar YUV 4:2:0: Y rows in Data, half-size U and V planes in Chroma
};

/// The colour matrix and range of a YUV frame ("Full": 0..255, as JPEG; otherwise 16..235).
enum class YuvMatrix { Bt601, Bt601Full, Bt709, Bt709Full };

/// One frame as the capture runtime hands it over: Height rows in the pixel layout and the row
/// order below, with their row stride (by default 24-bit BGR, bottom row first and packed, the
/// layout the frame ring keeps). The bytes are valid only during the callback; the receiver
/// packs them into its own layout in one pass, converting YUV frames to BGR on the way.
struct CameraFrame {
    double SampleTime = 0.0; ///< the runtime's time stamp of the frame, seconds
    const std::uint8_t* Data = nullptr; ///< the first row in memory
    std::int32_t Length = 0;            ///< bytes of the frame once packed (3 * Width * Height)
    std::int32_t Width = 0;  ///< pixels
    std::int32_t Height = 0; ///< pixels
    /// When the frame sink received the frame, while LatencyTraceOn(); the clock's epoch
    /// (a default time point) when tracing is off.
    std::chrono::steady_clock::time_point ArrivalTime{};
    /// Bytes from the start of one row in memory to the next; 0: packed (3 * Width for BGR,
    /// 2 * Width for YUY2, Width for I420's Y plane).
    std::int32_t Stride = 0;
    /// True when the first row in memory is the picture's top row (the runtime's own order).
    bool TopRowFirst = false;
    FramePixels Pixels = FramePixels::BGR;
    /// I420 only: the U and V planes (first row in memory, same row order as Data) and their
    /// row strides, (Height + 1) / 2 rows of (Width + 1) / 2 bytes at least.
    const std::uint8_t* Chroma[2] = {nullptr, nullptr};
    std::int32_t ChromaStride[2] = {0, 0};
    /// YUY2 and I420: how the YUV values map to BGR.
    YuvMatrix Matrix = YuvMatrix::Bt601;
};

/// Called once per frame on the runtime's streaming thread. It may block (the frame ring does
/// when both slots are full); that holds the capture back and nothing else.
using FrameCallback = std::function<void(const CameraFrame&)>;

/// The step of building or running at which a source failed.
enum class CameraStep {
    Pipeline, ///< the pipeline object could not be made
    Source,  ///< the camera element could not be made or added; for a description: it did not parse
    Grabber, ///< the conversion chain or the frame sink could not be made or added
    Link,    ///< the elements could not be linked, or no frame format could be agreed on
    Preview, ///< the preview sink could not be made or attached to the window
    Run,     ///< the pipeline did not start, or reported an error while starting
    Format   ///< no frame format arrived within the start limit
};

/// A failure as a value: the step and the runtime's own words (for the log).
struct CameraError {
    CameraStep Step = CameraStep::Run;
    std::string Message;
};

/// Where a start begun with CameraSource::BeginRun() stands.
struct RunProgress {
    bool Pending = false;             ///< still settling, within its limit
    std::optional<CameraError> Error; ///< once settled: the failure; none: the frame format is known
};

/// The negotiated frame size, pixels.
struct FrameSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

/// A native window to draw the preview into: an X window id; 0 means no preview window (the
/// preview branch then ends in a sink that draws nothing).
using NativeWindowId = std::uint64_t;

/// One camera pipeline of the capture runtime: the source, conversion to 640 x 480 BGR
/// bottom row first, a frame sink that calls the FrameCallback, and a preview.
///
/// Every call returns within its time limit, also when the camera hangs or the streaming
/// thread is blocked inside the FrameCallback: what cannot finish in time goes on in the
/// background and frees itself when it ends.
class CameraSource {
public:
    virtual ~CameraSource() = default;

    /// Makes and links the elements; nothing runs yet. One call per object. The preview starts
    /// inactive.
    [[nodiscard]] virtual std::optional<CameraError>
    Build(const CameraSourceChoice& choice, NativeWindowId previewWindow, FrameCallback onFrame) = 0;

    /// Whether the preview converts and draws frames. While inactive, frames are dropped where
    /// the preview branch begins, so a preview nobody sees costs nothing. Any time after a
    /// successful Build(), before or during Run(); main thread.
    virtual void SetPreviewActive(bool active) = 0;

    /// Starts the pipeline and waits at most `limit` until the frame format is known. An
    /// error reported by the runtime in that time fails the start.
    [[nodiscard]] virtual std::optional<CameraError> Run(std::chrono::milliseconds limit) = 0;

    /// Starts the pipeline without waiting (main thread); PollRun() follows the start. An
    /// error here means it did not begin at all.
    [[nodiscard]] virtual std::optional<CameraError> BeginRun() = 0;

    /// How the start begun by BeginRun() stands, without waiting: pending until the frame
    /// format is known, the runtime reported an error, or `limit` has passed since
    /// BeginRun(); then the same outcome as Run(limit) would have had.
    [[nodiscard]] virtual RunProgress PollRun(std::chrono::milliseconds limit) = 0;

    /// The frame size agreed on by the frame sink; empty before a successful Run().
    [[nodiscard]] virtual std::optional<FrameSize> NegotiatedSize() const = 0;

    /// The first runtime error since the last call (bus errors after the start land here),
    /// without waiting; empty when there was none.
    [[nodiscard]] virtual std::optional<CameraError> TakeBusError() = 0;

    /// Stops the pipeline and frees it, waiting at most `limit`. No frame callback starts
    /// after this call begins. False when the stop did not finish in time; it then finishes
    /// in the background (a streaming thread blocked in the callback holds it back).
    /// Further calls do nothing and return true. A zero limit only begins the stop (nothing
    /// is logged for it); Stopped() says when it has finished.
    virtual bool Release(std::chrono::milliseconds limit) = 0;

    /// True when nothing of this pipeline runs any more: never started, or released and its
    /// stop has finished (also one that finished in the background).
    [[nodiscard]] virtual bool Stopped() const = 0;

    /// True while the streaming thread is inside the FrameCallback (blocked there by a full
    /// ring, say): a stop that has not finished then waits only for that frame, not for its
    /// source, and the source reads nothing more.
    [[nodiscard]] virtual bool InFrameCallback() const = 0;
};

/// Makes a new, empty pipeline object; empty when the capture runtime is not available.
using CameraSourceFactory = std::function<std::unique_ptr<CameraSource>()>;

} // namespace brivanta
