// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/ScreenView.h"

#include "pensim/Homography.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <optional>

namespace brivanta::pensim {

namespace {

// The camera model is run backwards once, when a ScreenView is built, to find the screen pixel
// under each camera pixel's centre and under four points around it. Those answers are kept in two
// tables that do not change afterwards. Render then only looks up the four stored pixels for each
// camera pixel, adds their channels and turns the sums into brightness levels, so a frame needs no
// geometry. A new camera or screen size therefore needs a new ScreenView.
constexpr double CentreX = (FrameWidth - 1) / 2.0;
constexpr double CentreY = (FrameHeight - 1) / 2.0;

/// The screen point that the camera model sends to upright camera point `q`; empty where the
/// camera sees no point of the screen's plane.
class InverseModel {
public:
    // The corners run clockwise from the top left, and settings_.corners must list the camera
    // points in the same order, because FromQuads pairs them by index.
    explicit InverseModel(const CameraModel& camera) : settings_(camera.Settings()) {
        const double w = settings_.screen.width;
        const double h = settings_.screen.height;
        const std::array<PointF, 4> screenCorners{{{0, 0}, {w, 0}, {w, h}, {0, h}}};
        // The model was made from these corners, so both transforms exist.
        const auto keystone = Homography::FromQuads(screenCorners, settings_.corners);
        forward_ = keystone;
        inverse_ = keystone ? keystone->Inverse() : std::nullopt;
    }

    // Takes the steps off from the sensor back to the screen: mirror, half turn, lens, rotation,
    // keystone. The order matters, since these steps do not commute in general.
    [[nodiscard]] std::optional<PointF> ScreenPoint(PointF sensor) const {
        if (!inverse_) {
            return std::nullopt;
        }
        PointF q = sensor;
        if (settings_.mirror) {
            // Pixel 0 swaps with pixel 639, which leaves the centre at 319.5 in place.
            q.x = (FrameWidth - 1) - q.x;
        }
        if (settings_.rotate180) {
            q = {(FrameWidth - 1) - q.x, (FrameHeight - 1) - q.y};
        }
        // The lens: p' = c + (p - c)(1 + k1 r^2) has no closed inverse; a few fixed-point
        // steps converge for the small k1 a webcam has.
        const double k1 = settings_.lens.k1;
        PointF p = q;
        if (k1 != 0.0) {
            // Each round divides the distorted offset by the factor found at the last estimate.
            // With k1 = 0.1 and a point 400 pixels from the centre, the estimates run 363.6, 369.5
            // and on towards 368.7.
            for (int i = 0; i < 20; ++i) {
                const double dx = p.x - CentreX;
                const double dy = p.y - CentreY;
                const double f = 1.0 + k1 * (dx * dx + dy * dy) / (400.0 * 400.0);
                // With a strongly negative k1 the factor can approach zero or change sign, and
                // dividing by it would throw the estimate far away or across the centre.
                if (f <= 0.1) {
                    return std::nullopt;
                }
                p = {CentreX + (q.x - CentreX) / f, CentreY + (q.y - CentreY) / f};
            }
        }
        if (settings_.rotationDegrees != 0.0) {
            // The negative angle turns the point back by the rotation setting.
            const double a = -settings_.rotationDegrees * 3.14159265358979323846 / 180.0;
            const double dx = p.x - CentreX;
            const double dy = p.y - CentreY;
            p = {CentreX + dx * std::cos(a) - dy * std::sin(a),
                 CentreY + dx * std::sin(a) + dy * std::cos(a)};
        }
        const auto s = inverse_->Map(p);
        // A point behind the vanishing line is not on the screen's side of the camera.
        if (!s || forward_->Weight(*s) <= 0.0) {
            return std::nullopt;
        }
        return s;
    }

private:
    CameraSettings settings_;
    std::optional<Homography> forward_;
    std::optional<Homography> inverse_;
};

// Truncation gives the pixel whose square holds the point, so 1023.9 becomes 1023. The test is
// written as a negated "inside" so that a NaN coordinate also counts as wall.
PixelPoint ScreenPixelAt(const std::optional<PointF>& s, ScreenSize screen) {
    if (!s || !(s->x >= 0.0 && s->x < screen.width && s->y >= 0.0 && s->y < screen.height)) {
        return {-1, -1};
    }
    return {static_cast<std::int32_t>(s->x), static_cast<std::int32_t>(s->y)};
}

} // namespace

ScreenView::ScreenView(const CameraModel& camera)
    : screen_(camera.Settings().screen),
      samples_(static_cast<std::size_t>(FrameWidth) * FrameHeight * Samples),
      centres_(static_cast<std::size_t>(FrameWidth) * FrameHeight) {
    const InverseModel inverse(camera);
    // Whole coordinates are pixel centres, so these offsets are the middles of the pixel's four
    // quarters.
    constexpr std::array<PointF, Samples> offsets{
        {{-0.25, -0.25}, {0.25, -0.25}, {-0.25, 0.25}, {0.25, 0.25}}};
    std::size_t i = 0;
    for (std::int32_t y = 0; y < FrameHeight; ++y) {
        for (std::int32_t x = 0; x < FrameWidth; ++x) {
            centres_[static_cast<std::size_t>(y) * FrameWidth + x] =
                ScreenPixelAt(inverse.ScreenPoint({double(x), double(y)}), screen_);
            for (const PointF& o : offsets) {
                // Render walks this table with one running pointer, so its loops must keep this
                // order: row, column, then offset.
                samples_[i++] = ScreenPixelAt(inverse.ScreenPoint({x + o.x, y + o.y}), screen_);
            }
        }
    }
}

// A position outside the frame gets the same answer as one that sees the wall.
PixelPoint ScreenView::LooksAt(std::int32_t x, std::int32_t y) const noexcept {
    if (x < 0 || x >= FrameWidth || y < 0 || y >= FrameHeight) {
        return {-1, -1};
    }
    return centres_[static_cast<std::size_t>(y) * FrameWidth + x];
}

void ScreenView::Render(const ScreenPixels& screen, const ScreenLight& light, double lightFactor,
                        RowOrder rows, std::span<std::uint8_t> frame) const {
    assert(frame.size() >= FrameBytes);
    // The level of a channel whose four samples add up to `sum` (0..4 * 255), saturated.
    std::array<std::uint8_t, Samples * 255 + 1> level{};
    // With the default light and factor 1, a sum of 0 gives 8, two white samples (510) give 58 and
    // four (1020) give 108.
    for (std::size_t sum = 0; sum < level.size(); ++sum) {
        const double v =
            lightFactor * (light.ambient + light.projector * (sum / double(Samples)) / 255.0);
        level[sum] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
    // Without a usable picture each sample is skipped and the whole frame shows only the ambient
    // light.
    const bool usable = screen.pixels && screen.width > 0 && screen.height > 0;
    // Screen pixel of the model -> pixel of the picture given, when their sizes differ.
    const auto column = [&](std::int32_t x) {
        // The 64-bit product cannot overflow, and as x is below the model's width the result stays
        // below the picture's. For 1024 to 1920, column 1023 becomes 1918.
        return screen.width == screen_.width ? x
                                             : int(std::int64_t(x) * screen.width / screen_.width);
    };
    const auto row = [&](std::int32_t y) {
        return screen.height == screen_.height
                   ? y
                   : int(std::int64_t(y) * screen.height / screen_.height);
    };
    const auto* base = reinterpret_cast<const unsigned char*>(screen.pixels);
    const PixelPoint* sample = samples_.data();
    for (std::int32_t y = 0; y < FrameHeight; ++y) {
        std::uint8_t* out = &frame[PixelOffset(0, y, rows)];
        for (std::int32_t x = 0; x < FrameWidth; ++x, out += BytesPerPixel) {
            unsigned r = 0, g = 0, b = 0;
            for (int s = 0; s < Samples; ++s, ++sample) {
                // A wall sample adds nothing but still counts in the division by four, so the
                // screen's edge fades into the wall. The loop header moves the pointer on even
                // here, which keeps it in step with the pixels.
                if (!usable || sample->x < 0) {
                    continue;
                }
                // The stride is in bytes, so the row is found from a byte pointer before it is
                // read as 32-bit pixels.
                const auto* line = reinterpret_cast<const std::uint32_t*>(
                    base + row(sample->y) * screen.strideBytes);
                const std::uint32_t p = line[column(sample->x)];
                r += (p >> 16) & 0xff;
                g += (p >> 8) & 0xff;
                b += p & 0xff;
            }
            out[0] = level[b];
            out[1] = level[g];
            out[2] = level[r];
        }
    }
}

} // namespace brivanta::pensim
