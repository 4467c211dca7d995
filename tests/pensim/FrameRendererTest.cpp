// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/FrameRenderer.h"

#include "pensim/CameraModel.h"
#include "tracking/SpotLocator.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace brivanta::pensim {
namespace {

// Byte offset of picture pixel (x, y) as a reader of each layout computes it, written out here
// rather than taken from the simulator: top row first as a camera delivers frames, bottom row
// first as the frame ring holds them.
std::size_t TopFirstOffset(int x, int y) {
    // Each pixel takes three bytes and each row 640 pixels, with no padding at the row ends. Pixel
    // (40, 5) starts at (5 * 640 + 40) * 3 = 9720.
    return (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 3;
}
std::size_t BottomFirstOffset(int x, int y) {
    // Picture row 479 is stored first, at offset 0, and row 0 last, starting at 479 * 640 * 3 =
    // 919680. Only the rows swap; x still runs from left to right.
    return ((480 - 1 - static_cast<std::size_t>(y)) * 640 + static_cast<std::size_t>(x)) * 3;
}
std::size_t OffsetIn(RowOrder order, int x, int y) {
    return order == RowOrder::TopFirst ? TopFirstOffset(x, y) : BottomFirstOffset(x, y);
}

std::uint8_t GreenAt(const std::vector<std::uint8_t>& f, int x, int y) {
    // The green byte is the middle one of the three. This reads the top-first layout only; for a
    // bottom-first frame use OffsetIn with its order.
    return f[TopFirstOffset(x, y) + 1];
}

// Builds a new renderer for each call, so two equal frames cannot owe their likeness to state that
// a renderer kept. Passing std::nullopt as the spot renders a frame with the pen off.
std::vector<std::uint8_t> Render(const RenderSettings& s, std::optional<PixelPoint> spot,
                                 std::uint64_t frameIndex = 0) {
    std::vector<std::uint8_t> frame(FrameBytes);
    FrameRenderer(s).Render(spot, frameIndex, frame);
    return frame;
}

// The parameter pairs a spot centre with a row order. Four points combined with two orders give
// eight cases.
class BrightestGreen : public ::testing::TestWithParam<std::tuple<PixelPoint, RowOrder>> {};

TEST_P(BrightestGreen, LiesAtTheSpotCentre) {
    const auto [c, order] = GetParam();
    RenderSettings s;
    s.rows = order;
    const auto frame = Render(s, c);
    // The init-capture gives the lambda its own copy of order, since a structured binding cannot
    // be captured by name before C++20.
    const auto green = [&frame, order = order](int x, int y) {
        return frame[OffsetIn(order, x, y) + 1];
    };
    // The core saturates; the brightest pixels form a disc centred on the camera point.
    int best = 0;
    long sumX = 0, sumY = 0, count = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const int g = green(x, y);
            // A brighter pixel restarts the sums, so after the loop they cover only the pixels
            // that share the frame's maximum.
            if (g > best) {
                best = g;
                sumX = sumY = count = 0;
            }
            if (g == best) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    EXPECT_EQ(best, 255);
    EXPECT_EQ(green(c.x, c.y), 255);
    ASSERT_GT(count, 0);
    // Compared as a product, because an integer division would hide a centre that is off by a
    // fraction of a pixel. If 21 pixels share the maximum around x = 17, their x values must add
    // up to exactly 357.
    EXPECT_EQ(sumX, c.x * count);
    EXPECT_EQ(sumY, c.y * count);
    // Green leads; red and blue take part of the light.
    const std::size_t at = OffsetIn(order, c.x, c.y);
    // The default background is 16, so a value above 60 in these two bytes has to come from the
    // spot.
    EXPECT_GT(frame[at + 2], 60);
    EXPECT_GT(frame[at], 60);
    EXPECT_LT(frame[at + 2], 255);
}

INSTANTIATE_TEST_SUITE_P(
    Points, BrightestGreen,
    ::testing::Combine(::testing::Values(PixelPoint{320, 240}, PixelPoint{17, 401},
                                         PixelPoint{600, 30}, PixelPoint{101, 100}),
                       ::testing::Values(RowOrder::TopFirst, RowOrder::BottomFirst)),
    [](const auto& p) {
        // The name is built from letters and digits only, as GoogleTest requires, and must be
        // unique in the suite: {17, 401} gives "At17x401TopFirst" and "At17x401BottomFirst".
        const PixelPoint c = std::get<0>(p.param);
        return "At" + std::to_string(c.x) + "x" + std::to_string(c.y) +
               (std::get<1>(p.param) == RowOrder::TopFirst ? "TopFirst" : "BottomFirst");
    });

TEST(FrameRenderer, ByDefaultTheTopRowComesFirst) {
    // A spot near the top of the picture lies in the first rows written, as a camera's does.
    const auto frame = Render(RenderSettings{}, PixelPoint{40, 5});
    EXPECT_EQ(frame[(5 * 640 + 40) * 3 + 1], 255);
    // Row 474 is 479 - 5, the place where the spot would be if the rows were written bottom first.
    // It must show plain background.
    EXPECT_EQ(frame[(474 * 640 + 40) * 3 + 1], 16);
}

TEST(FrameRenderer, BottomFirstIsTheSamePictureWithItsRowsReversed) {
    // Noise and a gradient too: nothing of the picture may depend on the layout.
    RenderSettings top;
    top.noise = 5;
    top.gradient = 40;
    top.seed = 3;
    RenderSettings bottom = top;
    bottom.rows = RowOrder::BottomFirst;
    const PixelPoint spot{123, 77};
    // Both calls use the same seed and frame number 2. The noise depends on both, so a different
    // number would make the pictures differ for a reason other than the row order.
    const auto a = Render(top, spot, 2);
    const auto b = Render(bottom, spot, 2);
    const std::size_t rowBytes = 640 * 3;
    for (std::size_t row = 0; row < 480; ++row) {
        // Row 0 of one frame is compared with row 479 of the other, row 1 with row 478, and so on.
        // The assertion ends the test at the first differing row instead of reporting up to 480 of
        // them.
        ASSERT_TRUE(std::equal(a.begin() + static_cast<std::ptrdiff_t>(row * rowBytes),
                               a.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowBytes),
                               b.begin() + static_cast<std::ptrdiff_t>((479 - row) * rowBytes)))
            << "picture row " << row;
    }
}

TEST(FrameRenderer, PenOffShowsOnlyTheBackgroundLight) {
    RenderSettings s;
    s.ambient = 20;
    s.gradient = 30;
    const auto frame = Render(s, std::nullopt);
    for (int y : {0, 240, 479}) {
        // The gradient adds to the ambient light from left to right: 20 in column 0 and 20 + 30 =
        // 50 in column 639, the same in the top, middle and bottom rows.
        EXPECT_EQ(GreenAt(frame, 0, y), 20);
        EXPECT_EQ(GreenAt(frame, 639, y), 50);
    }
    EXPECT_EQ(FrameRenderer(s).BrightestBackground(), 50);
}

TEST(FrameRenderer, ASpotAtTheFrameEdgeIsCutNotWrapped) {
    const auto frame = Render(RenderSettings{}, PixelPoint{0, 479});
    EXPECT_EQ(GreenAt(frame, 0, 479), 255);
    EXPECT_EQ(GreenAt(frame, 639, 479), 16); // the row's other end
    EXPECT_EQ(GreenAt(frame, 639, 478), 16); // where x = -1 would wrap to
    EXPECT_EQ(GreenAt(frame, 0, 0), 16);
    // A spot wholly outside the picture is valid input and leaves no trace: the frame equals a
    // pen-off frame byte for byte.
    const auto gone = Render(RenderSettings{}, PixelPoint{-500, 100});
    EXPECT_EQ(gone, Render(RenderSettings{}, std::nullopt));
}

TEST(FrameRenderer, NoiseIsReproducibleFromTheSeedAndFrameNumber) {
    RenderSettings s;
    s.noise = 4;
    s.seed = 7;
    const PixelPoint c{200, 200};
    EXPECT_EQ(Render(s, c, 3), Render(s, c, 3));
    // The next frame number changes the noise although the seed is the same, and below another
    // seed changes it for the same frame number.
    EXPECT_NE(Render(s, c, 3), Render(s, c, 4));
    RenderSettings other = s;
    other.seed = 8;
    EXPECT_NE(Render(s, c, 3), Render(other, c, 3));
}

// The name becomes the test's suffix. Fields left as {} keep the default settings.
struct LocatorCase {
    const char* name;
    RenderSettings render;
    CameraSettings camera;
};

class FoundBySpotLocator : public ::testing::TestWithParam<LocatorCase> {};

// The tracking's own spot locator, at the default "Threshold" 150, must find the spot where
// the simulator says it drew it, in a frame rendered in the ring's layout as the locator
// reads it.
TEST_P(FoundBySpotLocator, AtThreshold150TheBoxCentreIsTheCameraPoint) {
    std::string error;
    const auto camera = CameraModel::Create(GetParam().camera, error);
    ASSERT_TRUE(camera) << error;
    RenderSettings render = GetParam().render;
    // The row order is set here for every case, so a value given in the case's render settings has
    // no effect.
    render.rows = RowOrder::BottomFirst;
    const FrameRenderer renderer(render);
    std::vector<std::uint8_t> frame(FrameBytes);
    // The frame number rises with each point while the buffer is reused. Render must therefore
    // replace the whole picture, or the previous spot could be the one the scan hits.
    std::uint64_t index = 0;
    for (const PointF p : {PointF{18, 18}, PointF{512, 384}, PointF{1006, 750},
                           PointF{262.3, 573.8}, PointF{3, 765}, PointF{777, 41}}) {
        const auto c = camera->SpotCentre(p);
        ASSERT_TRUE(c);
        renderer.Render(c, index++, frame);
        const FrameView view{640, 480, frame.data()};
        const CameraRect whole;
        // The coarse scan looks only at grid pixels and gives a starting point. LocateSpot then
        // finds the spot's box from it, so the hit has to be checked before it is dereferenced.
        const auto hit = CoarseScan(view, whole, 150, CoarseScanVariant::Mouse);
        ASSERT_TRUE(hit) << "no grid pixel reaches 150 for screen " << p.x << "," << p.y;
        const SpotBox box = LocateSpot(view, whole, *hit, 150);
        ASSERT_FALSE(box.IsEmpty());
        EXPECT_EQ(box.Centre().x, c->x) << "screen " << p.x << "," << p.y;
        EXPECT_EQ(box.Centre().y, c->y) << "screen " << p.x << "," << p.y;
    }
}

// Starts from the defaults and lets tweak change single render settings. A plain function pointer
// is enough because the lambdas passed in capture nothing.
LocatorCase WithRender(const char* name, void (*tweak)(RenderSettings&)) {
    LocatorCase c{name, {}, {}};
    tweak(c.render);
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FoundBySpotLocator,
    ::testing::Values(LocatorCase{"Defaults", {}, {}},
                      WithRender("Blurred", [](RenderSettings& r) { r.blur = 1.0; }),
                      WithRender("SmallCore", [](RenderSettings& r) { r.spotRadius = 1.0; }),
                      WithRender("LargeCore", [](RenderSettings& r) { r.spotRadius = 5.0; }),
                      WithRender("BrightRoomWithGradient",
                                 [](RenderSettings& r) {
                                     r.ambient = 60;
                                     // At its brightest the background is 60 + 60 = 120, still
                                     // under the threshold of 150, so the background alone does
                                     // not reach it.
                                     r.gradient = 60;
                                 }),
                      LocatorCase{"TurnedBarrelLens",
                                  {},
                                  [] {
                                      CameraSettings s;
                                      s.rotate180 = true;
                                      s.lens.k1 = -0.15;
                                      return s;
                                  }()}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FoundBySpotLocator, WithNoiseTheCentreIsWithinAPixel) {
    std::string error;
    const auto camera = CameraModel::Create(CameraSettings{}, error);
    RenderSettings r;
    r.noise = 3;
    r.rows = RowOrder::BottomFirst;
    const FrameRenderer renderer(r);
    std::vector<std::uint8_t> frame(FrameBytes);
    for (std::uint64_t i = 0; i < 20; ++i) {
        // The spot moves by (50, 37) screen units per frame, from (0, 0) to (950, 703), so each
        // frame tests another place with other noise.
        const PixelPoint c =
            *camera->SpotCentre({50.0 * static_cast<double>(i), 37.0 * static_cast<double>(i)});
        renderer.Render(c, i, frame);
        const FrameView view{640, 480, frame.data()};
        // The parameterised test above scans with the Mouse variant; this one uses Pen, so both
        // are exercised.
        const auto hit = CoarseScan(view, CameraRect{}, 150, CoarseScanVariant::Pen);
        ASSERT_TRUE(hit);
        const CameraPoint found = LocateSpot(view, CameraRect{}, *hit, 150).Centre();
        EXPECT_NEAR(found.x, c.x, 1) << "frame " << i;
        EXPECT_NEAR(found.y, c.y, 1) << "frame " << i;
    }
}

} // namespace
} // namespace brivanta::pensim
