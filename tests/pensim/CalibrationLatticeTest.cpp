// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/CalibrationLattice.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

namespace brivanta::pensim {
namespace {

CameraModel Camera(bool rotate180 = false, bool mirror = false) {
    CameraSettings s;
    s.rotate180 = rotate180;
    s.mirror = mirror;
    std::string error;
    return *CameraModel::Create(s, error);
}

// Lattice slot (column, row) of the stored points, as the calibration lays them out.
PixelPoint Slot(const StoredCalibration& c, int column, int row) {
    static constexpr int Index[5][5] = {{0, 104, 1, 105, 2},
                                        {106, 100, 107, 101, 108},
                                        {3, 109, 4, 110, 5},
                                        {111, 102, 112, 103, 113},
                                        {6, 114, 7, 115, 8}};
    const int i = Index[row][column];
    return i >= 100 ? c.secondary[static_cast<std::size_t>(i - 100)]
                    : c.grid[static_cast<std::size_t>(i)];
}

TEST(TargetCentres, FollowTheCalibrationDisplayOnA1024x768Screen) {
    const ScreenSize s{1024, 768};
    EXPECT_EQ(GridTargetCentre(s, 0, 0), (PixelPoint{18, 18}));
    EXPECT_EQ(GridTargetCentre(s, 1, 1), (PixelPoint{512, 384}));
    EXPECT_EQ(GridTargetCentre(s, 2, 2), (PixelPoint{1006, 750}));
    // The done-style squares start at (254, 190), (757, 190), (254, 565), (757, 565); the
    // current-style ones the user aims at are up to a pixel further right and down.
    EXPECT_EQ(CellTargetCentre(s, 0, 0), (PixelPoint{262, 198}));
    EXPECT_EQ(CellTargetCentre(s, 1, 0), (PixelPoint{765, 199}));
    EXPECT_EQ(CellTargetCentre(s, 0, 1), (PixelPoint{262, 573}));
    EXPECT_EQ(CellTargetCentre(s, 1, 1), (PixelPoint{766, 574}));
}

TEST(PerfectCalibration, MeasuredPointsAreWhereTheCameraSeesTheTargets) {
    const CameraModel camera = Camera();
    const auto c = PerfectCalibration(camera);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->projectorPosition, 0);
    EXPECT_EQ(c->screen, (ScreenSize{1024, 768}));
    EXPECT_EQ(c->grid[4], *camera.SpotCentre({512, 384}));
    EXPECT_EQ(c->secondary[0], *camera.SpotCentre({262, 198}));
    EXPECT_EQ(c->secondary[3], *camera.SpotCentre({766, 574}));
}

TEST(PerfectCalibration, TheBorderStandsForTheScreenEdge) {
    const CameraModel camera = Camera();
    const auto c = PerfectCalibration(camera);
    ASSERT_TRUE(c);
    for (int k = 0; k < 5; ++k) {
        for (int r = 0; r < 5; ++r) {
            if (k != 0 && k != 4 && r != 0 && r != 4) {
                continue;
            }
            // The pushed coordinate stands for the screen's edge, the other one for the
            // targets' line: the grid centres and the cell centres (262 or 765.5 across,
            // 198.5 or 573.5 down).
            static constexpr double Across[5] = {0, 262, 512, 765.5, 1024};
            static constexpr double Down[5] = {0, 198.5, 384, 573.5, 768};
            const PointF onScreen{Across[k], Down[r]};
            const auto ideal = camera.ToCamera(onScreen);
            const PixelPoint stored = Slot(*c, k, r);
            EXPECT_NEAR(stored.x, ideal->x, 3.0) << "slot " << k << "," << r;
            EXPECT_NEAR(stored.y, ideal->y, 3.0) << "slot " << k << "," << r;
        }
    }
}

struct PositionCase {
    const char* name;
    bool rotate180;
    bool mirror;
    int position;
};

class TurnedCamera : public ::testing::TestWithParam<PositionCase> {};

// Stored in camera order, a turned camera's lattice is the upright one turned the same way,
// and "Projector Position" tells the mapping to turn the screen point back.
TEST_P(TurnedCamera, StoresTheTurnedLatticeAndItsPosition) {
    const auto& p = GetParam();
    const auto upright = PerfectCalibration(Camera());
    const auto turned = PerfectCalibration(Camera(p.rotate180, p.mirror));
    ASSERT_TRUE(upright && turned);
    EXPECT_EQ(turned->projectorPosition, p.position);
    const bool flipX = p.rotate180 != p.mirror;
    const bool flipY = p.rotate180;
    for (int k = 0; k < 5; ++k) {
        for (int r = 0; r < 5; ++r) {
            const PixelPoint u = Slot(*upright, flipX ? 4 - k : k, flipY ? 4 - r : r);
            const PixelPoint t = Slot(*turned, k, r);
            // Derived points truncate toward zero, so mirrored ones may differ by a pixel, and
            // the border push from them by one more.
            EXPECT_NEAR(t.x, flipX ? 639 - u.x : u.x, 2) << "slot " << k << "," << r;
            EXPECT_NEAR(t.y, flipY ? 479 - u.y : u.y, 2) << "slot " << k << "," << r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, TurnedCamera,
                         ::testing::Values(PositionCase{"Rotate180", true, false, 1},
                                           PositionCase{"Mirror", false, true, 2},
                                           PositionCase{"Rotate180AndMirror", true, true, 3}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FormatSettingLines, WritesTheKeysInTheOrderTheProgramStoresThem) {
    const auto c = PerfectCalibration(Camera());
    ASSERT_TRUE(c);
    std::istringstream text(FormatSettingLines(*c));
    std::vector<std::string> keys;
    for (std::string line; std::getline(text, line);) {
        const auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        keys.push_back(line.substr(0, eq));
    }
    ASSERT_EQ(keys.size(), 53u);
    EXPECT_EQ(keys[0], "Calibration-Screen-x");
    EXPECT_EQ(keys[1], "Calibration-Screen-y");
    EXPECT_EQ(keys[2], "Calibration 1-x");
    EXPECT_EQ(keys[19], "Calibration 9-y");
    EXPECT_EQ(keys[20], "Calibration_2 1-x");
    EXPECT_EQ(keys[51], "Calibration_2 16-y");
    EXPECT_EQ(keys[52], "Projector Position");
}

} // namespace
} // namespace brivanta::pensim
