// The mouse handler's cost per frame: ring hand-over, coarse scan, spot measure, lookup and
// the events of a drag, on a 640 x 480 frame with one spot.
#include "annotation/ToolbarModel.h"
#include "calibration/CalibrationTable.h"
#include "capture/CGrabberCallback.h"
#include "capture/FrameRing.h"
#include "shell/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"
#include "tracking/MouseEmulator.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace brivanta {
namespace {

class NullInjector final : public InputInjector {
public:
    bool SendInput(const MouseInput& input) override {
        benchmark::DoNotOptimize(input);
        return true;
    }
    ScreenPoint CursorPos() override { return {}; }
};

std::vector<std::uint8_t> FrameWithSpot(std::int32_t cx, std::int32_t cy) {
    std::vector<std::uint8_t> bytes(640 * 480 * 3, 0);
    for (std::int32_t y = cy - 3; y <= cy + 3; ++y)
        for (std::int32_t x = cx - 3; x <= cx + 3; ++x)
            bytes[static_cast<std::size_t>(((479 - y) * 640 + x) * 3 + 1)] = 255;
    return bytes;
}

void BM_MouseFrameDrag(benchmark::State& st) {
    FrameRing ring;
    ring.CreateSemaphores();
    ring.EnableRing();
    CGrabberCallback grabber(ring);
    grabber.SetFrameSize(640, 480);
    CalibrationTable table;
    table.ScreenWidth = 1024;
    table.ScreenHeight = 768;
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            table.LatticeRef(col, row) = {70 + 100 * col, 40 + 100 * row};
    table.BuildCalibration(false);
    SettingsStore settings;
    settings.MouseSensitivity = 0; // every frame moves
    ToolbarModel toolbar;
    ModeFlags flags;
    FrameHandlerState state;
    state.StrokeActive = true; // dragging: no glide, one move per frame
    NullInjector injector;
    MouseEmulator mouse(grabber, table, settings, toolbar, flags, state, injector, 1024, 768, {},
                        [](std::chrono::milliseconds) {});
    const std::vector<std::uint8_t> a = FrameWithSpot(250, 200);
    const std::vector<std::uint8_t> b = FrameWithSpot(320, 300);
    bool flip = false;
    for (auto _ : st) {
        const auto& f = flip ? a : b;
        flip = !flip;
        grabber.BufferCB(0.0, f.data(), static_cast<std::int32_t>(f.size()));
        benchmark::DoNotOptimize(mouse.MouseFrame());
    }
    ring.Shutdown();
}
BENCHMARK(BM_MouseFrameDrag);

} // namespace
} // namespace brivanta
