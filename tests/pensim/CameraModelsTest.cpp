// SPDX-License-Identifier: GPL-3.0-or-later
// The cameras that are not ideal: a turned camera, a spot drawn between pixels, a spot that
// wanders, and the named models of "--camera".
#include "pensim/CameraModel.h"
#include "pensim/FrameRenderer.h"
#include "pensim/PensimOptions.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta::pensim {
namespace {

// The green-weighted centre of a top-row-first frame, background taken off.
PointF LightCentre(const std::vector<std::uint8_t>& f, int ambient) {
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x) {
            const double g = f[(static_cast<std::size_t>(y) * FrameWidth + x) * 3 + 1] - ambient;
            if (g > 0) {
                sum += g;
                sx += g * x;
                sy += g * y;
            }
        }
    return {sx / sum, sy / sum};
}

TEST(CameraModels, ATurnedCameraTurnsThePictureAboutItsCentre) {
    CameraSettings straight;
    CameraSettings turned = straight;
    turned.rotationDegrees = 4.0;
    std::string error;
    const auto a = CameraModel::Create(straight, error);
    const auto b = CameraModel::Create(turned, error);
    ASSERT_TRUE(a && b) << error;
    for (const PointF s : {PointF{0, 0}, PointF{1024, 0}, PointF{512, 384}, PointF{100, 700}}) {
        const PointF p = *a->ToCamera(s);
        const PointF q = *b->ToCamera(s);
        const double r0 = std::hypot(p.x - 319.5, p.y - 239.5);
        const double r1 = std::hypot(q.x - 319.5, q.y - 239.5);
        EXPECT_NEAR(r0, r1, 1e-9) << "the distance from the centre stays";
        if (r0 > 10) {
            const double turn = std::atan2(q.y - 239.5, q.x - 319.5) -
                                std::atan2(p.y - 239.5, p.x - 319.5);
            EXPECT_NEAR(std::remainder(turn, 2 * std::numbers::pi), 4.0 * std::numbers::pi / 180.0, 1e-9);
        }
    }
}

// Drawn between pixels, the light's centre is where the camera sees the pen, to a few
// hundredths of a pixel; rounded to a whole pixel, it is up to half a pixel off.
TEST(CameraModels, TheSpotIsDrawnBetweenPixels) {
    RenderSettings between;
    between.subpixel = true;
    const RenderSettings whole;
    std::vector<std::uint8_t> frame(FrameBytes);
    for (const PointF at : {PointF{200.25, 100.5}, PointF{321.7, 240.1}}) {
        FrameRenderer(between).Render(std::optional<PointF>(at), 0, frame);
        const PointF c = LightCentre(frame, 16);
        EXPECT_NEAR(c.x, at.x, 0.03);
        EXPECT_NEAR(c.y, at.y, 0.03);
        FrameRenderer(whole).Render(std::optional<PointF>(at), 0, frame);
        const PointF r = LightCentre(frame, 16);
        EXPECT_NEAR(r.x, std::lround(at.x), 0.01);
        EXPECT_NEAR(r.y, std::lround(at.y), 0.01);
    }
}

// The jitter moves the spot differently in every frame, by about its sigma, and the same
// seed and frame give the same offset.
TEST(CameraModels, JitterWandersFromFrameToFrameReproducibly) {
    RenderSettings s;
    s.jitter = 0.5;
    const FrameRenderer r(s);
    double sum2 = 0;
    constexpr int kFrames = 2000;
    for (int i = 0; i < kFrames; ++i) {
        const PointF j = r.JitterOf(static_cast<std::uint64_t>(i));
        sum2 += j.x * j.x + j.y * j.y;
    }
    EXPECT_NEAR(std::sqrt(sum2 / (2 * kFrames)), 0.5, 0.03);
    EXPECT_EQ(r.JitterOf(7).x, FrameRenderer(s).JitterOf(7).x);
    EXPECT_NE(r.JitterOf(7).x, r.JitterOf(8).x);
    EXPECT_EQ(FrameRenderer(RenderSettings{}).JitterOf(7).x, 0.0);
}

TEST(CameraModels, NamedCamerasSetTheirOptionsAndLaterOptionsChangeThem) {
    auto parse = [](std::vector<std::string_view> args) {
        return ParsePensimOptions(std::span<const std::string_view>(args));
    };
    const auto barrel = parse({"--camera", "barrel"});
    ASSERT_TRUE(barrel.options) << barrel.error;
    EXPECT_EQ(barrel.options->camera.lens.k1, -0.25);
    EXPECT_TRUE(barrel.options->render.subpixel);
    const auto changed = parse({"--camera=tilted", "--rotate", "-2.5", "--jitter", "0.2"});
    ASSERT_TRUE(changed.options) << changed.error;
    EXPECT_EQ(changed.options->camera.rotationDegrees, -2.5);
    EXPECT_EQ(changed.options->render.jitter, 0.2);
    for (const CameraPreset& p : CameraPresets()) {
        PensimOptions o;
        ASSERT_TRUE(ApplyCameraPreset(p.name, o)) << p.name;
        std::string error;
        EXPECT_TRUE(CameraModel::Create(o.camera, error).has_value()) << p.name << ": " << error;
    }
    const auto unknown = parse({"--camera", "fisheye"});
    EXPECT_FALSE(unknown.options);
    EXPECT_NE(unknown.error.find("barrel"), std::string::npos) << unknown.error;
    EXPECT_FALSE(parse({"--rotate", "45"}).options);
    EXPECT_FALSE(parse({"--jitter", "-1"}).options);
    EXPECT_FALSE(parse({"--subpixel=1"}).options);
}

} // namespace
} // namespace brivanta::pensim
