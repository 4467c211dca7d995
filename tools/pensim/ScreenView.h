// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pensim/CameraModel.h"
#include "pensim/PensimTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brivanta::pensim {

/// Screen pixels where they lie: 32-bit values 0xXXRRGGBB (top byte ignored), top row first,
/// a row StrideBytes after the one above it.
struct ScreenPixels {
    const std::uint32_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::ptrdiff_t strideBytes = 0;
};

/// How bright the projected picture and the room are for the camera at light factor 1 (see
/// SensorControls), in levels of the camera's 0..255 scale.
struct ScreenLight {
    /// A white screen pixel adds this to each channel; a channel of value v adds v / 255 of it.
    double projector = 100.0;
    /// The room's light on the wall and the screen, every channel.
    double ambient = 8.0;
};

/// The camera's picture of a projected screen: every camera pixel looks at the screen point
/// that the camera model puts there (four samples a pixel, as a lens that is not quite sharp
/// averages its neighbourhood); outside the screen it sees the wall.
class ScreenView {
public:
    /// Works out where each camera pixel looks, for a screen of `camera.Settings().screen`.
    explicit ScreenView(const CameraModel& camera);

    /// Writes the picture of `screen` (scaled to the model's screen size when it differs) into
    /// `frame` (FrameBytes, BGR, rows in `rows` order). `lightFactor` is the sensor's exposure
    /// and gain; levels above 255 saturate.
    void Render(const ScreenPixels& screen, const ScreenLight& light, double lightFactor,
                RowOrder rows, std::span<std::uint8_t> frame) const;

    /// The screen pixel (in the model's screen size) that camera pixel (x, y) looks at
    /// through its pixel centre, or (-1, -1) where it sees the wall.
    [[nodiscard]] PixelPoint LooksAt(std::int32_t x, std::int32_t y) const noexcept;

private:
    static constexpr int Samples = 4;
    ScreenSize screen_;
    /// Samples screen points (x, y) per camera pixel, top row first; x = -1 for the wall.
    std::vector<PixelPoint> samples_;
    std::vector<PixelPoint> centres_;
};

} // namespace brivanta::pensim
