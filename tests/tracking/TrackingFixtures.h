// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/ActiveCalibration.h"
#include "calibration/CalibrationTable.h"
#include "capture/CGrabberCallback.h"
#include "capture/FrameRing.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace brivanta::testing {

/// A black camera frame in the capture layout (BGR, bottom row first).
class TestFrame {
public:
    explicit TestFrame(std::int32_t w = kCameraWidth, std::int32_t h = kCameraHeight)
        : w_(w), h_(h), bytes_(static_cast<std::size_t>(w * h * 3), 0) {}

    /// A 5 x 5 spot of full green centred on camera pixel (x, y), y = 0 the top row.
    TestFrame& Spot(std::int32_t x, std::int32_t y) {
        for (std::int32_t yy = y - 2; yy <= y + 2; ++yy)
            for (std::int32_t xx = x - 2; xx <= x + 2; ++xx)
                if (xx >= 0 && yy >= 0 && xx < w_ && yy < h_)
                    bytes_[static_cast<std::size_t>(((h_ - 1 - yy) * w_ + xx) * 3 + 1)] = 255;
        return *this;
    }
    /// Writes `id` into the first byte (a frame's name for the hand-over tests).
    TestFrame& Tag(std::uint8_t id) {
        bytes_[0] = id;
        return *this;
    }
    [[nodiscard]] const std::uint8_t* Data() const { return bytes_.data(); }
    [[nodiscard]] std::int32_t Length() const { return static_cast<std::int32_t>(bytes_.size()); }

private:
    std::int32_t w_;
    std::int32_t h_;
    std::vector<std::uint8_t> bytes_;
};

/// An upright camera view of a 1024 x 768 screen: 100-pixel lattice cells from camera
/// (70, 40) to (470, 440), built as a calibration would build it.
inline void BuildAxisTable(CalibrationTable& t, std::int32_t w = 1024, std::int32_t h = 768) {
    constexpr std::array<std::int32_t, 5> xs{70, 170, 270, 370, 470};
    constexpr std::array<std::int32_t, 5> ys{40, 140, 240, 340, 440};
    t.ScreenWidth = w;
    t.ScreenHeight = h;
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            t.LatticeRef(col, row) = {xs[static_cast<std::size_t>(col)],
                                      ys[static_cast<std::size_t>(row)]};
    t.BuildCalibration(false);
}

/// The same lattice as the mapping in use.
inline void BuildAxisTable(ActiveCalibration& c, std::int32_t w = 1024, std::int32_t h = 768) {
    BuildAxisTable(c.Points(), w, h);
    c.Publish(std::make_shared<const CalibrationTable>(c.Points()));
}

/// A ring with its semaphores and a grabber on it, as the toolbar's initialisation leaves
/// them, for frames of w x h. Without `enableRing` the ring drops frames until a mode start.
struct TestCamera {
    explicit TestCamera(std::int32_t w = kCameraWidth, std::int32_t h = kCameraHeight,
                        bool enableRing = true) {
        ring.CreateSemaphores();
        if (enableRing)
            ring.EnableRing();
        grabber.SetFrameSize(w, h);
    }
    void Feed(const TestFrame& f) { grabber.BufferCB(0.0, f.Data(), f.Length()); }

    FrameRing ring;
    CGrabberCallback grabber{ring};
};

/// Polls `done` until it holds or `limit` passes; a bounded wait for another thread.
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace brivanta::testing
