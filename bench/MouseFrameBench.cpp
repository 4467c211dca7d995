// SPDX-License-Identifier: GPL-3.0-or-later
// The mouse handler's cost per frame while the pen drags: from AcquireFrame over the scan,
// the spot measure and the lookup to the injected move.
#include "BenchFrames.h"

#include "annotation/ToolbarModel.h"
#include "calibration/ActiveCalibration.h"
#include "calibration/CalibrationTable.h"
#include "capture/CGrabberCallback.h"
#include "capture/FrameRing.h"
#include "platform/fake/RecordingInputInjector.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"
#include "tracking/MouseEmulator.h"
#include "tracking/SpotLocator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace brivanta::bench {
namespace {

// The button is held and the light jumps between two points far apart, so that every frame
// leaves the dead zone and moves the pointer. Storing the frame into the ring is not part of
// the handler and runs outside the measured time.
void MouseFrameMove(benchmark::State& st, std::int32_t mapping) {
    FrameRing ring;
    ring.CreateSemaphores();
    ring.EnableRing();
    CGrabberCallback grabber(ring);
    grabber.SetFrameSize(kW, kH);
    ActiveCalibration calibration;
    calibration.Points() = KeystonedTable();
    calibration.Points().Mapping = mapping;
    (void)calibration.Rebuild(false);
    const CalibrationTable& table = *calibration.Current();
    SettingsStore settings; // threshold 150, dead zone 4
    ToolbarModel toolbar;
    ModeFlags flags;
    FrameHandlerState state;
    state.StrokeActive = true;
    RecordingInputInjector injector(table.ScreenWidth, table.ScreenHeight);
    MouseEmulator mouse(grabber, calibration, settings, toolbar, flags, state, injector, {},
                        [](std::chrono::milliseconds) {});
    constexpr CameraPoint kA{250, 200};
    constexpr CameraPoint kB{330, 280};
    for (const CameraPoint p : {kA, kB}) {
        if (table.Lookup(p.x, p.y).Status != LookupStatus::Mapped) {
            st.SkipWithError("the spot lies outside the calibrated region");
            return;
        }
    }
    const std::vector<std::uint8_t> a = FrameWithSpot(kA.x, kA.y);
    const std::vector<std::uint8_t> b = FrameWithSpot(kB.x, kB.y);
    const auto length = static_cast<std::int32_t>(kFrameBytes);
    bool flip = false;
    for (auto _ : st) {
        grabber.BufferCB(0.0, (flip ? a : b).data(), length);
        flip = !flip;
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t lit = mouse.MouseFrame();
        const auto end = std::chrono::steady_clock::now();
        st.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (lit != 1) {
            st.SkipWithError("the handler saw no light");
            break;
        }
        if (injector.Events().size() > 4096)
            injector.Clear();
    }
    if (injector.Events().empty())
        st.SkipWithError("the handler sent no move");
    ring.Shutdown();
}
void BM_MouseFrameMove(benchmark::State& st) {
    MouseFrameMove(st, calibration_mapping::Specified);
}
// "Calibration Mapping" 1: the centroid around the spot and four table entries interpolated.
void BM_MouseFramePrecise(benchmark::State& st) {
    MouseFrameMove(st, calibration_mapping::Precise);
}
BENCHMARK(BM_MouseFrameMove)->Name("MouseFrameMove")->UseManualTime();
BENCHMARK(BM_MouseFramePrecise)->Name("MouseFramePrecise")->UseManualTime();

} // namespace
} // namespace brivanta::bench
