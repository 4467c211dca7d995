#include "pensim/FrameRenderer.h"

#include "pensim/CameraModel.h"
#include "tracking/SpotLocator.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace brivanta::pensim {
namespace {

// Reads the frame the way a consumer of the camera's format does: bottom row first, blue,
// green, red; written out here rather than taken from the simulator.
std::uint8_t GreenAt(const std::vector<std::uint8_t>& f, int x, int y) {
    return f[((480 - 1 - static_cast<std::size_t>(y)) * 640 + static_cast<std::size_t>(x)) * 3 + 1];
}

std::vector<std::uint8_t> Render(const RenderSettings& s, std::optional<PixelPoint> spot,
                                 std::uint64_t frameIndex = 0) {
    std::vector<std::uint8_t> frame(FrameBytes);
    FrameRenderer(s).Render(spot, frameIndex, frame);
    return frame;
}

class BrightestGreen : public ::testing::TestWithParam<PixelPoint> {};

TEST_P(BrightestGreen, LiesAtTheSpotCentre) {
    const PixelPoint c = GetParam();
    const auto frame = Render(RenderSettings{}, c);
    // The core saturates; the brightest pixels form a disc centred on the camera point.
    int best = 0;
    long sumX = 0, sumY = 0, count = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const int g = GreenAt(frame, x, y);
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
    EXPECT_EQ(GreenAt(frame, c.x, c.y), 255);
    ASSERT_GT(count, 0);
    EXPECT_EQ(sumX, c.x * count);
    EXPECT_EQ(sumY, c.y * count);
    // Green leads; red and blue take part of the light.
    const std::size_t at =
        ((479 - static_cast<std::size_t>(c.y)) * 640 + static_cast<std::size_t>(c.x)) * 3;
    EXPECT_GT(frame[at + 2], 60);
    EXPECT_GT(frame[at], 60);
    EXPECT_LT(frame[at + 2], 255);
}

INSTANTIATE_TEST_SUITE_P(Points, BrightestGreen,
                         ::testing::Values(PixelPoint{320, 240}, PixelPoint{17, 401},
                                           PixelPoint{600, 30}, PixelPoint{101, 100}),
                         [](const auto& p) {
                             return "At" + std::to_string(p.param.x) + "x" +
                                    std::to_string(p.param.y);
                         });

TEST(FrameRenderer, PenOffShowsOnlyTheBackgroundLight) {
    RenderSettings s;
    s.ambient = 20;
    s.gradient = 30;
    const auto frame = Render(s, std::nullopt);
    for (int y : {0, 240, 479}) {
        EXPECT_EQ(GreenAt(frame, 0, y), 20);
        EXPECT_EQ(GreenAt(frame, 639, y), 50);
    }
    EXPECT_EQ(FrameRenderer(s).BrightestBackground(), 50);
}

TEST(FrameRenderer, ASpotAtTheFrameEdgeIsCutNotWrapped) {
    const auto frame = Render(RenderSettings{}, PixelPoint{0, 479});
    EXPECT_EQ(GreenAt(frame, 0, 479), 255);
    EXPECT_EQ(GreenAt(frame, 639, 479), 16); // the row's other end
    EXPECT_EQ(GreenAt(frame, 0, 0), 16);
    const auto gone = Render(RenderSettings{}, PixelPoint{-500, 100});
    EXPECT_EQ(gone, Render(RenderSettings{}, std::nullopt));
}

TEST(FrameRenderer, NoiseIsReproducibleFromTheSeedAndFrameNumber) {
    RenderSettings s;
    s.noise = 4;
    s.seed = 7;
    const PixelPoint c{200, 200};
    EXPECT_EQ(Render(s, c, 3), Render(s, c, 3));
    EXPECT_NE(Render(s, c, 3), Render(s, c, 4));
    RenderSettings other = s;
    other.seed = 8;
    EXPECT_NE(Render(s, c, 3), Render(other, c, 3));
}

struct LocatorCase {
    const char* name;
    RenderSettings render;
    CameraSettings camera;
};

class FoundBySpotLocator : public ::testing::TestWithParam<LocatorCase> {};

// The tracking's own spot locator, at the default "Threshold" 150, must find the spot where
// the simulator says it drew it.
TEST_P(FoundBySpotLocator, AtThreshold150TheBoxCentreIsTheCameraPoint) {
    std::string error;
    const auto camera = CameraModel::Create(GetParam().camera, error);
    ASSERT_TRUE(camera) << error;
    const FrameRenderer renderer(GetParam().render);
    std::vector<std::uint8_t> frame(FrameBytes);
    std::uint64_t index = 0;
    for (const PointF p : {PointF{18, 18}, PointF{512, 384}, PointF{1006, 750},
                           PointF{262.3, 573.8}, PointF{3, 765}, PointF{777, 41}}) {
        const auto c = camera->SpotCentre(p);
        ASSERT_TRUE(c);
        renderer.Render(c, index++, frame);
        const FrameView view{640, 480, frame.data()};
        const CameraRect whole;
        const auto hit = CoarseScan(view, whole, 150, CoarseScanVariant::Mouse);
        ASSERT_TRUE(hit) << "no grid pixel reaches 150 for screen " << p.x << "," << p.y;
        const SpotBox box = LocateSpot(view, whole, *hit, 150);
        ASSERT_FALSE(box.IsEmpty());
        EXPECT_EQ(box.Centre().x, c->x) << "screen " << p.x << "," << p.y;
        EXPECT_EQ(box.Centre().y, c->y) << "screen " << p.x << "," << p.y;
    }
}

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
    const FrameRenderer renderer(r);
    std::vector<std::uint8_t> frame(FrameBytes);
    for (std::uint64_t i = 0; i < 20; ++i) {
        const PixelPoint c =
            *camera->SpotCentre({50.0 * static_cast<double>(i), 37.0 * static_cast<double>(i)});
        renderer.Render(c, i, frame);
        const FrameView view{640, 480, frame.data()};
        const auto hit = CoarseScan(view, CameraRect{}, 150, CoarseScanVariant::Pen);
        ASSERT_TRUE(hit);
        const CameraPoint found = LocateSpot(view, CameraRect{}, *hit, 150).Centre();
        EXPECT_NEAR(found.x, c.x, 1) << "frame " << i;
        EXPECT_NEAR(found.y, c.y, 1) << "frame " << i;
    }
}

} // namespace
} // namespace brivanta::pensim
