// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InputInjector.h"
#include "platform/fake/RecordingInputInjector.h"

#include <gtest/gtest.h>

namespace brivanta {
namespace {

// Checks that a screen pixel scaled to the 0 to 65535 range of absolute mouse input converts back
// to the same pixel, and that the recording injector tracks its cursor through the same
// conversion.
class CoordinateRoundTrip : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(CoordinateRoundTrip, EveryPixelOfTheAxisComesBackExactly) {
    const std::int32_t extent = GetParam();
    for (std::int32_t p = 0; p < extent; ++p) {
        const std::int32_t n = NormaliseCoordinate(p, extent);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 65535);
        // Truncating both ways would lose a pixel: 300 of 1024 becomes 19199, which scales back to
        // 299.98.
        ASSERT_EQ(PixelOfCoordinate(n, extent), p) << "extent " << extent << " n " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, CoordinateRoundTrip,
                         ::testing::Values(1, 480, 640, 768, 1024, 1080, 1366, 1920, 2160, 3840,
                                           7680, 65535),
                         [](const auto& row) { return "Px" + std::to_string(row.param); });

TEST(Coordinates, NormalisationTruncatesAndOutsideValuesClamp) {
    // 512 * 65535 / 1024 is 32767.5, and the fraction is dropped.
    EXPECT_EQ(NormaliseCoordinate(512, 1024), 32767);
    EXPECT_EQ(NormaliseCoordinate(1023, 1024), 65471);
    EXPECT_EQ(NormaliseCoordinate(5, 0), 0);
    // The top value scales to 1024, one past the last pixel, so it is held at 1023.
    EXPECT_EQ(PixelOfCoordinate(65535, 1024), 1023);
    EXPECT_EQ(PixelOfCoordinate(-40, 1024), 0);
    EXPECT_EQ(PixelOfCoordinate(70000, 1024), 1023);
}

TEST(RecordingInjector, FollowsAbsoluteMovesOnly) {
    RecordingInputInjector injector(1024, 768);
    using namespace mouse_flags;
    injector.SendInput({NormaliseCoordinate(300, 1024), NormaliseCoordinate(200, 768), 0,
                        Move | Absolute, 0, 0});
    // Without the Move flag the zero coordinates must not shift the cursor, yet the event still
    // counts as recorded.
    injector.SendInput({0, 0, 0, LeftDown | Absolute, 0, 0});
    EXPECT_EQ(injector.CursorPos(), (ScreenPoint{300, 200}));
    EXPECT_EQ(injector.Events().size(), 2u);
}

} // namespace
} // namespace brivanta
