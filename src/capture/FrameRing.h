// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CameraSource.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace brivanta {

/// A counting semaphore with a maximum that exists only after Create() and can be shut down.
///
/// Built on a mutex and a condition variable rather than POSIX sem_t: the ring needs a
/// maximum (a release past it fails, as the frame hand-over relies on), a state "not created
/// yet" in which every wait fails at once, and a shutdown that wakes every blocked waiter
/// with a failure. sem_t has none of the three, and destroying it under a waiter is undefined.
class CountingSemaphore {
public:
    CountingSemaphore() = default;
    CountingSemaphore(const CountingSemaphore&) = delete;
    CountingSemaphore& operator=(const CountingSemaphore&) = delete;

    /// Makes the semaphore exist with `initial` (0..maximum) units. Returns false when it
    /// already exists or was shut down; the existing count is then kept.
    bool Create(std::int32_t initial, std::int32_t maximum);

    /// True between Create() and Shutdown().
    [[nodiscard]] bool Exists() const;

    /// Waits without time limit for one unit. False when the semaphore does not exist or is
    /// shut down, also when the shutdown comes during the wait.
    [[nodiscard]] bool Acquire();

    /// Takes one unit if one is there, without waiting. False otherwise.
    [[nodiscard]] bool TryAcquire();

    /// Waits at most `timeout` for one unit. False on time-out, absence or shutdown.
    [[nodiscard]] bool AcquireFor(std::chrono::milliseconds timeout);

    /// Adds `count` units. Fails, changing nothing, when the count would pass the maximum,
    /// when `count` is not positive or when the semaphore does not exist.
    bool Release(std::int32_t count = 1);

    /// Wakes every waiter with a failure; every later wait fails at once. Final.
    void Shutdown();

    /// The current count (for tests and diagnostics; stale as soon as it is returned).
    [[nodiscard]] std::int32_t Count() const;

private:
    enum class State { Absent, Created, ShutDown };

    mutable std::mutex mutex_;
    std::condition_variable available_;
    State state_ = State::Absent;
    std::int32_t count_ = 0;
    std::int32_t maximum_ = 0;
};

/// One buffer of the ring: a copy of one camera frame.
struct FrameSlot {
    double sampleTime = 0.0; ///< the capture runtime's time stamp, seconds
    /// When the frame sink received the frame, for latency tracing; the epoch when untraced.
    std::chrono::steady_clock::time_point arrivalTime{};
    /// When the frame was in the slot and handed to the consumer; the epoch when untraced.
    std::chrono::steady_clock::time_point publishTime{};
    std::int32_t length = 0;          ///< byte size of `pixels`
    std::vector<std::uint8_t> pixels; ///< 24-bit BGR, bottom row first, rows 3*W bytes
};

/// A borrowed view of one frame where it lies (a ring slot while the worker holds it).
///
/// Layout: W x H pixels of 3 bytes blue, green, red; the picture's top row (y = 0) is the
/// last row in memory; rows are exactly 3*W bytes. Every reader goes through Green().
struct FrameView {
    std::int32_t W = 0;
    std::int32_t H = 0;
    const std::uint8_t* pixels = nullptr;

    /// Byte offset of pixel (x, y), y = 0 the top picture row. Requires 0 <= x < W, 0 <= y < H.
    [[nodiscard]] std::size_t Offset(std::int32_t x, std::int32_t y) const noexcept {
        return (static_cast<std::size_t>(H - 1 - y) * static_cast<std::size_t>(W) +
                static_cast<std::size_t>(x)) *
               3u;
    }

    /// Green byte of pixel (x, y), y = 0 the top picture row. Requires 0 <= x < W, 0 <= y < H.
    [[nodiscard]] std::uint8_t Green(std::int32_t x, std::int32_t y) const noexcept {
        return pixels[Offset(x, y) + 1];
    }

    /// True when (x, y) is a pixel of the frame.
    [[nodiscard]] bool Contains(std::int32_t x, std::int32_t y) const noexcept {
        return x >= 0 && y >= 0 && x < W && y < H;
    }

    /// Byte size of the frame, 3*W*H.
    [[nodiscard]] std::size_t ByteSize() const noexcept {
        return static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 3u;
    }
};

/// Results of StoreFrame(), as the sample grabber's callback returns them.
namespace frame_status {
inline constexpr std::int32_t Ok = 0;                                              ///< S_OK
inline constexpr std::int32_t NullBuffer = static_cast<std::int32_t>(0x80004003u); ///< E_POINTER
} // namespace frame_status

/// Writes `frame` into `slot` (frame.Length bytes) as the ring keeps frames: bottom row first,
/// rows of exactly 3 * Width bytes of BGR. Rows that come top row first or with a stride are
/// turned and packed in the same pass; a BGR frame already in that layout is one copy, and a
/// YUV frame (YUY2, I420) is converted to BGR in the same pass (libyuv) instead of the copy.
void PackFrameInto(const CameraFrame& frame, std::uint8_t* slot) noexcept;

class FrameRing;

/// A free slot of the ring, handed to the producer to write one frame straight into.
///
/// Publish() hands the written slot to the consumer; a writer destroyed unpublished gives its
/// slot back unwritten (the ring stays as if the frame never came). Either way the slot goes
/// back exactly once. Empty (false) when the frame was dropped; nothing is held then. Only
/// the producer's thread uses it, and only one at a time exists.
class FrameSlotWriter {
public:
    FrameSlotWriter() = default;
    FrameSlotWriter(FrameSlotWriter&& other) noexcept
        : ring_(std::exchange(other.ring_, nullptr)), slot_(other.slot_) {}
    FrameSlotWriter& operator=(FrameSlotWriter&& other) noexcept;
    FrameSlotWriter(const FrameSlotWriter&) = delete;
    FrameSlotWriter& operator=(const FrameSlotWriter&) = delete;
    ~FrameSlotWriter() { Abandon(); }

    explicit operator bool() const noexcept { return ring_ != nullptr; }
    /// The slot's bytes, Length() of them. Requires a non-empty writer.
    [[nodiscard]] std::uint8_t* Pixels() const noexcept { return slot_->pixels.data(); }
    [[nodiscard]] std::int32_t Length() const noexcept { return slot_->length; }

    /// Hands the slot to the consumer. Once; the writer is empty afterwards.
    void Publish();

private:
    friend class FrameRing;
    FrameSlotWriter(FrameRing& ring, FrameSlot& slot) noexcept : ring_(&ring), slot_(&slot) {}
    void Abandon() noexcept;

    FrameRing* ring_ = nullptr;
    FrameSlot* slot_ = nullptr;
};

/// The two-slot hand-over of camera frames from the capture streaming thread (one producer
/// at a time) to the current mode worker (one consumer at a time).
///
/// FreeSlots counts the empty slots, FilledSlots the filled ones; a slot is written only after
/// a FreeSlots unit was taken and read only after a FilledSlots unit was taken, so the pixel
/// copy and the reads need no lock. When both slots are full the producer blocks: no frame in
/// the ring is ever overwritten.
class FrameRing {
public:
    FrameRing() = default;
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    /// The process-wide ring. It is built before main() and never destroyed, because workers
    /// that nobody joins may still be inside a wait while the process exits.
    static FrameRing& Instance() noexcept;

    /// Creates FreeSlots (2 of 2) and FilledSlots (0 of 2); done once by the toolbar's
    /// initialisation. Until then every wait fails, so frames are dropped and acquires fail.
    /// Returns false when they already existed (nothing changes).
    bool CreateSemaphores();

    /// For process exit: wakes every producer and worker blocked in the ring and makes every
    /// later wait fail, so nothing stays blocked on an object that is going away.
    void Shutdown();

    /// Sets RingEnabled. Called by every mode start and the calibration start; never cleared.
    void EnableRing() noexcept { ringEnabled_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool RingEnabled() const noexcept {
        return ringEnabled_.load(std::memory_order_relaxed);
    }

    /// The producer's half of the callback: stores one frame, blocking while both slots are
    /// full. Drops the frame (returning Ok) while the ring is disabled, when `length` is not
    /// positive, when the semaphores do not exist or are shut down, and when `length` differs
    /// from the slot size fixed by the first stored frame. A null `buffer` returns NullBuffer
    /// before any slot is taken. `arrival` is kept with the frame (FrameSlot::arrivalTime).
    std::int32_t StoreFrame(double sampleTime, const std::uint8_t* buffer, std::int32_t length,
                            std::chrono::steady_clock::time_point arrival = {});

    /// The same for a frame in any row order and stride (CameraFrame): written into the slot
    /// by PackFrameInto(), so the frame is copied once on its way in.
    std::int32_t StoreFrame(const CameraFrame& frame);

    /// The producer's half without the copy: takes the slot that the next frame fills,
    /// blocking while both slots are full, and hands it over to be written and published.
    /// Empty when the frame is dropped: the ring disabled, `length` not positive, the
    /// semaphores absent or shut down, or `length` other than the slot size fixed by the first
    /// frame (counted in WrongLengthDrops()). The first frame allocates both slots.
    [[nodiscard]] FrameSlotWriter BeginStore(double sampleTime, std::int32_t length,
                                             std::chrono::steady_clock::time_point arrival = {});

    /// Waits without time limit for the oldest filled slot. Empty when the wait fails (the
    /// semaphores do not exist or were shut down); then the caller must not release.
    [[nodiscard]] const FrameSlot* AcquireFrame();

    /// Gives the acquired slot back. Exactly once per successful AcquireFrame().
    void ReleaseFrame();

    /// Slot size fixed by the first stored frame; 0 before it.
    [[nodiscard]] std::int32_t SlotSize() const noexcept {
        return slotSize_.load(std::memory_order_relaxed);
    }

    /// Frames dropped because their length differed from the slot size.
    [[nodiscard]] std::uint32_t WrongLengthDrops() const noexcept {
        return wrongLengthDrops_.load(std::memory_order_relaxed);
    }

    /// Null buffers refused.
    [[nodiscard]] std::uint32_t NullBufferDrops() const noexcept {
        return nullBufferDrops_.load(std::memory_order_relaxed);
    }

    /// Index of the slot that the next AcquireFrame() yields (0 or 1).
    [[nodiscard]] std::int32_t ReadIndex() const;
    /// Index of the slot that the next stored frame fills (0 or 1).
    [[nodiscard]] std::int32_t WriteIndex() const noexcept {
        return writeIndex_.load(std::memory_order_relaxed);
    }

    /// The semaphores, for tests and diagnostics.
    [[nodiscard]] const CountingSemaphore& FreeSlots() const noexcept { return freeSlots_; }
    [[nodiscard]] const CountingSemaphore& FilledSlots() const noexcept { return filledSlots_; }

private:
    friend class FrameSlotWriter;
    void PublishStore();
    void AbandonStore() noexcept;

    std::array<FrameSlot, 2> slots_;
    // Touched by the producer only; atomic so that tests and logs may read it from elsewhere.
    std::atomic<std::int32_t> writeIndex_{0};
    std::int32_t readIndex_ = 0;    // guarded by ringLock_
    CountingSemaphore freeSlots_;   // FreeSlots: empty slots, initial 2, maximum 2
    CountingSemaphore filledSlots_; // FilledSlots: filled slots, initial 0, maximum 2
    // RingLock: makes the read-index advance and the FreeSlots release one step and keeps
    // the FilledSlots release apart from it.
    mutable std::mutex ringLock_;
    // RingEnabled: written (set, once) by the main thread or a worker when a mode or a
    // calibration starts; polled by the streaming thread. It guards no data, so relaxed.
    std::atomic<bool> ringEnabled_{false};
    // Written by the producer on the first stored frame (which also allocates the buffers);
    // the consumer reaches the buffers only through a FilledSlots unit, which orders them.
    std::atomic<std::int32_t> slotSize_{0};
    std::atomic<std::uint32_t> wrongLengthDrops_{0};
    std::atomic<std::uint32_t> nullBufferDrops_{0};
};

} // namespace brivanta
