// SPDX-License-Identifier: GPL-3.0-or-later
// The spot locator on one frame: the grid scan and the spot measure.
#include "BenchFrames.h"

#include "tracking/SpotLocator.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace brivanta::bench {
namespace {

constexpr std::uint8_t kThreshold = 150; // the nearest distance setting
constexpr CameraRect kFullFrame{0, 0, kW, kH};

// A spot in the middle of the projected area.
constexpr std::int32_t kSpotX = 320;
constexpr std::int32_t kSpotY = 240;

// What the mouse handler does with a frame: the scan, and LocateSpot when it found light.
void ScanAndLocate(benchmark::State& state, const std::vector<std::uint8_t>& bytes,
                   CoarseScanVariant variant) {
    const FrameView view{kW, kH, bytes.data()};
    for (auto _ : state) {
        const auto hit = CoarseScan(view, kFullFrame, kThreshold, variant);
        if (hit)
            benchmark::DoNotOptimize(LocateSpot(view, kFullFrame, *hit, kThreshold));
        benchmark::DoNotOptimize(hit);
    }
}

// Nothing bright: the scan walks the whole grid, the worst case of every frame.
void BM_CoarseScanLocateNoLight(benchmark::State& state) {
    ScanAndLocate(state, DimFrame(), CoarseScanVariant::Mouse);
}
BENCHMARK(BM_CoarseScanLocateNoLight)->Name("CoarseScanLocate/NoLight");

// A 3 x 3 spot in the middle of the picture: half the grid, then the measure.
void BM_CoarseScanLocateSpot(benchmark::State& state) {
    ScanAndLocate(state, FrameWithSpot(kSpotX, kSpotY), CoarseScanVariant::Mouse);
}
BENCHMARK(BM_CoarseScanLocateSpot)->Name("CoarseScanLocate/Spot");

// The pen's and the eraser's scans over the same frames.
void BM_CoarseScan(benchmark::State& state, CoarseScanVariant variant, bool withSpot) {
    const auto bytes = withSpot ? FrameWithSpot(kSpotX, kSpotY) : DimFrame();
    const FrameView view{kW, kH, bytes.data()};
    for (auto _ : state)
        benchmark::DoNotOptimize(CoarseScan(view, kFullFrame, kThreshold, variant));
}
BENCHMARK_CAPTURE(BM_CoarseScan, PenSpot, CoarseScanVariant::Pen, true)
    ->Name("CoarseScan/PenSpot");
BENCHMARK_CAPTURE(BM_CoarseScan, PenNoLight, CoarseScanVariant::Pen, false)
    ->Name("CoarseScan/PenNoLight");
BENCHMARK_CAPTURE(BM_CoarseScan, EraserSpot, CoarseScanVariant::Eraser, true)
    ->Name("CoarseScan/EraserSpot");
BENCHMARK_CAPTURE(BM_CoarseScan, EraserNoLight, CoarseScanVariant::Eraser, false)
    ->Name("CoarseScan/EraserNoLight");

// LocateSpot alone, from the grid hit of the spot frame.
void BM_LocateSpot(benchmark::State& state) {
    const auto bytes = FrameWithSpot(kSpotX, kSpotY);
    const FrameView view{kW, kH, bytes.data()};
    const auto hit = CoarseScan(view, kFullFrame, kThreshold, CoarseScanVariant::Mouse);
    if (!hit) {
        state.SkipWithError("the spot frame has no grid hit");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(LocateSpot(view, kFullFrame, *hit, kThreshold));
}
BENCHMARK(BM_LocateSpot)->Name("LocateSpot");

} // namespace
} // namespace brivanta::bench
