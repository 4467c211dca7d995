#include "capture/FrameRing.h"
#include "tracking/SpotLocator.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int32_t W = 640;
constexpr std::int32_t H = 480;
constexpr std::uint8_t Threshold = 150;
constexpr brivanta::CameraRect FullFrame{0, 0, W, H};

// A 640 x 480 frame with a dim background and, if asked, one 8 x 8 spot with a bright core
// low in the picture, so the grid scan runs over most of the frame before it finds it.
std::vector<std::uint8_t> MakeFrame(bool withSpot) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(W * H * 3), 30);
    if (withSpot) {
        const brivanta::FrameView view{W, H, bytes.data()};
        for (std::int32_t y = 400; y < 408; ++y) {
            for (std::int32_t x = 500; x < 508; ++x) {
                const bool core = x >= 502 && x < 506 && y >= 402 && y < 406;
                bytes[view.Offset(x, y) + 1] = core ? 250 : 175;
            }
        }
    }
    return bytes;
}

void BM_CoarseScan(benchmark::State& state, brivanta::CoarseScanVariant variant, bool withSpot) {
    const auto bytes = MakeFrame(withSpot);
    const brivanta::FrameView view{W, H, bytes.data()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(brivanta::CoarseScan(view, FullFrame, Threshold, variant));
    }
}
BENCHMARK_CAPTURE(BM_CoarseScan, MouseSpot, brivanta::CoarseScanVariant::Mouse, true);
BENCHMARK_CAPTURE(BM_CoarseScan, MouseNone, brivanta::CoarseScanVariant::Mouse, false);
BENCHMARK_CAPTURE(BM_CoarseScan, PenSpot, brivanta::CoarseScanVariant::Pen, true);
BENCHMARK_CAPTURE(BM_CoarseScan, PenNone, brivanta::CoarseScanVariant::Pen, false);
BENCHMARK_CAPTURE(BM_CoarseScan, EraserSpot, brivanta::CoarseScanVariant::Eraser, true);
BENCHMARK_CAPTURE(BM_CoarseScan, EraserNone, brivanta::CoarseScanVariant::Eraser, false);

// LocateSpot from the grid hit of the spot frame.
void BM_LocateSpot(benchmark::State& state) {
    const auto bytes = MakeFrame(true);
    const brivanta::FrameView view{W, H, bytes.data()};
    const auto hit =
        brivanta::CoarseScan(view, FullFrame, Threshold, brivanta::CoarseScanVariant::Pen);
    if (!hit) {
        state.SkipWithError("the spot frame has no grid hit");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(brivanta::LocateSpot(view, FullFrame, *hit, Threshold));
    }
}
BENCHMARK(BM_LocateSpot);

// The handler's two steps on a frame with a spot and on one without (no LocateSpot then).
void BM_ScanAndLocate(benchmark::State& state, bool withSpot) {
    const auto bytes = MakeFrame(withSpot);
    const brivanta::FrameView view{W, H, bytes.data()};
    for (auto _ : state) {
        const auto hit =
            brivanta::CoarseScan(view, FullFrame, Threshold, brivanta::CoarseScanVariant::Mouse);
        if (hit) {
            benchmark::DoNotOptimize(brivanta::LocateSpot(view, FullFrame, *hit, Threshold));
        }
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK_CAPTURE(BM_ScanAndLocate, Spot, true);
BENCHMARK_CAPTURE(BM_ScanAndLocate, None, false);

} // namespace
