// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/SpotMapping.h"

#include <algorithm>
#include <cmath>

namespace brivanta {

namespace {

// How far past the box the light is still weighed, in camera pixels: the box holds the
// spot's bright core only (and not all of it: the locator drops the rows before its last
// threshold raise), its fall-off lies around it.
constexpr double kMargin = 3.0;
constexpr double kMaxHalf = 24.0;

// The weighted centroid of the square window of half size `half` around (cx, cy), cut to
// the frame; each pixel weighs its green byte less the pedestal, the brightest pixel on the
// window's outline (nothing when dimmer).
//
// Why the outline's brightest and not the window's dimmest: in a lit room the spot often lies
// at the edge of a bright area (a white window, a slide's colour field, ink), just under the
// threshold, that covers part of the window. Measured from the dimmest pixel, that area
// weighs as much as the spot's own fall-off and pulls the centroid towards it by several
// pixels. Lying on the outline, it raises the pedestal instead and weighs nothing. On a
// dark picture the outline is as dark as the dimmest pixel and nothing changes. A side that
// the frame's edge cut off is no outline: the light may go on beyond it.
std::optional<CameraPointF> WindowCentroid(const FrameView& frame, double cx, double cy,
                                           double half) noexcept {
    const std::int32_t wantX0 = static_cast<std::int32_t>(std::lround(cx - half));
    const std::int32_t wantY0 = static_cast<std::int32_t>(std::lround(cy - half));
    const std::int32_t wantX1 = static_cast<std::int32_t>(std::lround(cx + half));
    const std::int32_t wantY1 = static_cast<std::int32_t>(std::lround(cy + half));
    const std::int32_t x0 = std::max(0, wantX0);
    const std::int32_t y0 = std::max(0, wantY0);
    const std::int32_t x1 = std::min(frame.W - 1, wantX1);
    const std::int32_t y1 = std::min(frame.H - 1, wantY1);
    if (x1 < x0 || y1 < y0)
        return std::nullopt;
    int pedestal = -1;
    const auto outline = [&](std::int32_t x, std::int32_t y) {
        pedestal = std::max<int>(pedestal, frame.Green(x, y));
    };
    for (std::int32_t x = x0; x <= x1; ++x) {
        if (y0 == wantY0)
            outline(x, y0);
        if (y1 == wantY1)
            outline(x, y1);
    }
    for (std::int32_t y = y0; y <= y1; ++y) {
        if (x0 == wantX0)
            outline(x0, y);
        if (x1 == wantX1)
            outline(x1, y);
    }
    if (pedestal < 0) {
        // Cut on every side (a window larger than the frame): the dimmest pixel.
        pedestal = 255;
        for (std::int32_t y = y0; y <= y1; ++y)
            for (std::int32_t x = x0; x <= x1; ++x)
                pedestal = std::min<int>(pedestal, frame.Green(x, y));
    }
    // At most 49 x 49 pixels of at most 255: the sums are exact in 64 bits.
    std::int64_t sum = 0, sumX = 0, sumY = 0;
    for (std::int32_t y = y0; y <= y1; ++y)
        for (std::int32_t x = x0; x <= x1; ++x) {
            const std::int64_t w = std::max(0, frame.Green(x, y) - pedestal);
            sum += w;
            sumX += w * x;
            sumY += w * y;
        }
    if (sum == 0)
        return CameraPointF{(x0 + x1) / 2.0, (y0 + y1) / 2.0};
    return CameraPointF{static_cast<double>(sumX) / static_cast<double>(sum),
                        static_cast<double>(sumY) / static_cast<double>(sum)};
}

} // namespace

std::optional<CameraPointF> GreenCentroid(const FrameView& frame, const SpotBox& box) noexcept {
    if (box.IsEmpty() || frame.pixels == nullptr || box.maxX < box.minX || box.maxY < box.minY)
        return std::nullopt;
    // A square around the box's middle, so that the light falls in it evenly on every side,
    // then once more around the first centroid.
    const double half =
        std::min(kMaxHalf, std::max(box.maxX - box.minX, box.maxY - box.minY) / 2.0 + kMargin);
    const auto first =
        WindowCentroid(frame, (box.minX + box.maxX) / 2.0, (box.minY + box.maxY) / 2.0, half);
    if (!first)
        return std::nullopt;
    return WindowCentroid(frame, first->x, first->y, half);
}

MappedSpot MapSpot(const FrameView& frame, const SpotBox& box,
                   const CalibrationTable& table) noexcept {
    MappedSpot s;
    s.Centre = box.Centre();
    // The empty box means "no spot measured": its centre (500, 500) is meant to fall outside
    // the region, but a region that reaches that far must not map it.
    if (box.IsEmpty())
        return s;
    if (table.Mapping != calibration_mapping::Precise) {
        s.Mapped = table.Lookup(s.Centre.x, s.Centre.y);
        return s;
    }
    const std::optional<CameraPointF> c = GreenCentroid(frame, box);
    if (!c) {
        s.Mapped = table.Lookup(s.Centre.x, s.Centre.y);
        return s;
    }
    s.Centre = {static_cast<std::int32_t>(std::floor(c->x + 0.5)),
                static_cast<std::int32_t>(std::floor(c->y + 0.5))};
    s.Mapped = table.LookupAt(c->x, c->y);
    return s;
}

} // namespace brivanta
