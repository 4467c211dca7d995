// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/FrameTap.h"

#include "capture/FrameRing.h"

#include <algorithm>

namespace brivanta {

// Passes a packed copy of the newest camera frame, and each frame's peak green level, from the
// streaming thread to a slower reader. Offer() packs without holding the mutex and then swaps the
// result in; TakeNewest() swaps it out, so pixel buffers circulate between spare_, newest_ and the
// reader's Picture. The mutex guards the shared state except active_, which is atomic. Switching
// off clears what was kept but leaves sequence_ running, so a Picture held from an earlier session
// still compares as older than the next frame.
void FrameTap::SetActive(bool active) {
    std::lock_guard lock(mutex_);
    active_.store(active, std::memory_order_relaxed);
    if (!active) {
        newest_ = {};
        levels_.clear();
        timeCount_ = 0;
        spare_.clear();
        spare_.shrink_to_fit();
    }
}

std::uint8_t FrameTap::BrightestGreen(const CameraFrame& frame) noexcept {
    if (frame.Data == nullptr || frame.Width <= 0 || frame.Height <= 0 || frame.Length <= 0)
        return 0;
    const std::size_t rowBytes = static_cast<std::size_t>(frame.Width) * 3u;
    const std::size_t stride = frame.Stride > 0 ? static_cast<std::size_t>(frame.Stride) : rowBytes;
    const std::size_t length = static_cast<std::size_t>(frame.Length);
    // Whole rows within Length (the packed size) only, as the ring takes them.
    const std::size_t rows = std::min<std::size_t>(static_cast<std::size_t>(frame.Height), length / rowBytes);
    std::uint8_t brightest = 0;
    for (std::size_t y = 0; y < rows; ++y) {
        // The +1 lands on the green byte of the row's first BGR pixel.
        const std::uint8_t* green = frame.Data + stride * static_cast<std::size_t>(y) + 1;
        for (std::int32_t x = 0; x < frame.Width; ++x, green += 3)
            brightest = std::max(brightest, *green);
        if (brightest == 255)
            break;
    }
    return brightest;
}

void FrameTap::Offer(const CameraFrame& frame) {
    if (!Active() || frame.Data == nullptr || frame.Width <= 0 || frame.Height <= 0 ||
        frame.Length <= 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    const std::size_t bytes = static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height) * 3u;
    // Packed outside the lock into a buffer of our own, then swapped in.
    std::vector<std::uint8_t> buffer;
    {
        std::lock_guard lock(mutex_);
        buffer.swap(spare_);
    }
    buffer.resize(bytes);
    CameraFrame packed = frame;
    // Bounds the level loop below to the buffer: 640 x 480 gives at most 921600 bytes.
    packed.Length = static_cast<std::int32_t>(std::min(bytes, static_cast<std::size_t>(frame.Length)));
    PackFrameInto(packed, buffer.data());
    // Measured on the packed picture: a YUV frame is BGR only once packed.
    std::uint8_t level = 0;
    for (std::size_t i = 1; i < static_cast<std::size_t>(packed.Length); i += 3)
        level = std::max(level, buffer[i]);
    std::lock_guard lock(mutex_);
    // Asked again under the mutex: SetActive(false) may have cleared everything during the
    // packing, and storing now would leave a copy behind.
    if (!Active())
        return;
    ++sequence_;
    // The picture being replaced becomes the spare before the new one takes its place.
    spare_.swap(newest_.Pixels);
    newest_.Pixels.swap(buffer);
    newest_.W = frame.Width;
    newest_.H = frame.Height;
    newest_.Sequence = sequence_;
    if (levels_.size() >= kLevelsKept)
        levels_.erase(levels_.begin());
    levels_.push_back(level);
    times_[timeCount_ % times_.size()] = now;
    ++timeCount_;
}

bool FrameTap::TakeNewest(Picture& picture) {
    std::lock_guard lock(mutex_);
    if (newest_.Sequence == 0 || newest_.Sequence <= picture.Sequence)
        return false;
    // The reader's old buffer becomes the spare for the next frame.
    picture.Pixels.swap(newest_.Pixels);
    picture.W = newest_.W;
    picture.H = newest_.H;
    picture.Sequence = newest_.Sequence;
    if (spare_.empty())
        spare_.swap(newest_.Pixels);
    newest_.Pixels.clear();
    // Zero marks the picture as taken, so a second call before the next Offer() returns false.
    newest_.Sequence = 0;
    return true;
}

std::vector<std::uint8_t> FrameTap::TakeLevels() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> levels;
    levels.swap(levels_);
    return levels;
}

double FrameTap::MeasuredFps() const {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(timeCount_, times_.size());
    if (n < 2)
        return 0.0;
    // After 45 frames n is 30, the newest time is in slot 44 % 30 = 14 and the oldest in slot 15;
    // they span 29 intervals, hence n - 1 below.
    const auto newest = times_[(timeCount_ - 1) % times_.size()];
    const auto oldest = times_[(timeCount_ - n) % times_.size()];
    const double seconds = std::chrono::duration<double>(newest - oldest).count();
    return seconds > 0.0 ? static_cast<double>(n - 1) / seconds : 0.0;
}

} // namespace brivanta
