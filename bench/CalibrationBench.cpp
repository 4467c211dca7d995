// Cost of building the calibration table and of the per-frame lookup.
#include "BenchFrames.h"

#include "calibration/CalibrationTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace brivanta::bench {
namespace {

void BM_BuildCalibration(benchmark::State& state) {
    CalibrationTable t = KeystonedTable();
    for (auto _ : state) {
        t.BuildCalibration(false);
        benchmark::DoNotOptimize(t.LookupTable().data());
    }
}
BENCHMARK(BM_BuildCalibration)->Name("BuildCalibration")->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state) {
    CalibrationTable t = KeystonedTable();
    t.BuildCalibration(false);
    std::uint32_t seed = 12345;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        const auto x = static_cast<std::int32_t>((seed >> 8) % 640);
        const auto y = static_cast<std::int32_t>((seed >> 20) % 480);
        benchmark::DoNotOptimize(t.Lookup(x, y));
    }
}
BENCHMARK(BM_Lookup)->Name("Lookup");

void BM_ClassifyOutside(benchmark::State& state) {
    CalibrationTable t = KeystonedTable();
    t.BuildCalibration(false);
    std::int32_t x = 0;
    for (auto _ : state) {
        x = (x + 37) % 640;
        benchmark::DoNotOptimize(t.ClassifyOutside(x, 10));
    }
}
BENCHMARK(BM_ClassifyOutside)->Name("ClassifyOutside");

} // namespace
} // namespace brivanta::bench
