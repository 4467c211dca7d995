// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pensim/PensimTypes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brivanta::pensim {

/// How the camera's picture looks apart from where the pen is.
struct RenderSettings {
    /// Background light level of every channel, 0..255. Stays well below the spot locator's
    /// default threshold of 150 so the room alone is never taken for the pen.
    double ambient = 16.0;
    /// Extra background level rising linearly from the left picture edge (0) to the right
    /// edge (this value); may be negative.
    double gradient = 0.0;
    /// Radius in camera pixels of the spot's flat core; the light falls off softly outside it.
    double spotRadius = 2.0;
    /// Standard deviation in camera pixels of a Gaussian blur of the spot; 0 for none.
    double blur = 0.0;
    /// Standard deviation of the sensor noise in levels, per channel and pixel; 0 for none.
    double noise = 0.0;
    /// Seed of the noise. Frame n's noise depends only on the seed and n, so a run is
    /// reproducible byte for byte.
    std::uint64_t seed = 1;
    /// Draw the spot where the camera sees it, between pixels, as a real sensor does; off, its
    /// centre is rounded to a whole pixel first (the spot locator then measures it exactly).
    bool subpixel = false;
    /// Standard deviation in camera pixels of a random offset of the spot's position in each
    /// frame (a hand that is not quite still, a flickering light); 0 for none. Drawn from the
    /// seed and the frame number like the noise. Implies sub-pixel drawing.
    double jitter = 0.0;
    /// The order of the rows written: top row first as a camera delivers them (the default),
    /// or bottom row first for a frame that goes straight into the frame ring (FrameView)
    /// without the capture pipeline's flip. The picture, noise included, is the same either way.
    RowOrder rows = RowOrder::TopFirst;
};

/// Draws camera frames: background light, then the pen's light spot, then noise.
class FrameRenderer {
public:
    explicit FrameRenderer(const RenderSettings& settings);

    /// Writes frame number `frameIndex` into `frame` (at least FrameBytes bytes, BGR, rows in
    /// the order of Settings().rows: top row first unless asked otherwise).
    /// `spot` is the camera pixel of the spot's centre, or empty when the pen is off; a spot
    /// partly or wholly outside the frame is cut at the frame's edge.
    void Render(std::optional<PixelPoint> spot, std::uint64_t frameIndex,
                std::span<std::uint8_t> frame) const;

    /// The same with the spot's centre between pixels (camera pixels; pixel (x, y) has its
    /// centre at (x, y)).
    void Render(std::optional<PointF> spot, std::uint64_t frameIndex,
                std::span<std::uint8_t> frame) const;

    /// Adds the pen's light and the noise to a frame whose background is already drawn (a
    /// camera that sees the screen draws its own). `lightScale` scales the pen's light: the
    /// sensor's exposure and gain act on the pen as on everything else it sees. The spot is
    /// drawn as Render draws it (rounded to a pixel unless sub-pixel drawing or jitter is on).
    void RenderOver(std::optional<PointF> spot, std::uint64_t frameIndex, double lightScale,
                    std::span<std::uint8_t> frame) const;

    /// The spot's offset in frame `frameIndex` (zero without jitter).
    [[nodiscard]] PointF JitterOf(std::uint64_t frameIndex) const noexcept;

    /// The brightest background green level of the frame (before noise).
    [[nodiscard]] int BrightestBackground() const noexcept { return brightestBackground_; }

    [[nodiscard]] const RenderSettings& Settings() const noexcept { return settings_; }

private:
    void AddSpot(PixelPoint centre, std::span<std::uint8_t> frame) const;
    void AddSpotAt(PointF centre, std::span<std::uint8_t> frame) const;
    void AddPatch(PixelPoint centre, const std::vector<float>& patch,
                  std::span<std::uint8_t> frame, double lightScale = 1.0) const;
    void AddSpotAnywhere(std::optional<PointF> spot, std::uint64_t frameIndex, double lightScale,
                         std::span<std::uint8_t> frame) const;
    [[nodiscard]] std::vector<float> MakePatch(double offsetX, double offsetY) const;
    void AddNoise(std::uint64_t frameIndex, std::span<std::uint8_t> frame) const;

    RenderSettings settings_;
    std::vector<std::uint8_t> background_;
    /// The spot's light around its centre pixel, (2 * patchRadius_ + 1)^2 values, row-major,
    /// 1 = full light; blur already applied.
    std::vector<float> patch_;
    int patchRadius_ = 0;
    int brightestBackground_ = 0;
};

} // namespace brivanta::pensim
