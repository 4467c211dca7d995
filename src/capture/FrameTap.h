// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CameraSource.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace brivanta {

/// A look at the camera's frames beside the tracking: while someone watches (the camera
/// dialog), the streaming thread leaves a copy of the newest frame here and each frame's
/// brightest green level, without taking frames from the ring that the pen worker reads.
/// While nobody watches, a frame costs one atomic load.
class FrameTap {
public:
    /// Frame levels kept for a reader that comes late (8 s at 30 fps).
    static constexpr std::size_t kLevelsKept = 240;

    /// Watching on or off; off drops the copy and the levels kept.
    void SetActive(bool active);
    [[nodiscard]] bool Active() const noexcept { return active_.load(std::memory_order_relaxed); }

    /// The streaming thread's part: one frame, in any row order and stride.
    void Offer(const CameraFrame& frame);

    /// The newest frame: 24-bit BGR, bottom row first, rows of 3 * W bytes (as FrameView).
    struct Picture {
        std::int32_t W = 0;
        std::int32_t H = 0;
        std::vector<std::uint8_t> Pixels;
        std::uint64_t Sequence = 0; ///< counts the frames offered while active, from 1
    };

    /// Swaps the newest frame into `picture` when it is newer than the one `picture` holds;
    /// false when there is none newer.
    bool TakeNewest(Picture& picture);

    /// The brightest green level of every frame since the last call, oldest first (at most
    /// kLevelsKept: older ones are dropped).
    [[nodiscard]] std::vector<std::uint8_t> TakeLevels();

    /// The frame rate measured over the last frames (up to 30); 0 before two frames came.
    [[nodiscard]] double MeasuredFps() const;

    /// The brightest green level of a BGR frame (every pixel's green byte).
    [[nodiscard]] static std::uint8_t BrightestGreen(const CameraFrame& frame) noexcept;

private:
    std::atomic<bool> active_{false};
    mutable std::mutex mutex_;
    Picture newest_;
    std::vector<std::uint8_t> levels_;
    std::array<std::chrono::steady_clock::time_point, 30> times_{};
    std::size_t timeCount_ = 0;
    std::uint64_t sequence_ = 0;
    std::vector<std::uint8_t> spare_; // the buffer the next frame is packed into
};

} // namespace brivanta
