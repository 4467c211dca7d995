// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tests of the pen's and the eraser's frame handlers share: a camera whose ring the
// test fills, a calibration that maps the camera's lattice onto a screen of the given size,
// and frames with the light or without it, each handed to the handler once.
#include "annotation/StrokeStore.h"
#include "calibration/ActiveCalibration.h"
#include "tracking/TrackingFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace brivanta::testing {

class ModeFixture : public ::testing::Test {
protected:
    ModeFixture(std::int32_t screenWidth, std::int32_t screenHeight) {
        BuildAxisTable(table, screenWidth, screenHeight);
    }

    /// The handler's frame call.
    virtual std::int32_t HandleFrame() = 0;

    /// The screen point of camera point (x, y), which must be calibrated.
    StrokePoint ScreenOf(std::int32_t x, std::int32_t y) const {
        const LookupResult r = table.Current()->Lookup(x, y);
        EXPECT_EQ(r.Status, LookupStatus::Mapped) << x << "," << y;
        return {r.Point.x, r.Point.y};
    }
    std::int32_t Light(std::int32_t x, std::int32_t y) {
        camera.Feed(TestFrame().Spot(x, y));
        return Frame();
    }
    std::int32_t Dark() {
        camera.Feed(TestFrame());
        return Frame();
    }
    /// One handler call; the slot it took must be back, once.
    std::int32_t Frame() {
        const std::int32_t r = HandleFrame();
        EXPECT_EQ(camera.ring.FreeSlots().Count(), 2);
        EXPECT_EQ(camera.ring.FilledSlots().Count(), 0);
        return r;
    }

    TestCamera camera;
    ActiveCalibration table;
};

} // namespace brivanta::testing
