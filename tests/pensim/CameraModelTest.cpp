// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/CameraModel.h"

#include "pensim/Homography.h"

#include <cmath>
#include <gtest/gtest.h>

namespace brivanta::pensim {
namespace {

constexpr double Eps = 1e-6;

struct QuadCase {
    const char* name;
    // Camera points for the screen's top left, top right, bottom right and bottom left, in that
    // order.
    std::array<PointF, 4> to;
};

class HomographyQuads : public ::testing::TestWithParam<QuadCase> {};

// Checks the four corners against the given points, then goes forward and back through the inverse
// over a wider grid, which needs no expected camera positions.
TEST_P(HomographyQuads, MapsTheScreenCornersToTheCornerPointsAndInverts) {
    const std::array<PointF, 4> screen{{{0, 0}, {1024, 0}, {1024, 768}, {0, 768}}};
    const auto h = Homography::FromQuads(screen, GetParam().to);
    ASSERT_TRUE(h);
    const auto inv = h->Inverse();
    ASSERT_TRUE(inv);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto p = h->Map(screen[i]);
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->x, GetParam().to[i].x, Eps) << "corner " << i;
        EXPECT_NEAR(p->y, GetParam().to[i].y, Eps) << "corner " << i;
    }
    // The grid reaches 100 pixels past the left and right edges and 50 above the top. Its last row
    // is y = 726, so it stays on the near side of StrongPerspective's vanishing line at about y =
    // 1002, where Map still gives a point.
    for (double x = -100; x <= 1124; x += 153) {
        for (double y = -50; y <= 818; y += 97) {
            const auto there = h->Map({x, y});
            ASSERT_TRUE(there);
            const auto back = inv->Map(*there);
            ASSERT_TRUE(back);
            EXPECT_NEAR(back->x, x, 1e-6);
            EXPECT_NEAR(back->y, y, 1e-6);
        }
    }
}

// The parallelogram has equal opposite sides, (400, 20) and (40, 300), so its mapping has no
// perspective part. The other extreme, StrongPerspective, widens from 140 pixels at the top to 600
// at the bottom.
INSTANTIATE_TEST_SUITE_P(
    Quads, HomographyQuads,
    ::testing::Values(QuadCase{"DefaultKeystone", CameraSettings{}.corners},
                      QuadCase{"Parallelogram", {{{100, 100}, {500, 120}, {540, 420}, {140, 400}}}},
                      QuadCase{"StrongPerspective",
                               {{{250, 80}, {390, 80}, {620, 470}, {20, 470}}}},
                      QuadCase{"WholeFrame", {{{0, 0}, {640, 0}, {640, 480}, {0, 480}}}}),
    [](const auto& p) { return std::string(p.param.name); });

// In the dented quad (10, 10) lies inside the triangle of the other three points; in the crossed
// one the first and third sides meet at (50, 50).
TEST(Homography, RefusesQuadsThatAreNotConvex) {
    const std::array<PointF, 4> screen{{{0, 0}, {1024, 0}, {1024, 768}, {0, 768}}};
    EXPECT_FALSE(Homography::FromQuads(screen, {{{0, 0}, {100, 0}, {10, 10}, {0, 100}}})); // dent
    EXPECT_FALSE(
        Homography::FromQuads(screen, {{{0, 0}, {100, 100}, {100, 0}, {0, 100}}})); // crossed
    EXPECT_FALSE(
        Homography::FromQuads(screen, {{{0, 0}, {50, 0}, {100, 0}, {0, 100}}})); // three in line
}

TEST(LensDistortion, ZeroIsTheIdentity) {
    const LensDistortion none{0.0};
    // The steps give halves and quarters, which a double holds exactly, so the comparison can be
    // exact. The range runs past the frame on all sides.
    for (double x = -20; x < 660; x += 37.5) {
        for (double y = -20; y < 500; y += 41.25) {
            EXPECT_EQ(none.Apply({x, y}), (PointF{x, y}));
        }
    }
}

TEST(LensDistortion, BarrelPullsPointsTowardTheCentreAlongTheirRadius) {
    const LensDistortion barrel{-0.2};
    const PointF centre{319.5, 239.5};
    // Pixel centres have whole coordinates, so the frame spans -0.5 to 639.5 and -0.5 to 479.5,
    // with its middle at (319.5, 239.5). The corner is 320 and 240 away from it; scaled by 0.8
    // that is 256 and 192, which puts it at (63.5, 47.5).
    EXPECT_EQ(barrel.Apply(centre), centre);
    // At the frame's corner r = 1, so the corner moves 20% of the way in.
    const PointF corner = barrel.Apply({-0.5, -0.5});
    EXPECT_NEAR(corner.x, 319.5 - 320 * 0.8, Eps);
    EXPECT_NEAR(corner.y, 239.5 - 240 * 0.8, Eps);
}

// These corners form a convex quad but start at the top right and run anticlockwise. The message
// has to name the option that gives a mirrored picture.
TEST(CameraModel, RefusesCornersThatRunTheOtherWayRound) {
    CameraSettings s;
    s.corners = {{{565, 62}, {80, 50}, {30, 440}, {615, 452}}}; // a mirror given as corners
    std::string error;
    EXPECT_FALSE(CameraModel::Create(s, error));
    EXPECT_NE(error.find("--mirror"), std::string::npos);
}

TEST(CameraModel, ScreenCornersLandOnTheCornerPointsAndTheSpotIsRounded) {
    std::string error;
    const auto camera = CameraModel::Create(CameraSettings{}, error);
    ASSERT_TRUE(camera) << error;
    // The expected corners are read back from the camera, so the test follows the default settings
    // if they change.
    const auto& c = camera->Settings().corners;
    const std::array<PointF, 4> screen{{{0, 0}, {1024, 0}, {1024, 768}, {0, 768}}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto p = camera->ToCamera(screen[i]);
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->x, c[i].x, Eps);
        EXPECT_NEAR(p->y, c[i].y, Eps);
        EXPECT_EQ(camera->SpotCentre(screen[i]),
                  (PixelPoint{static_cast<int>(std::lround(c[i].x)),
                              static_cast<int>(std::lround(c[i].y))}));
    }
}

// The divisor of the projection falls from 1 at the screen's top to 140 / 600 at y = 768. It is
// about 0.10 at y = 900 and -0.10 at y = 1100, where dividing would still give finite but
// meaningless coordinates. The spot at y = 900 counts although it lies near camera y = 1130, far
// below the frame.
TEST(CameraModel, NoSpotBeyondTheVanishingLine) {
    CameraSettings s;
    s.corners = {{{250, 80}, {390, 80}, {620, 470}, {20, 470}}};
    std::string error;
    const auto camera = CameraModel::Create(s, error);
    ASSERT_TRUE(camera) << error;
    // The picture's bottom edge is much wider than its top: the screen's vanishing line lies
    // about 1000 pixels below its top, and what lies beyond it no camera sees.
    EXPECT_TRUE(camera->SpotCentre({512, 900}));
    EXPECT_FALSE(camera->SpotCentre({512, 1100}));
    EXPECT_FALSE(camera->ToCamera({512, 20000}));
}

struct TurnCase {
    const char* name;
    bool rotate180;
    bool mirror;
    // Where a turned sensor puts the upright picture's pixel (x, y).
    PixelPoint (*expected)(PixelPoint upright);
};

class CameraTurn : public ::testing::TestWithParam<TurnCase> {};

TEST_P(CameraTurn, MovesTheSpotAsATurnedCameraWould) {
    std::string error;
    CameraSettings upright;
    upright.lens.k1 = -0.1;
    // Copied from the upright settings, lens included, so the two cameras differ in nothing but
    // the turn.
    CameraSettings turned = upright;
    turned.rotate180 = GetParam().rotate180;
    turned.mirror = GetParam().mirror;
    const auto a = CameraModel::Create(upright, error);
    const auto b = CameraModel::Create(turned, error);
    ASSERT_TRUE(a && b) << error;
    // Whole pixels and exact halves, where a turn applied before rounding would be off by one.
    for (const PointF p : {PointF{0, 0}, PointF{512, 384}, PointF{1023, 767}, PointF{100.5, 700.25},
                           PointF{900, 20}, PointF{-30, 400}}) {
        const auto seen = b->SpotCentre(p);
        ASSERT_TRUE(seen);
        // The turn is applied to the rounded pixel. A spot at x = 100.5 rounds to 101 and mirrors
        // to 538; mirrored first, it would be 538.5 and round to 539.
        EXPECT_EQ(*seen, GetParam().expected(*a->SpotCentre(p))) << p.x << "," << p.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Turns, CameraTurn,
                         ::testing::Values(TurnCase{"Rotate180", true, false,
                                                    [](PixelPoint p) {
                                                        return PixelPoint{639 - p.x, 479 - p.y};
                                                    }},
                                           TurnCase{"Mirror", false, true,
                                                    [](PixelPoint p) {
                                                        return PixelPoint{639 - p.x, p.y};
                                                    }},
                                           TurnCase{"Rotate180AndMirror", true, true,
                                                    [](PixelPoint p) {
                                                        // The half turn and the mirror each flip x, and 639
                                                        // - (639 - x) is x again, so what remains is the
                                                        // flip of y.
                                                        return PixelPoint{p.x, 479 - p.y};
                                                    }}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace brivanta::pensim
