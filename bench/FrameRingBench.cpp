#include "capture/CGrabberCallback.h"
#include "capture/FrameRing.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int32_t W = 640;
constexpr std::int32_t H = 480;
constexpr std::int32_t FrameBytes = W * H * 3;

// One frame through the ring on one thread: BufferCB copies it into a slot, the worker's
// AcquireFrame yields the view, ReleaseFrame gives the slot back.
void BM_BufferCBAcquireRelease(benchmark::State& state) {
    brivanta::FrameRing ring;
    brivanta::CGrabberCallback callback{ring};
    callback.SetFrameSize(W, H);
    ring.EnableRing();
    ring.CreateSemaphores();
    std::vector<std::uint8_t> frame(FrameBytes, 40);
    double time = 0.0;
    for (auto _ : state) {
        callback.BufferCB(time, frame.data(), FrameBytes);
        auto view = callback.AcquireFrame();
        benchmark::DoNotOptimize(view->pixels[1]);
        callback.ReleaseFrame();
        time += 1.0 / 30.0;
    }
    state.SetBytesProcessed(state.iterations() * FrameBytes);
}
BENCHMARK(BM_BufferCBAcquireRelease);

} // namespace
