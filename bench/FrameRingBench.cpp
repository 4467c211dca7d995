// SPDX-License-Identifier: GPL-3.0-or-later
// The frame hand-over: one store into the ring beside the plain copy of a frame, its floor.
#include "BenchFrames.h"

#include "capture/CGrabberCallback.h"
#include "capture/FrameRing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace brivanta::bench {
namespace {

// memcpy of one 640 x 480 x 3 frame: no store into the ring can be cheaper.
void BM_Memcpy921600(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = DimFrame();
    std::vector<std::uint8_t> slot(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(slot.data(), frame.data(), kFrameBytes);
        benchmark::DoNotOptimize(slot.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrameBytes));
}
BENCHMARK(BM_Memcpy921600)->Name("Memcpy921600");

// One BufferCB store into a free slot. The consumer's AcquireFrame/ReleaseFrame, which gives
// the slot back, runs outside the measured time.
void BM_BufferCB(benchmark::State& state) {
    FrameRing ring;
    CGrabberCallback callback{ring};
    callback.SetFrameSize(kW, kH);
    ring.EnableRing();
    ring.CreateSemaphores();
    const std::vector<std::uint8_t> frame = DimFrame();
    const auto length = static_cast<std::int32_t>(kFrameBytes);
    double time = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        callback.BufferCB(time, frame.data(), length);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!callback.AcquireFrame()) {
            state.SkipWithError("the stored frame did not arrive");
            break;
        }
        callback.ReleaseFrame();
        time += 1.0 / 30.0;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrameBytes));
}
BENCHMARK(BM_BufferCB)->Name("BufferCB")->UseManualTime();

// The whole round on one thread: store, acquire, release.
void BM_BufferCBAcquireRelease(benchmark::State& state) {
    FrameRing ring;
    CGrabberCallback callback{ring};
    callback.SetFrameSize(kW, kH);
    ring.EnableRing();
    ring.CreateSemaphores();
    const std::vector<std::uint8_t> frame = DimFrame();
    const auto length = static_cast<std::int32_t>(kFrameBytes);
    double time = 0.0;
    for (auto _ : state) {
        callback.BufferCB(time, frame.data(), length);
        auto view = callback.AcquireFrame();
        benchmark::DoNotOptimize(view->pixels[1]);
        callback.ReleaseFrame();
        time += 1.0 / 30.0;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrameBytes));
}
BENCHMARK(BM_BufferCBAcquireRelease)->Name("BufferCBAcquireRelease");

} // namespace
} // namespace brivanta::bench
