// SPDX-License-Identifier: GPL-3.0-or-later
// The spot's sub-pixel centre and the one mapping call that the frame handlers share.
#include "tracking/SpotMapping.h"

#include "TrackingFixtures.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace brivanta {
namespace {

// A frame whose green bytes a test sets (BGR, bottom row first).
class GreenFrame {
public:
    GreenFrame() : bytes_(static_cast<std::size_t>(kCameraWidth) * kCameraHeight * 3, 16) {}
    void Set(std::int32_t x, std::int32_t y, double green) {
        Byte(x, y) = static_cast<std::uint8_t>(std::lround(std::clamp(green, 0.0, 255.0)));
    }
    // A round light centred at (cx, cy) over what the frame shows there: saturated over its
    // core, then falling off.
    void Light(double cx, double cy) {
        for (std::int32_t y = static_cast<std::int32_t>(cy) - 8; y <= cy + 8; ++y)
            for (std::int32_t x = static_cast<std::int32_t>(cx) - 8; x <= cx + 8; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                const double t = std::max(0.0, d - 2.0) / 1.6;
                Set(x, y, Byte(x, y) + 1.6 * 255 * std::exp(-t * t));
            }
    }
    FrameView View() const { return {kCameraWidth, kCameraHeight, bytes_.data()}; }

private:
    std::uint8_t& Byte(std::int32_t x, std::int32_t y) {
        return bytes_[static_cast<std::size_t>(((kCameraHeight - 1 - y) * kCameraWidth + x) * 3 + 1)];
    }
    std::vector<std::uint8_t> bytes_;
};

SpotBox Measure(const GreenFrame& f, std::uint8_t threshold = 150) {
    const CameraRect all{};
    const auto hit = CoarseScan(f.View(), all, threshold, CoarseScanVariant::Mouse);
    EXPECT_TRUE(hit.has_value());
    return hit ? LocateSpot(f.View(), all, *hit, threshold) : SpotBox{};
}

// The light's true centre comes back to a tenth of a pixel wherever it lies within a pixel,
// although the box is whole pixels; the box centre alone is up to a pixel off.
TEST(SpotMapping, CentroidFindsTheLightBetweenPixels) {
    double worstCentroid = 0;
    double worstBox = 0;
    for (double fx : {0.0, 0.2, 0.5, 0.7, 0.9})
        for (double fy : {0.0, 0.3, 0.6}) {
            GreenFrame f;
            const double cx = 200 + fx;
            const double cy = 150 + fy;
            f.Light(cx, cy);
            const SpotBox box = Measure(f);
            const auto c = GreenCentroid(f.View(), box);
            ASSERT_TRUE(c.has_value());
            worstCentroid = std::max({worstCentroid, std::abs(c->x - cx), std::abs(c->y - cy)});
            const CameraPoint b = box.Centre();
            worstBox = std::max({worstBox, std::abs(b.x - cx), std::abs(b.y - cy)});
        }
    EXPECT_LE(worstCentroid, 0.1);
    EXPECT_GE(worstBox, 0.5);
}

// In a lit room the spot often lies at the edge of a bright area that stays under the
// threshold: a white window, a slide's colour field, a line of ink. Such an area must not
// pull the centroid towards it, whichever side of the spot it lies on (measured from the
// window's dimmest pixel it did, by up to 2 pixels here). What is left is the spot's own
// fall-off, which shows brighter over the area than beside it.
TEST(SpotMapping, CentroidIgnoresABrightAreaBesideTheSpot) {
    struct Area {
        const char* name;
        std::int32_t x0, y0, x1, y1; // inclusive
    };
    const double cx = 300.4, cy = 200.7;
    for (const Area& a : {Area{"right of the spot", 302, 150, 400, 250},
                          Area{"above the spot", 250, 150, 350, 199},
                          Area{"a line below it", 250, 203, 350, 204},
                          Area{"a corner at its left", 200, 100, 298, 199}}) {
        GreenFrame f;
        for (std::int32_t y = a.y0; y <= a.y1; ++y)
            for (std::int32_t x = a.x0; x <= a.x1; ++x)
                f.Set(x, y, 120);
        f.Light(cx, cy);
        const SpotBox box = Measure(f);
        const auto c = GreenCentroid(f.View(), box);
        ASSERT_TRUE(c.has_value()) << a.name;
        EXPECT_NEAR(c->x, cx, 0.6) << a.name;
        EXPECT_NEAR(c->y, cy, 0.6) << a.name;
    }
}

TEST(SpotMapping, CentroidAtTheFrameEdgeAndOfTheEmptyBox) {
    GreenFrame f;
    // A flat light cut by the frame's right edge: its window is cut there too, and the
    // centroid is the middle of what the frame shows of it.
    for (std::int32_t y = 10; y <= 20; ++y)
        for (std::int32_t x = 630; x <= 639; ++x)
            f.Set(x, y, 255);
    const auto c = GreenCentroid(f.View(), SpotBox{632, 13, 639, 17});
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->x, 634.5, 0.01);
    EXPECT_NEAR(c->y, 15.0, 0.01);
    EXPECT_FALSE(GreenCentroid(f.View(), SpotBox{}).has_value());
}

// Mapping 0 reads the table at the box's integer centre; mapping 1 between the entries at
// the centroid. The empty box maps nowhere with either.
TEST(SpotMapping, EachMappingReadsTheTableItsWay) {
    GreenFrame f;
    f.Light(300.5, 250.5);
    const SpotBox box = Measure(f);

    CalibrationTable specified;
    testing::BuildAxisTable(specified);
    const MappedSpot s0 = MapSpot(f.View(), box, specified);
    EXPECT_EQ(s0.Centre, box.Centre());
    EXPECT_EQ(s0.Mapped.Point, specified.Lookup(box.Centre().x, box.Centre().y).Point);

    CalibrationTable precise;
    precise.Mapping = calibration_mapping::Precise;
    testing::BuildAxisTable(precise);
    const MappedSpot s1 = MapSpot(f.View(), box, precise);
    const auto c = GreenCentroid(f.View(), box);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(s1.Mapped.Status, LookupStatus::Mapped);
    EXPECT_EQ(s1.Mapped.Point, precise.LookupAt(c->x, c->y).Point);
    EXPECT_EQ(s1.Centre, (CameraPoint{static_cast<std::int32_t>(std::floor(c->x + 0.5)),
                                      static_cast<std::int32_t>(std::floor(c->y + 0.5))}));

    EXPECT_EQ(MapSpot(f.View(), SpotBox{}, specified).Mapped.Status, LookupStatus::Outside);
    EXPECT_EQ(MapSpot(f.View(), SpotBox{}, precise).Mapped.Status, LookupStatus::Outside);
}

} // namespace
} // namespace brivanta
