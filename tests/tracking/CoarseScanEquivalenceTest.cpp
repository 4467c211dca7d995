// SPDX-License-Identifier: GPL-3.0-or-later
// The block-wise coarse scan against the plain grid walk it replaces, on random frames.
#include "tracking/SpotLocator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace brivanta {
namespace {

// The scan one green byte at a time, as the handlers describe it: rows from the top, every
// second row and column, the first green byte at least `threshold`.
std::optional<CameraPoint> ReferenceScan(const FrameView& frame, CameraRect rect,
                                         std::uint8_t threshold, CoarseScanVariant variant) {
    rect = {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, frame.W),
            std::min(rect.bottom, frame.H)};
    if (rect.left >= rect.right) {
        return std::nullopt;
    }
    if (variant == CoarseScanVariant::Eraser && frame.W != 640) {
        // A fixed 3840-byte step from the first row, stopping where a row would leave the frame.
        const auto size = static_cast<std::int64_t>(frame.ByteSize());
        std::int64_t green = static_cast<std::int64_t>(frame.Offset(rect.left, rect.top)) + 1;
        for (std::int32_t y = rect.top; y < rect.bottom; y += 2, green -= 3840) {
            if (green < 0 || green + (rect.right - 1 - rect.left) * 3 >= size) {
                return std::nullopt;
            }
            for (std::int32_t x = rect.left; x < rect.right; x += 2) {
                if (frame.pixels[green + (x - rect.left) * 3] >= threshold) {
                    return CameraPoint{x, y};
                }
            }
        }
        return std::nullopt;
    }
    const std::int32_t rowEnd =
        variant == CoarseScanVariant::Mouse ? rect.bottom - 2 : rect.bottom;
    for (std::int32_t y = rect.top; y < rowEnd; y += 2) {
        for (std::int32_t x = rect.left; x < rect.right; x += 2) {
            if (frame.Green(x, y) >= threshold) {
                return CameraPoint{x, y};
            }
        }
    }
    return std::nullopt;
}

std::string Describe(const std::optional<CameraPoint>& p) {
    return p ? "(" + std::to_string(p->x) + ", " + std::to_string(p->y) + ")" : "none";
}

struct FrameSize {
    std::int32_t w;
    std::int32_t h;
};

void PrintTo(const FrameSize& s, std::ostream* os) {
    *os << s.w << " x " << s.h;
}

class CoarseScanEquivalence : public ::testing::TestWithParam<FrameSize> {};

// Each round: a frame whose blue and red bytes are anything (bright ones must not count) and
// whose green bytes lie below the threshold, a few bright greens on and off the grid, many
// of them at the rectangle's edges and the 16-pixel block boundaries, and a rectangle with
// odd or even edges that may reach past the frame or be empty.
TEST_P(CoarseScanEquivalence, FindsWhatThePlainGridWalkFinds) {
    const auto [w, h] = GetParam();
    std::mt19937 rng(static_cast<std::uint32_t>(w * 1000 + h));
    auto uniform = [&rng](std::int32_t lo, std::int32_t hi) {
        return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
    };
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    const FrameView view{w, h, bytes.data()};
    constexpr std::uint8_t kEdgeThresholds[] = {0, 1, 128, 129, 254, 255};
    std::int32_t found = 0;

    for (int round = 0; round < 200; ++round) {
        const auto threshold = static_cast<std::uint8_t>(
            round % 3 == 0 ? kEdgeThresholds[uniform(0, 5)] : uniform(0, 255));
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            const std::uint32_t r = rng();
            bytes[i] = static_cast<std::uint8_t>(r);
            bytes[i + 1] = static_cast<std::uint8_t>(threshold == 0 ? 0 : (r >> 8) % threshold);
            bytes[i + 2] = static_cast<std::uint8_t>(r >> 24);
        }
        CameraRect rect{uniform(-3, w / 2), uniform(-3, h / 2), uniform(w / 2, w + 3),
                        uniform(h / 2, h + 3)};
        if (round % 17 == 0) {
            std::swap(rect.left, rect.right); // empty
        }
        const std::int32_t spots = uniform(0, 6);
        for (std::int32_t s = 0; s < spots; ++s) {
            const std::int32_t l = std::clamp(rect.left, 0, w - 1);
            const std::int32_t r = std::clamp(rect.right - 1, 0, w - 1);
            std::int32_t x = uniform(0, w - 1);
            switch (uniform(0, 4)) {
            case 0:
                x = r - uniform(0, 2); // the row's last pixels
                break;
            case 1:
                x = l + uniform(0, 2);
                break;
            case 2:
                x = l + 16 * uniform(0, w / 16) + uniform(-2, 2); // around a block boundary
                break;
            default:
                break;
            }
            x = std::clamp(x, 0, w - 1);
            const std::int32_t y = uniform(0, h - 1);
            bytes[view.Offset(x, y) + 1] = static_cast<std::uint8_t>(uniform(threshold, 255));
        }
        for (const CoarseScanVariant variant :
             {CoarseScanVariant::Mouse, CoarseScanVariant::Pen, CoarseScanVariant::Eraser}) {
            const auto expected = ReferenceScan(view, rect, threshold, variant);
            const auto actual = CoarseScan(view, rect, threshold, variant);
            ASSERT_EQ(Describe(actual), Describe(expected))
                << "round " << round << " variant " << static_cast<int>(variant)
                << " threshold " << int{threshold} << " rect (" << rect.left << ", "
                << rect.top << ", " << rect.right << ", " << rect.bottom << ")";
            found += expected.has_value();
        }
    }
    EXPECT_GT(found, 100) << "the rounds should mostly find something";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CoarseScanEquivalence,
    ::testing::Values(FrameSize{640, 480}, FrameSize{320, 240}, FrameSize{97, 61},
                      FrameSize{1280, 9}, FrameSize{17, 400}),
    [](const ::testing::TestParamInfo<FrameSize>& p) {
        return std::to_string(p.param.w) + "x" + std::to_string(p.param.h);
    });

// One bright grid pixel at every position of a row in turn: the first one must come back,
// wherever it falls in a block or the tail, and a brighter pixel later in the row must not
// win over it.
TEST(CoarseScanEquivalence, EveryGridPositionOfARow) {
    std::vector<std::uint8_t> bytes(640 * 480 * 3, 0);
    const FrameView view{640, 480, bytes.data()};
    for (const CameraRect rect : {CameraRect{0, 0, 640, 480}, CameraRect{3, 1, 637, 479},
                                  CameraRect{1, 0, 18, 480}, CameraRect{5, 2, 6, 480}}) {
        const std::int32_t y = rect.top + 10;
        for (std::int32_t x = rect.left; x < rect.right; x += 2) {
            std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
            bytes[view.Offset(x, y) + 1] = 160;
            if (x + 2 < rect.right) {
                bytes[view.Offset(x + 2, y) + 1] = 255;
            }
            bytes[view.Offset(x, y - 1) + 1] = 255; // between the grid rows
            if (x + 1 < 640) {
                bytes[view.Offset(x + 1, y) + 1] = 255; // between the grid columns
            }
            const auto hit = CoarseScan(view, rect, 160, CoarseScanVariant::Mouse);
            ASSERT_EQ(Describe(hit), Describe(CameraPoint{x, y})) << "rect left " << rect.left;
            ASSERT_EQ(Describe(CoarseScan(view, rect, 161, CoarseScanVariant::Pen)),
                      Describe(x + 2 < rect.right ? std::optional<CameraPoint>(CameraPoint{x + 2, y})
                                                  : std::nullopt));
        }
    }
}

} // namespace
} // namespace brivanta
