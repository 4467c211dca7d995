// SPDX-License-Identifier: GPL-3.0-or-later
#include "canvas/SnapsheetCanvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace brivanta::canvas {
namespace {

using screen_draw::Code;

struct PeerCase {
    const char* name;
    const char* text;
    // Holds nullopt where the text yields no usable window id.
    std::optional<WindowId> peer;
};

class PeerWindowTest : public ::testing::TestWithParam<PeerCase> {};

// The rules are those of scanf's %d: leading white space and a sign are accepted and text after
// the digits is ignored, so "42abc" gives 42. On top of that the result must be positive and fit,
// which is why "0", "-3" and "99999999999" give nothing.
TEST_P(PeerWindowTest, ReadsTheCommandLineAsPercentD) {
    EXPECT_EQ(ParsePeerWindow(GetParam().text), GetParam().peer);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, PeerWindowTest,
    ::testing::Values(PeerCase{"Decimal", "4194311", 4194311u},
                      PeerCase{"LeadingBlanks", " \t77", 77u},
                      PeerCase{"PlusSign", "+5", 5u},
                      PeerCase{"TrailingTextIsLeft", "42abc", 42u},
                      PeerCase{"Empty", "", std::nullopt},
                      PeerCase{"NotANumber", "toolbar", std::nullopt},
                      PeerCase{"Zero", "0", std::nullopt},
                      PeerCase{"Negative", "-3", std::nullopt},
                      PeerCase{"TooLarge", "99999999999", std::nullopt},
                      PeerCase{"SignAlone", "-", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CanvasStateTest, CommandsChangeTheirFlagAndAskForTheRightRepaint) {
    CanvasState s(7u);
    EXPECT_EQ(s.ImageFlag(), 1);
    EXPECT_EQ(s.FrameFlag(), 1);

    EXPECT_EQ(s.OnCommand(2, 0), CommandEffect::None); // stored only: no repaint
    EXPECT_EQ(s.ImageFlag(), 0);
    EXPECT_EQ(s.OnCommand(3, 99), CommandEffect::Repaint);
    EXPECT_EQ(s.OnCommand(6, 0), CommandEffect::Repaint);
    EXPECT_EQ(s.FrameFlag(), 0);
    EXPECT_EQ(s.OnCommand(6, 1), CommandEffect::Repaint);
    EXPECT_EQ(s.FrameFlag(), 1);
    EXPECT_EQ(s.OnCommand(4, 123), CommandEffect::None);
    EXPECT_EQ(s.Peer(), 123u);

    // Codes that change nothing.
    for (const std::int32_t code : {0, 5, 7, -1, 1000}) {
        // The argument 55 differs from the stored flags and from peer 123, so a code that wrongly
        // stored its argument would show in one of the three checks below.
        EXPECT_EQ(s.OnCommand(code, 55), CommandEffect::None) << code;
        EXPECT_EQ(s.ImageFlag(), 0);
        EXPECT_EQ(s.FrameFlag(), 1);
        EXPECT_EQ(s.Peer(), 123u);
    }
    EXPECT_EQ(s.OnCommand(1, 0), CommandEffect::Quit);
}

// A board's background: white and black paint no photograph whatever the image flag says,
// and each change is repainted and reported; a value that names none changes nothing.
TEST(CanvasStateTest, BackgroundCommandChoosesWhatIsPaintedAndAsksForTheReport) {
    CanvasState s(1u);
    EXPECT_TRUE(s.PaintsPhotograph());
    EXPECT_EQ(s.OnCommand(16, 2), CommandEffect::RepaintAndReport);
    EXPECT_EQ(s.Background(), screen_draw::Background::Black);
    EXPECT_FALSE(s.PaintsPhotograph());
    // The accepted values used here are 0, 1 and 2, so -1 and 3 lie just outside them. Black must
    // survive, which shows that a refused value does not fall back to the starting background.
    for (const std::int32_t value : {-1, 3, 1000}) {
        EXPECT_EQ(s.OnCommand(16, value), CommandEffect::None) << value;
        EXPECT_EQ(s.Background(), screen_draw::Background::Black) << value;
    }
    EXPECT_EQ(s.OnCommand(16, 1), CommandEffect::RepaintAndReport);
    EXPECT_FALSE(s.PaintsPhotograph());
    EXPECT_EQ(s.OnCommand(16, 0), CommandEffect::RepaintAndReport);
    EXPECT_TRUE(s.PaintsPhotograph());
    // The background is back at 0 here, so only the image flag can stop the photograph. Both have
    // to allow it before PaintsPhotograph is true.
    s.OnCommand(2, 0); // the image flag still whitens the photograph
    EXPECT_FALSE(s.PaintsPhotograph());
}

TEST(CanvasStateTest, APeerWindowThatIsNoWindowLeavesNoPeer) {
    CanvasState s(std::nullopt);
    EXPECT_EQ(s.OnCommand(4, 0), CommandEffect::None);
    EXPECT_FALSE(s.Peer());
    // Peer 9 is set first so that -9 has something to remove: an invalid id clears the old peer
    // instead of leaving it in place.
    s.OnCommand(4, 9);
    s.OnCommand(4, -9);
    EXPECT_FALSE(s.Peer());
}

TEST(CanvasStateTest, StartsByReportingWindowReadyAndOnTop) {
    const CanvasState s(7u);
    // The reports are compared by position, so their order is fixed: the window id first, then
    // Ready, then the on-top state.
    const auto reports = s.StartReports(0x1a00004u);
    EXPECT_EQ(reports[0], (Report{Code::Window, 0x1a00004}));
    EXPECT_EQ(reports[1], (Report{Code::Ready, 0}));
    EXPECT_EQ(reports[2], (Report{Code::OnTop, 1}));
}

TEST(CanvasStateTest, OnTopCheckReportsChangesOnly) {
    CanvasState s(7u);
    // The state begins as on top, so a first tick of true is no change. Reports come only at ticks
    // 1 and 4, where the value differs from the one before.
    const std::vector<std::pair<bool, std::optional<Report>>> ticks{
        {true, std::nullopt}, // on top since the start
        {false, Report{Code::OnTop, 0}},
        {false, std::nullopt},
        {false, std::nullopt},
        {true, Report{Code::OnTop, 1}},
        {true, std::nullopt},
    };
    for (std::size_t i = 0; i < ticks.size(); ++i)
        EXPECT_EQ(s.OnTopCheck(ticks[i].first), ticks[i].second) << "tick " << i;
}

TEST(EdgeBandTest, CoversEachPixelWithinTheBandOnce) {
    for (const auto& [w, h] : {std::pair{1366, 768}, {1920, 1080}, {40, 20}, {10, 10}, {31, 1}}) {
        // Counting hits per pixel catches both kinds of mistake: a gap leaves 0 and an overlap,
        // say at a corner, leaves 2. Areas exclude their right and bottom edges and must stay
        // inside w x h, as the index below is not range checked.
        std::vector<int> hits(static_cast<std::size_t>(w * h), 0);
        for (const ScreenArea& a : EdgeBandAreas(w, h))
            for (int y = a.top; y < a.bottom; ++y)
                for (int x = a.left; x < a.right; ++x)
                    ++hits[static_cast<std::size_t>(y * w + x)];
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // This states the band independently of how it is cut into areas. In the 31 x 1
                // case the top and bottom edges fall on the same row, which still has to be
                // covered once.
                const bool edge = x < kEdgeBandWidth || y < kEdgeBandWidth ||
                                  x >= w - kEdgeBandWidth || y >= h - kEdgeBandWidth;
                wrong += hits[static_cast<std::size_t>(y * w + x)] != (edge ? 1 : 0);
            }
        EXPECT_EQ(wrong, 0) << w << " x " << h;
    }
}

TEST(PhotographTest, KeepsEveryPixelOfARowThatIsNotAMultipleOfFourBytes) {
    // 1366 pixels: 4098 bytes of 24-bit colour a row; the source rows are padded as well.
    const int w = 1366, h = 5;
    // That is 5476 bytes, or 1369 pixels, per row: 1366 of picture and 3 of filler. The filler
    // keeps 0xDEADBEEF, so reading rows without the stride brings it into the result.
    const std::ptrdiff_t stride = w * 4 + 12;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(stride / 4 * h), 0xDEADBEEF);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[static_cast<std::size_t>(y * (stride / 4) + x)] = static_cast<std::uint32_t>(x * 7 + y * 65536);
    const auto photo = Photograph::Take({pixels.data(), w, h, stride});
    ASSERT_TRUE(photo);
    ASSERT_EQ(photo->Width(), w);
    ASSERT_EQ(photo->Height(), h);
    int wrong = 0;
    // The largest x * 7 is 9555, below 65536, so column and row do not mix and each pixel has its
    // own value. The source has 0 in its top byte, while the photograph is expected to return 0xFF
    // there.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            wrong += photo->At(x, y) != (0xFF000000u | static_cast<std::uint32_t>(x * 7 + y * 65536));
    EXPECT_EQ(wrong, 0);
}

TEST(PhotographTest, NoPhotographWithoutPixelsOrMemory) {
    std::vector<std::uint32_t> pixels(4, 0);
    EXPECT_FALSE(Photograph::Take({}));
    EXPECT_FALSE(Photograph::Take({pixels.data(), 0, 2, 8}));
    std::size_t asked = 0;
    // Stands in for an allocator that is out of memory. It records the request, which is counted
    // in pixels and not in bytes: 2 x 2 asks for 4.
    const auto none = [&asked](std::size_t count) {
        asked = count;
        return std::unique_ptr<std::uint32_t[]>();
    };
    EXPECT_FALSE(Photograph::Take({pixels.data(), 2, 2, 8}, none));
    EXPECT_EQ(asked, 4u);
}

} // namespace
} // namespace brivanta::canvas
