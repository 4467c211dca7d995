// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/FrameRing.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include "platform/Log.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace brivanta {

// Only an Absent semaphore can be created, so one that was shut down never comes back, even if
// Shutdown() ran before any Create().
bool CountingSemaphore::Create(std::int32_t initial, std::int32_t maximum) {
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (state_ != State::Absent) {
        return false;
    }
    state_ = State::Created;
    count_ = initial;
    maximum_ = maximum;
    return true;
}

bool CountingSemaphore::Exists() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Created;
}

bool CountingSemaphore::Acquire() {
    std::unique_lock lock(mutex_);
    // The predicate also ends the wait on a state change; testing the count alone would leave a
    // waiter asleep after Shutdown() when no unit is there.
    available_.wait(lock, [this] { return state_ != State::Created || count_ > 0; });
    if (state_ != State::Created) {
        return false;
    }
    --count_;
    return true;
}

bool CountingSemaphore::TryAcquire() {
    std::lock_guard lock(mutex_);
    if (state_ != State::Created || count_ == 0) {
        return false;
    }
    --count_;
    return true;
}

bool CountingSemaphore::AcquireFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const bool ready = available_.wait_for(
        lock, timeout, [this] { return state_ != State::Created || count_ > 0; });
    // A true result can also mean that the state changed, so the state is tested again before a
    // unit is taken.
    if (!ready || state_ != State::Created) {
        return false;
    }
    --count_;
    return true;
}

bool CountingSemaphore::Release(std::int32_t count) {
    {
        std::lock_guard lock(mutex_);
        // Comparing with the room left avoids the overflow that count_ + count could cause. With a
        // maximum of 2 and a count of 2 the room is 0, so releasing 1 is refused.
        if (state_ != State::Created || count <= 0 || count > maximum_ - count_) {
            return false;
        }
        count_ += count;
    }
    if (count == 1) {
        available_.notify_one();
    } else {
        available_.notify_all();
    }
    return true;
}

void CountingSemaphore::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        state_ = State::ShutDown;
    }
    available_.notify_all();
}

std::int32_t CountingSemaphore::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

namespace {

// Storage whose destructor never runs: the process-wide ring outlives every thread.
union RingStorage {
    // A union member with its own constructor and destructor is neither built nor destroyed
    // automatically, so the ring is constructed here and the empty destructor leaves it alive.
    RingStorage() : ring() {}
    ~RingStorage() {}
    FrameRing ring;
};

RingStorage processRing;

} // namespace

FrameRing& FrameRing::Instance() noexcept {
    return processRing.ring;
}

bool FrameRing::CreateSemaphores() {
    // Both results are stored first; chaining the calls with && would skip the second semaphore
    // when the first one already existed.
    const bool freeMade = freeSlots_.Create(2, 2);
    const bool filledMade = filledSlots_.Create(0, 2);
    return freeMade && filledMade;
}

// Units still counted are no longer handed out afterwards, so a filled slot that no worker has
// taken yet stays unread.
void FrameRing::Shutdown() {
    freeSlots_.Shutdown();
    filledSlots_.Shutdown();
}

namespace {

const libyuv::YuvConstants* Constants(YuvMatrix matrix) noexcept {
    switch (matrix) {
    case YuvMatrix::Bt601Full:
        return &libyuv::kYuvJPEGConstants;
    case YuvMatrix::Bt709:
        return &libyuv::kYuvH709Constants;
    case YuvMatrix::Bt709Full:
        return &libyuv::kYuvF709Constants;
    case YuvMatrix::Bt601:
        break;
    }
    return &libyuv::kYuvI601Constants;
}

// Converts `rows` rows of a YUV frame to BGR rows of 3 * Width bytes starting at `out`, each
// next row `outStride` bytes further (negative: upwards in memory).
void ConvertYuv(const CameraFrame& frame, int rows, std::uint8_t* out, int outStride) noexcept {
    const int width = frame.Width;
    const libyuv::YuvConstants* constants = Constants(frame.Matrix);
    if (frame.Pixels == FramePixels::I420) {
        const int stride = frame.Stride > 0 ? frame.Stride : width;
        const int chroma = (width + 1) / 2;
        libyuv::I420ToRGB24Matrix(
            frame.Data, stride, frame.Chroma[0],
            frame.ChromaStride[0] > 0 ? frame.ChromaStride[0] : chroma, frame.Chroma[1],
            frame.ChromaStride[1] > 0 ? frame.ChromaStride[1] : chroma, out, outStride,
            constants, width, rows);
        return;
    }
    // YUY2: each row is split into Y, U and V rows on the stack and converted from there, in
    // pieces of at most kPiece pixels, so that nothing is allocated per frame.
    constexpr int kPiece = 2048;
    std::uint8_t y[kPiece];
    std::uint8_t u[kPiece / 2];
    std::uint8_t v[kPiece / 2];
    const int stride = frame.Stride > 0 ? frame.Stride : width * 2;
    for (int row = 0; row < rows; ++row) {
        const std::uint8_t* in = frame.Data + static_cast<std::ptrdiff_t>(stride) * row;
        std::uint8_t* to = out + static_cast<std::ptrdiff_t>(outStride) * row;
        for (int x = 0; x < width; x += kPiece) {
            const int n = std::min(kPiece, width - x);
            libyuv::YUY2ToI422(in + 2 * x, stride, y, kPiece, u, kPiece / 2, v, kPiece / 2, n, 1);
            libyuv::I422ToRGB24Matrix(y, kPiece, u, kPiece / 2, v, kPiece / 2, to + 3 * x,
                                      outStride, constants, n, 1);
        }
    }
}

} // namespace

void PackFrameInto(const CameraFrame& frame, std::uint8_t* slot) noexcept {
    const std::size_t rowBytes = static_cast<std::size_t>(frame.Width) * 3u;
    if (frame.Pixels != FramePixels::BGR) {
        // Whole rows only, as below; a YUV frame is converted straight into the slot.
        const int rows = rowBytes == 0 ? 0
                                       : static_cast<int>(std::min<std::size_t>(
                                             static_cast<std::size_t>(frame.Height),
                                             static_cast<std::size_t>(frame.Length) / rowBytes));
        if (rows == 0 || (frame.Pixels == FramePixels::I420 &&
                          (frame.Chroma[0] == nullptr || frame.Chroma[1] == nullptr)))
            return;
        const int step = static_cast<int>(rowBytes);
        if (frame.TopRowFirst)
            ConvertYuv(frame, rows, slot + static_cast<std::size_t>(rows - 1) * rowBytes, -step);
        else
            ConvertYuv(frame, rows, slot, step);
        return;
    }
    const std::size_t stride = frame.Stride > 0 ? static_cast<std::size_t>(frame.Stride) : rowBytes;
    if (!frame.TopRowFirst && stride == rowBytes) {
        std::memcpy(slot, frame.Data, static_cast<std::size_t>(frame.Length));
        return;
    }
    // Whole rows only: a length that is not Height rows of 3 * Width bytes gets no more.
    const std::size_t rows =
        rowBytes == 0 ? 0
                      : std::min<std::size_t>(static_cast<std::size_t>(frame.Height),
                                              static_cast<std::size_t>(frame.Length) / rowBytes);
    std::uint8_t* out = frame.TopRowFirst ? slot + rows * rowBytes : slot;
    for (std::size_t row = 0; row < rows; ++row) {
        const std::uint8_t* in = frame.Data + stride * row;
        if (frame.TopRowFirst) {
            out -= rowBytes;
            std::memcpy(out, in, rowBytes);
        } else {
            std::memcpy(out, in, rowBytes);
            out += rowBytes;
        }
    }
}

FrameSlotWriter& FrameSlotWriter::operator=(FrameSlotWriter&& other) noexcept {
    if (this != &other) {
        // A slot this writer still holds goes back first; overwriting ring_ would lose its free
        // unit for good.
        Abandon();
        ring_ = std::exchange(other.ring_, nullptr);
        slot_ = other.slot_;
    }
    return *this;
}

void FrameSlotWriter::Publish() {
    // Emptying ring_ before the call makes the destructor's Abandon() do nothing, so one slot is
    // not given back twice.
    if (FrameRing* ring = std::exchange(ring_, nullptr))
        ring->PublishStore();
}

void FrameSlotWriter::Abandon() noexcept {
    if (FrameRing* ring = std::exchange(ring_, nullptr))
        ring->AbandonStore();
}

std::int32_t FrameRing::StoreFrame(double sampleTime, const std::uint8_t* buffer,
                                   std::int32_t length,
                                   std::chrono::steady_clock::time_point arrival) {
    CameraFrame frame;
    frame.SampleTime = sampleTime;
    frame.Data = buffer;
    frame.Length = length;
    frame.ArrivalTime = arrival;
    return StoreFrame(frame);
}

std::int32_t FrameRing::StoreFrame(const CameraFrame& frame) {
    if (frame.Length <= 0 || !RingEnabled()) {
        return frame_status::Ok;
    }
    // Checked before a free slot is taken, so a null buffer never costs the ring a slot.
    if (frame.Data == nullptr) {
        // fetch_add returns the count before this drop, so a stream of null buffers does not flood
        // the log.
        if (nullBufferDrops_.fetch_add(1, std::memory_order_relaxed) == 0) {
            Log(logcat::Capture, "frame ring: the capture runtime delivered a null buffer");
        }
        return frame_status::NullBuffer;
    }
    FrameSlotWriter writer = BeginStore(frame.SampleTime, frame.Length, frame.ArrivalTime);
    if (writer) {
        PackFrameInto(frame, writer.Pixels());
        writer.Publish();
    }
    return frame_status::Ok;
}

FrameSlotWriter FrameRing::BeginStore(double sampleTime, std::int32_t length,
                                      std::chrono::steady_clock::time_point arrival) {
    if (length <= 0 || !RingEnabled()) {
        return {};
    }
    const std::int32_t size = slotSize_.load(std::memory_order_relaxed);
    if (size != 0 && length != size) {
        // The capture format is fixed while the graph runs; a frame of another size would
        // either overrun the slot or leave stale bytes behind the copy.
        if (wrongLengthDrops_.fetch_add(1, std::memory_order_relaxed) == 0) {
            Log(logcat::Capture, "frame ring: dropped a frame of " + std::to_string(length) +
                                     " bytes; the slots hold " + std::to_string(size));
        }
        return {};
    }
    // From here the unit belongs to the returned writer, which ends it through Publish() or
    // Abandon().
    if (!freeSlots_.Acquire()) {
        return {};
    }
    // The size stays fixed even if this first writer is abandoned. A 640 x 480 frame, for example,
    // fixes it at 921600 bytes.
    if (size == 0) {
        // First stored frame: no slot was ever filled, so no worker can be reading one.
        for (FrameSlot& slot : slots_) {
            slot.pixels.assign(static_cast<std::size_t>(length), 0);
            slot.length = length;
        }
        slotSize_.store(length, std::memory_order_relaxed);
    }
    FrameSlot& slot = slots_[static_cast<std::size_t>(writeIndex_.load(std::memory_order_relaxed))];
    slot.sampleTime = sampleTime;
    slot.arrivalTime = arrival;
    return FrameSlotWriter(*this, slot);
}

void FrameRing::PublishStore() {
    FrameSlot& slot = slots_[static_cast<std::size_t>(writeIndex_.load(std::memory_order_relaxed))];
    // The time is set before the filled unit is released, because a worker may read the slot from
    // then on. An untraced frame skips the clock call.
    slot.publishTime = slot.arrivalTime != std::chrono::steady_clock::time_point{}
                           ? std::chrono::steady_clock::now()
                           : std::chrono::steady_clock::time_point{};
    writeIndex_.store(writeIndex_.load(std::memory_order_relaxed) ^ 1, std::memory_order_relaxed);
    std::lock_guard lock(ringLock_);
    filledSlots_.Release(1);
}

void FrameRing::AbandonStore() noexcept {
    // The slot was never published: the write index stays on it and its free unit comes back,
    // so the next frame takes the same slot.
    (void)freeSlots_.Release(1);
}

const FrameSlot* FrameRing::AcquireFrame() {
    // The wait happens before ringLock_ is taken: PublishStore() needs that lock to release the
    // unit, so waiting with it held would block both sides forever.
    if (!filledSlots_.Acquire()) {
        return nullptr;
    }
    std::lock_guard lock(ringLock_);
    return &slots_[static_cast<std::size_t>(readIndex_)];
}

void FrameRing::ReleaseFrame() {
    std::lock_guard lock(ringLock_);
    // A release that the semaphore refuses (no slot was held) must not move the read index,
    // or the worker would next read the slot that the producer is filling.
    if (freeSlots_.Release(1)) {
        readIndex_ ^= 1;
    }
}

std::int32_t FrameRing::ReadIndex() const {
    std::lock_guard lock(ringLock_);
    return readIndex_;
}

} // namespace brivanta
