// SPDX-License-Identifier: GPL-3.0-or-later
// A pen drawing fast on a 1024 x 768 screen, as pensim's camera sees it: frames rendered for
// points along a straight stroke at a given speed and frame rate, through a calibration
// taken on that camera, into the pen handler. How many strokes the store gets for one pen
// stroke says where the 80-pixel jump and the "Draw Sensitivity" filter break it up.
#include "annotation/InkRenderer.h"
#include "annotation/PenMode.h"
#include "annotation/ToolbarModel.h"
#include "calibration/ActiveCalibration.h"
#include "capture/CGrabberCallback.h"
#include "pensim/CalibrationLattice.h"
#include "pensim/CameraModel.h"
#include "pensim/FrameRenderer.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace brivanta {
namespace {

constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;

class NoInk final : public InkRenderer {
public:
    void DrawStart(const InkPen&, StrokePoint, StrokePoint) override {}
    void DrawSegment(const InkPen&, StrokePoint, StrokePoint) override {}
    void DrawRun(const InkPen&, std::span<const StrokePoint>) override {}
};

struct Drawn {
    int frames = 0;     // frames with light
    int strokes = 0;    // records in the store
    double longest = 0; // the longest stroke's length along its points, screen pixels
};

// The pen on at `from`, moving in a straight line to `to` at `speed` screen pixels a second,
// one frame every 1/fps seconds, then off.
Drawn Draw(pensim::PointF from, pensim::PointF to, double speed, int fps) {
    std::string error;
    pensim::CameraSettings cs;
    cs.screen = {kScreenW, kScreenH};
    const auto camera = pensim::CameraModel::Create(cs, error);
    EXPECT_TRUE(camera) << error;
    const auto stored = pensim::PerfectCalibration(*camera);
    EXPECT_TRUE(stored);
    ActiveCalibration calibration;
    CalibrationTable& t = calibration.Points();
    for (int i = 0; i < 9; ++i)
        t.GridPoints[static_cast<std::size_t>(i)] = {stored->grid[static_cast<std::size_t>(i)].x,
                                                     stored->grid[static_cast<std::size_t>(i)].y};
    for (int i = 0; i < 16; ++i)
        t.SecondaryPoints[static_cast<std::size_t>(i)] = {
            stored->secondary[static_cast<std::size_t>(i)].x,
            stored->secondary[static_cast<std::size_t>(i)].y};
    t.ScreenWidth = kScreenW;
    t.ScreenHeight = kScreenH;
    (void)calibration.Rebuild(false);

    FrameRing ring;
    ring.CreateSemaphores();
    ring.EnableRing();
    CGrabberCallback grabber(ring);
    grabber.SetFrameSize(640, 480);
    SettingsStore settings;
    ToolbarModel toolbar;
    toolbar.SetCurrentPenWidth(5);
    toolbar.SetSelectedMode(TrackingMode::Pen);
    ModeFlags flags;
    flags.PenActive = true;
    FrameHandlerState state;
    StrokeStore store;
    NoInk ink;
    PenMode pen(grabber, calibration, settings, toolbar, flags, state, store, ink);

    pensim::RenderSettings rs;
    rs.subpixel = true; // the spot between pixels, as a sensor sees it
    rs.rows = pensim::RowOrder::BottomFirst;
    const pensim::FrameRenderer renderer(rs);
    std::vector<std::uint8_t> frame(pensim::FrameBytes);
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    const int frames = static_cast<int>(std::ceil(length / speed * fps));
    for (int i = 0; i <= frames + 1; ++i) {
        std::optional<pensim::PointF> spot;
        if (i <= frames) {
            const double f = static_cast<double>(i) / frames;
            spot = camera->ToCamera({from.x + f * (to.x - from.x), from.y + f * (to.y - from.y)});
        }
        renderer.Render(spot, static_cast<std::uint64_t>(i), frame);
        grabber.BufferCB(0.0, frame.data(), static_cast<std::int32_t>(frame.size()));
        (void)pen.PenFrame();
    }
    ring.Shutdown();
    Drawn d;
    d.frames = frames + 1;
    if (const auto list = store.CopyList(StrokeListId::Desktop)) {
        d.strokes = static_cast<int>(list->Records.size());
        for (const StrokeRecord& r : list->Records) {
            double len = 0;
            for (std::size_t i = 1; i < r.Points.size(); ++i)
                len += std::hypot(r.Points[i].x - r.Points[i - 1].x,
                                  r.Points[i].y - r.Points[i - 1].y);
            d.longest = std::max(d.longest, len);
        }
    }
    return d;
}

// The jump is 80 screen pixels in x or in y between accepted points: a pen whose steps stay
// below that on both axes draws one stroke however fast it goes; one step past it on either
// axis begins a new stroke (a dot) at every frame.
struct SpeedCase {
    const char* name;
    double angle; // degrees below the horizontal
    double speed; // screen pixels a second
    int fps;
    int strokes; // 0: a new stroke at every frame, one per frame with light
};

void PrintTo(const SpeedCase& c, std::ostream* os) {
    *os << c.name;
}

class FastPenStroke : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(FastPenStroke, BreaksOnlyWhereAStepReaches80PixelsOnAnAxis) {
    const SpeedCase& c = GetParam();
    const double a = c.angle * 3.14159265358979 / 180;
    const pensim::PointF from{150.0, 150.0};
    const pensim::PointF to{from.x + 700 * std::cos(a), from.y + 700 * std::sin(a)};
    const Drawn d = Draw(from, to, c.speed, c.fps);
    if (c.strokes > 0) {
        EXPECT_EQ(d.strokes, c.strokes);
        EXPECT_GT(d.longest, 650.0);
    } else {
        EXPECT_GE(d.strokes, d.frames - 1) << "a dot at (nearly) every frame";
        EXPECT_LT(d.longest, 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strokes, FastPenStroke,
    ::testing::Values(
        // 30 fps: 67 px a frame stays one stroke, 100 px a frame at 30 degrees is 87 in x.
        SpeedCase{"Slant30At2000PerSecond30fps", 30, 2000, 30, 1},
        SpeedCase{"Slant30At3000PerSecond30fps", 30, 3000, 30, 0},
        // 100 px a frame at 45 degrees is 71 on each axis: still one stroke.
        SpeedCase{"Diagonal45At3000PerSecond30fps", 45, 3000, 30, 1},
        // 60 fps halves the steps.
        SpeedCase{"Slant30At4000PerSecond60fps", 30, 4000, 60, 1},
        SpeedCase{"Slant10At3000PerSecond60fps", 10, 3000, 60, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// A level line or an upright one (an underline, the side of a box) stays close to the last
// point in one direction only: slow or fast, it is one stroke along its whole length.
TEST(FastPen, ALineAlongAnAxisIsOneStrokeAtAnySpeed) {
    for (const double speed : {250.0, 1000.0}) {
        const Drawn level = Draw({150, 350}, {850, 350}, speed, 30);
        EXPECT_EQ(level.strokes, 1) << speed;
        EXPECT_GT(level.longest, 650.0) << speed;
        const Drawn upright = Draw({500, 80}, {500, 700}, speed, 30);
        EXPECT_EQ(upright.strokes, 1) << speed;
        EXPECT_GT(upright.longest, 570.0) << speed;
    }
}

} // namespace
} // namespace brivanta
