// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/FrameRenderer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace brivanta::pensim {

namespace {

// The pen light saturates the green channel over its core and a little beyond; red and blue
// pick up part of it, as a green LED seen through a colour sensor does.
constexpr double GreenGain = 1.6 * 255.0;
// In AddPatch these gains are levels added at full light. Over a background of 16, the core gets
// green 16 + 408, clipped to 255, red 16 + 140.25 = 156 and blue 16 + 114.75 = 131. Green stays
// clipped until the light drops to about 0.59, roughly 1.2 pixels outside the core.
constexpr double RedGain = 0.55 * 255.0;
constexpr double BlueGain = 0.45 * 255.0;
// Width in pixels of the soft edge outside the core (Gaussian falloff).
constexpr double Falloff = 1.6;

// The falloff is measured from the core's edge, where t is 0, so the light has no step there. With
// a core radius of 2, a distance of 3.6 gives t = 1 and a light of 0.37.
double Light(double distance, double coreRadius) {
    if (distance <= coreRadius) {
        return 1.0;
    }
    const double t = (distance - coreRadius) / Falloff;
    return std::exp(-t * t);
}

// Rounds first, then clamps while the value is still a long; narrowing first would wrap 300 round
// to 44 instead of giving 255.
std::uint8_t Saturate(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// SplitMix64: small, fast and the same on every platform, unlike the standard library's
// distributions, so that a seed gives the same frames everywhere.
std::uint64_t SplitMix(std::uint64_t& state) {
    // The state moves on through the reference, so each value depends on how many were drawn
    // before it. Adding or dropping a draw changes everything after it in that frame.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A two-dimensional Gaussian is the product of two one-dimensional ones, so a pass along the rows
// and one down the columns give the full blur. `sigma` must be above 0, as it is a divisor;
// MakePatch skips the call otherwise.
std::vector<float> BlurPatch(const std::vector<float>& in, int size, double sigma) {
    // The kernel is cut at three standard deviations: sigma 1.5 gives a reach of 5 and 11 weights.
    const int reach = static_cast<int>(std::ceil(3.0 * sigma));
    std::vector<double> kernel(static_cast<std::size_t>(2 * reach + 1));
    double sum = 0.0;
    for (int i = -reach; i <= reach; ++i) {
        const double v = std::exp(-(i * i) / (2.0 * sigma * sigma));
        kernel[static_cast<std::size_t>(i + reach)] = v;
        sum += v;
    }
    // The weights must sum to 1, or the blur would change the spot's total light as well as spread
    // it.
    for (double& v : kernel) {
        v /= sum;
    }
    const auto at = [size](int x, int y) { return static_cast<std::size_t>(y * size + x); };
    std::vector<float> tmp(in.size(), 0.0f);
    std::vector<float> out(in.size(), 0.0f);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double s = 0.0;
            for (int k = -reach; k <= reach; ++k) {
                // Samples beyond the patch count as dark. The 3 * blur margin in patchRadius_
                // keeps the light near that border faint, so little is lost.
                if (x + k >= 0 && x + k < size) {
                    s += kernel[static_cast<std::size_t>(k + reach)] * in[at(x + k, y)];
                }
            }
            tmp[at(x, y)] = static_cast<float>(s);
        }
    }
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double s = 0.0;
            for (int k = -reach; k <= reach; ++k) {
                if (y + k >= 0 && y + k < size) {
                    s += kernel[static_cast<std::size_t>(k + reach)] * tmp[at(x, y + k)];
                }
            }
            out[at(x, y)] = static_cast<float>(s);
        }
    }
    return out;
}

} // namespace

// The order matters: settings_ is read throughout, and patchRadius_ must be set before MakePatch,
// which takes the patch size from it.
FrameRenderer::FrameRenderer(const RenderSettings& settings)
    : settings_(settings), background_(FrameBytes) {
    // The background is the same in every frame: draw it once.
    for (std::int32_t x = 0; x < FrameWidth; ++x) {
        // With ambient 16 and gradient 20 the level runs from 16 in the first column to 36 in the
        // last. A negative gradient can go below 0, where Saturate holds it.
        const double level =
            settings_.ambient + settings_.gradient * x / static_cast<double>(FrameWidth - 1);
        const std::uint8_t v = Saturate(level);
        brightestBackground_ = std::max<int>(brightestBackground_, v);
        for (std::int32_t y = 0; y < FrameHeight; ++y) {
            std::memset(&background_[PixelOffset(x, y, settings_.rows)], v, BytesPerPixel);
        }
    }

    // The spot is drawn from a patch computed once: the light of a disc centred on a whole
    // pixel is symmetric, so the spot locator measures its centre exactly there.
    const double radius = std::max(0.0, settings_.spotRadius);
    const double blur = std::max(0.0, settings_.blur);
    // Radius 2 without blur gives ceil(8.4) + 2 = 11, a patch of 23 x 23. The spare 2 pixels more
    // than cover the half pixel by which AddSpotAt shifts the centre.
    patchRadius_ = static_cast<int>(std::ceil(radius + 4.0 * Falloff + 3.0 * blur)) + 2;
    patch_ = MakePatch(0.0, 0.0);
}

// The offset is the spot's true centre relative to the patch's middle pixel. The size stays the
// same for every offset, which AddPatch relies on when it indexes the result.
std::vector<float> FrameRenderer::MakePatch(double offsetX, double offsetY) const {
    const double radius = std::max(0.0, settings_.spotRadius);
    const double blur = std::max(0.0, settings_.blur);
    const int size = 2 * patchRadius_ + 1;
    std::vector<float> patch(static_cast<std::size_t>(size * size), 0.0f);
    for (int dy = -patchRadius_; dy <= patchRadius_; ++dy) {
        for (int dx = -patchRadius_; dx <= patchRadius_; ++dx) {
            const double ex = dx - offsetX;
            const double ey = dy - offsetY;
            patch[static_cast<std::size_t>((dy + patchRadius_) * size + dx + patchRadius_)] =
                static_cast<float>(Light(std::sqrt(ex * ex + ey * ey), radius));
        }
    }
    return blur > 0.0 ? BlurPatch(patch, size, blur) : patch;
}

// Starts a fresh generator from the seed and frame number, so the offset does not depend on which
// frames were asked for before or how often.
PointF FrameRenderer::JitterOf(std::uint64_t frameIndex) const noexcept {
    if (!(settings_.jitter > 0.0)) {
        return {0.0, 0.0};
    }
    // The products wrap modulo 2^64 and are taken before the xor. The + 1 keeps frame 0 from
    // contributing zero, and AddNoise uses other multipliers so that noise and jitter start from
    // different states.
    std::uint64_t state =
        settings_.seed * 0xD1B54A32D192ED03ull ^ (frameIndex + 1) * 0x8CB92BA72F3D8DD7ull;
    // Box-Muller from two 53-bit uniform values in (0, 1].
    const double u1 = (static_cast<double>(SplitMix(state) >> 11) + 1.0) / 9007199254740992.0;
    const double u2 = static_cast<double>(SplitMix(state) >> 11) / 9007199254740992.0;
    const double r = settings_.jitter * std::sqrt(-2.0 * std::log(u1));
    const double a = 2.0 * 3.14159265358979323846 * u2;
    return {r * std::cos(a), r * std::sin(a)};
}

void FrameRenderer::AddSpot(PixelPoint centre, std::span<std::uint8_t> frame) const {
    AddPatch(centre, patch_, frame);
}

// Splits the centre into a whole pixel and a remainder of at most half a pixel: x = 10.7 becomes
// pixel 11 with offset -0.3. Builds a new patch on each call.
void FrameRenderer::AddSpotAt(PointF centre, std::span<std::uint8_t> frame) const {
    const PixelPoint whole{static_cast<std::int32_t>(std::lround(centre.x)),
                           static_cast<std::int32_t>(std::lround(centre.y))};
    AddPatch(whole, MakePatch(centre.x - whole.x, centre.y - whole.y), frame);
}

// Adds light to what the frame already holds, so the background must be there first. `patch` must
// have 2 * patchRadius_ + 1 values a side.
void FrameRenderer::AddPatch(PixelPoint centre, const std::vector<float>& patch,
                             std::span<std::uint8_t> frame, double lightScale) const {
    const int size = 2 * patchRadius_ + 1;
    // Clipping the loop bounds cuts the spot at the frame's edge. With centre.x = 3 and
    // patchRadius_ = 11, x starts at 0, which reads patch column 8. A patch wholly outside leaves
    // an empty range.
    const std::int32_t y0 = std::max(0, centre.y - patchRadius_);
    const std::int32_t y1 = std::min(FrameHeight - 1, centre.y + patchRadius_);
    const std::int32_t x0 = std::max(0, centre.x - patchRadius_);
    const std::int32_t x1 = std::min(FrameWidth - 1, centre.x + patchRadius_);
    for (std::int32_t y = y0; y <= y1; ++y) {
        for (std::int32_t x = x0; x <= x1; ++x) {
            const double light = lightScale * patch[static_cast<std::size_t>(
                (y - centre.y + patchRadius_) * size + (x - centre.x + patchRadius_))];
            if (light <= 0.0) {
                continue;
            }
            std::uint8_t* px = &frame[PixelOffset(x, y, settings_.rows)];
            px[0] = Saturate(px[0] + BlueGain * light);
            px[1] = Saturate(px[1] + GreenGain * light);
            px[2] = Saturate(px[2] + RedGain * light);
        }
    }
}

// One generator value serves one byte, split into four 16-bit parts. Subtracting 2 * 65535, the
// mean of their sum, centres the noise on 0; its peak is 2 * sqrt(3), about 3.46, times the noise
// setting.
void FrameRenderer::AddNoise(std::uint64_t frameIndex, std::span<std::uint8_t> frame) const {
    std::uint64_t state =
        settings_.seed * 0x2545F4914F6CDD1Dull ^ (frameIndex + 1) * 0x9E3779B97F4A7C15ull;
    // The sum of four uniform values stands in for a normal one: variance 4/12 = 1/3.
    const double scale = settings_.noise * std::sqrt(3.0) / 65535.0;
    // Drawn in picture order, top row first, so that both row orders show the same picture.
    constexpr std::size_t RowBytes = static_cast<std::size_t>(FrameWidth) * BytesPerPixel;
    for (std::int32_t y = 0; y < FrameHeight; ++y) {
        for (std::uint8_t& byte : frame.subspan(PixelOffset(0, y, settings_.rows), RowBytes)) {
            const std::uint64_t r = SplitMix(state);
            const double sum = static_cast<double>((r & 0xFFFF) + ((r >> 16) & 0xFFFF) +
                                                   ((r >> 32) & 0xFFFF) + (r >> 48)) -
                               2.0 * 65535.0;
            byte = Saturate(byte + sum * scale);
        }
    }
}

void FrameRenderer::Render(std::optional<PointF> spot, std::uint64_t frameIndex,
                           std::span<std::uint8_t> frame) const {
    if (!settings_.subpixel && !(settings_.jitter > 0.0)) {
        std::optional<PixelPoint> whole;
        // The limit keeps the rounded values well inside 32 bits, and a NaN fails the comparison
        // too; either way the frame is drawn without a spot.
        if (spot && std::abs(spot->x) < 1e5 && std::abs(spot->y) < 1e5) {
            whole = PixelPoint{static_cast<std::int32_t>(std::lround(spot->x)),
                               static_cast<std::int32_t>(std::lround(spot->y))};
        }
        Render(whole, frameIndex, frame);
        return;
    }
    assert(frame.size() >= FrameBytes);
    std::memcpy(frame.data(), background_.data(), FrameBytes);
    if (spot) {
        const PointF j = JitterOf(frameIndex);
        const PointF at{spot->x + j.x, spot->y + j.y};
        // Tests the jittered position, not the requested one, since jitter can carry a spot into
        // reach of the frame or out of it.
        if (at.x >= -patchRadius_ && at.x < FrameWidth + patchRadius_ && at.y >= -patchRadius_ &&
            at.y < FrameHeight + patchRadius_) {
            AddSpotAt(at, frame);
        }
    }
    if (settings_.noise > 0.0) {
        AddNoise(frameIndex, frame.first(FrameBytes));
    }
}

// Chooses between whole-pixel and sub-pixel drawing as Render does, but leaves the background
// alone and passes `lightScale` on. The range check comes first because both branches round to
// 32-bit values.
void FrameRenderer::AddSpotAnywhere(std::optional<PointF> spot, std::uint64_t frameIndex,
                                    double lightScale, std::span<std::uint8_t> frame) const {
    if (!spot || !(std::abs(spot->x) < 1e5 && std::abs(spot->y) < 1e5)) {
        return;
    }
    if (!settings_.subpixel && !(settings_.jitter > 0.0)) {
        const PixelPoint whole{static_cast<std::int32_t>(std::lround(spot->x)),
                               static_cast<std::int32_t>(std::lround(spot->y))};
        if (whole.x >= -patchRadius_ && whole.x < FrameWidth + patchRadius_ &&
            whole.y >= -patchRadius_ && whole.y < FrameHeight + patchRadius_) {
            AddPatch(whole, patch_, frame, lightScale);
        }
        return;
    }
    const PointF j = JitterOf(frameIndex);
    const PointF at{spot->x + j.x, spot->y + j.y};
    if (at.x >= -patchRadius_ && at.x < FrameWidth + patchRadius_ && at.y >= -patchRadius_ &&
        at.y < FrameHeight + patchRadius_) {
        const PixelPoint whole{static_cast<std::int32_t>(std::lround(at.x)),
                               static_cast<std::int32_t>(std::lround(at.y))};
        AddPatch(whole, MakePatch(at.x - whole.x, at.y - whole.y), frame, lightScale);
    }
}

// Noise goes on last, over light and background alike, and is not affected by `lightScale`.
void FrameRenderer::RenderOver(std::optional<PointF> spot, std::uint64_t frameIndex,
                               double lightScale, std::span<std::uint8_t> frame) const {
    assert(frame.size() >= FrameBytes);
    AddSpotAnywhere(spot, frameIndex, lightScale, frame);
    if (settings_.noise > 0.0) {
        AddNoise(frameIndex, frame.first(FrameBytes));
    }
}

// Draws at the given pixel without jitter. The background copy must come first: it wipes the
// previous frame, onto which AddPatch would otherwise add.
void FrameRenderer::Render(std::optional<PixelPoint> spot, std::uint64_t frameIndex,
                           std::span<std::uint8_t> frame) const {
    assert(frame.size() >= FrameBytes);
    std::memcpy(frame.data(), background_.data(), FrameBytes);
    if (spot && spot->x >= -patchRadius_ && spot->x < FrameWidth + patchRadius_ &&
        spot->y >= -patchRadius_ && spot->y < FrameHeight + patchRadius_) {
        AddSpot(*spot, frame);
    }
    if (settings_.noise > 0.0) {
        AddNoise(frameIndex, frame.first(FrameBytes));
    }
}

} // namespace brivanta::pensim
