// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/FrameRing.h"
#include "capture/FrameTap.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace brivanta {

/// The capture graph's frame callback and the workers' door to the FrameRing.
///
/// The capture runtime calls BufferCB() on its streaming thread once per frame; the mode
/// workers take frames with AcquireFrame()/ReleaseFrame() and read them in place through
/// the FrameView, whose size is the frame size the capture graph set.
class CGrabberCallback {
public:
    /// A callback on `ring` (tests build their own; the program uses Instance()).
    explicit CGrabberCallback(FrameRing& ring) noexcept : ring_(ring) {}
    CGrabberCallback(const CGrabberCallback&) = delete;
    CGrabberCallback& operator=(const CGrabberCallback&) = delete;

    /// The process-wide callback on FrameRing::Instance(); built before main(), never
    /// destroyed, like the ring.
    static CGrabberCallback& Instance() noexcept;

    [[nodiscard]] FrameRing& Ring() noexcept { return ring_; }

    /// The look at the frames beside the ring (the camera dialog's picture and levels); every
    /// frame passes it before the ring takes it.
    [[nodiscard]] FrameTap& Tap() noexcept { return tap_; }

    /// Frame width and height in pixels, from the connected media type. Set by the capture
    /// graph before it runs.
    void SetFrameSize(std::int32_t width, std::int32_t height) noexcept;
    [[nodiscard]] std::int32_t W() const noexcept { return width_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::int32_t H() const noexcept {
        return height_.load(std::memory_order_relaxed);
    }

    /// One frame from the capture runtime: `length` bytes of 24-bit BGR, bottom row first,
    /// `sampleTime` in seconds. Sets FrameSeen, then stores the frame in the ring (blocking
    /// while both slots are full) or drops it. Returns frame_status::Ok, or NullBuffer for a
    /// null `buffer`. `arrival`: when the frame sink received the frame, for latency tracing
    /// (the epoch when untraced); it goes with the frame through the ring.
    std::int32_t BufferCB(double sampleTime, const std::uint8_t* buffer, std::int32_t length,
                          std::chrono::steady_clock::time_point arrival = {});

    /// The same for a frame in the capture runtime's own row order and stride: it is turned
    /// and packed straight into the ring's slot (FrameRing::StoreFrame(const CameraFrame&)).
    std::int32_t BufferCB(const CameraFrame& frame);

    /// For a worker: waits without time limit for the oldest filled slot and yields a view of
    /// it, W x H as set by SetFrameSize(). Empty when the wait fails, and when the slot is
    /// smaller than W x H x 3 (that slot is given back at once); the caller then returns
    /// without work and without releasing.
    [[nodiscard]] std::optional<FrameView> AcquireFrame();

    /// Gives back the slot of the last successful AcquireFrame().
    void ReleaseFrame() { ring_.ReleaseFrame(); }

    /// The arrival time that came with the frame of the last successful AcquireFrame() (the
    /// epoch when it was not traced). The acquiring worker's thread only.
    [[nodiscard]] std::chrono::steady_clock::time_point AcquiredArrivalTime() const noexcept {
        return acquiredArrival_;
    }
    /// The same frame's FrameSlot::publishTime: when it was in the ring for the worker.
    [[nodiscard]] std::chrono::steady_clock::time_point AcquiredPublishTime() const noexcept {
        return acquiredPublish_;
    }

    /// The environment check's frame test: acquires a frame, counts it as examined, looks for a
    /// pixel whose green byte is at least `threshold` (top picture row first, each row left to
    /// right, stopping at the first) and releases the frame. False when no frame was acquired.
    [[nodiscard]] bool FrameHasLight(std::uint8_t threshold);

    /// Counts one FrameHasLight() result for the environment check: a frame with light adds 1
    /// to FramesWithLight() once more than five frames were examined.
    void CountEnvCheckResult(bool light) noexcept;

    /// Sets both environment-check counters to 0 (when the check's dialog opens).
    void ResetEnvCheckCounters() noexcept;
    [[nodiscard]] std::uint16_t FramesExamined() const noexcept {
        return framesExamined_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] std::uint16_t FramesWithLight() const noexcept {
        return framesWithLight_.load(std::memory_order_relaxed);
    }

    /// FrameSeen: set by every BufferCB() call, stored or not.
    [[nodiscard]] bool FrameSeen() const noexcept {
        return frameSeen_.load(std::memory_order_relaxed);
    }
    /// Clears FrameSeen (the camera watchdog, once a second).
    void ClearFrameSeen() noexcept { frameSeen_.store(false, std::memory_order_relaxed); }

    /// Slots refused by AcquireFrame() because they were smaller than W x H x 3.
    [[nodiscard]] std::uint32_t ShortSlotRefusals() const noexcept {
        return shortSlotRefusals_.load(std::memory_order_relaxed);
    }

private:
    FrameRing& ring_;
    FrameTap tap_;
    // Written by the capture graph on the main thread before the graph runs; read by the
    // workers. They order nothing else, so relaxed.
    std::atomic<std::int32_t> width_{0};
    std::atomic<std::int32_t> height_{0};
    // FrameSeen: written (set) by the streaming thread, polled and cleared by the camera
    // watchdog on the main thread; a late read costs one watchdog tick at most. Relaxed.
    std::atomic<bool> frameSeen_{false};
    // Environment-check counters (unsigned 16-bit, they wrap): incremented by the mouse
    // worker, reset and read by the check's dialog on the main thread. Relaxed.
    std::atomic<std::uint16_t> framesExamined_{0};
    std::atomic<std::uint16_t> framesWithLight_{0};
    std::atomic<std::uint32_t> shortSlotRefusals_{0};
    // Copied from the slot while it is held, so that it stays readable after the release.
    // Only the one worker that acquires frames touches it.
    std::chrono::steady_clock::time_point acquiredArrival_{};
    std::chrono::steady_clock::time_point acquiredPublish_{};
};

} // namespace brivanta
