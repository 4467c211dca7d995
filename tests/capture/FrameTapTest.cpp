// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/FrameTap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace brivanta {
namespace {

// A 4 x 3 frame, top row first, whose pixel (x, y) has green 10 * y + x.
std::vector<std::uint8_t> Rows(std::int32_t stride) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(stride) * 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            data[static_cast<std::size_t>(y * stride + x * 3 + 1)] = static_cast<std::uint8_t>(10 * y + x);
    return data;
}

CameraFrame Frame(const std::vector<std::uint8_t>& data, std::int32_t stride, std::int32_t length) {
    CameraFrame f;
    f.Data = data.data();
    f.Width = 4;
    f.Height = 3;
    f.Stride = stride;
    f.Length = length;
    f.TopRowFirst = true;
    return f;
}

TEST(FrameTap, KeepsNothingWhileNobodyWatches) {
    FrameTap tap;
    const auto data = Rows(12);
    tap.Offer(Frame(data, 12, 36));
    FrameTap::Picture picture;
    EXPECT_FALSE(tap.TakeNewest(picture));
    EXPECT_TRUE(tap.TakeLevels().empty());
}

TEST(FrameTap, GivesTheNewestFrameInTheRingsLayoutOnceAndEveryFramesLevel) {
    FrameTap tap;
    tap.SetActive(true);
    const auto data = Rows(16); // rows padded to 16 bytes
    tap.Offer(Frame(data, 16, 36));
    tap.Offer(Frame(data, 16, 36));
    FrameTap::Picture picture;
    ASSERT_TRUE(tap.TakeNewest(picture));
    EXPECT_EQ(picture.Sequence, 2u);
    ASSERT_EQ(picture.Pixels.size(), 36u);
    // Bottom row first, packed: the first pixel in memory is (0, 2).
    EXPECT_EQ(picture.Pixels[1], 20);
    EXPECT_EQ(picture.Pixels[36 - 3 + 1], 3) << "the last is (3, 0)";
    EXPECT_FALSE(tap.TakeNewest(picture)) << "nothing newer";
    EXPECT_EQ(tap.TakeLevels(), (std::vector<std::uint8_t>{23, 23}));
    EXPECT_TRUE(tap.TakeLevels().empty());
}

TEST(FrameTap, ReadsNoFurtherThanTheFramesLength) {
    // The last row cut short: only whole rows within Length count.
    const auto data = Rows(12);
    EXPECT_EQ(FrameTap::BrightestGreen(Frame(data, 12, 30)), 13);
    EXPECT_EQ(FrameTap::BrightestGreen(Frame(data, 12, 36)), 23);
    EXPECT_EQ(FrameTap::BrightestGreen(Frame(data, 12, 0)), 0);
}

TEST(FrameTap, MeasuresAYuvFrameAsThePictureItShows) {
    // Black in YUY2 (Y 16, U and V 128): its bytes read as BGR would give green 128.
    std::vector<std::uint8_t> yuy2;
    for (int i = 0; i < 4 * 3 / 2; ++i)
        yuy2.insert(yuy2.end(), {16, 128, 16, 128});
    CameraFrame f;
    f.Data = yuy2.data();
    f.Width = 4;
    f.Height = 3;
    f.Length = 36;
    f.TopRowFirst = true;
    f.Pixels = FramePixels::YUY2;
    FrameTap tap;
    tap.SetActive(true);
    tap.Offer(f);
    const auto levels = tap.TakeLevels();
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_LT(levels[0], 8);
}

TEST(FrameTap, DropsTheOldestLevelsForALateReader) {
    FrameTap tap;
    tap.SetActive(true);
    const auto data = Rows(12);
    for (std::size_t i = 0; i < FrameTap::kLevelsKept + 5; ++i)
        tap.Offer(Frame(data, 12, 36));
    EXPECT_EQ(tap.TakeLevels().size(), FrameTap::kLevelsKept);
    tap.SetActive(false);
    FrameTap::Picture picture;
    EXPECT_FALSE(tap.TakeNewest(picture)) << "switched off, nothing is kept";
}

} // namespace
} // namespace brivanta
