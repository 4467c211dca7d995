// Cost of building the calibration table and of the per-frame lookup.

#include "calibration/CalibrationTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using brivanta::CalibrationTable;

// A projector seen from below and to the left: the screen lattice through a homography.
CalibrationTable KeystonedTable() {
    CalibrationTable t;
    t.ScreenWidth = 1366;
    t.ScreenHeight = 768;
    const double h[3][3] = {{0.42, 0.05, 60}, {-0.02, 0.5, 50}, {-0.00012, 0.00009, 1}};
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) {
            const double u = 1024.0 * col / 4;
            const double v = 768.0 * row / 4;
            const double w = h[2][0] * u + h[2][1] * v + h[2][2];
            t.LatticeRef(col, row) = {
                static_cast<std::int32_t>((h[0][0] * u + h[0][1] * v + h[0][2]) / w),
                static_cast<std::int32_t>((h[1][0] * u + h[1][1] * v + h[1][2]) / w)};
        }
    return t;
}

void BM_BuildCalibration(benchmark::State& state) {
    CalibrationTable t = KeystonedTable();
    for (auto _ : state) {
        t.BuildCalibration(false);
        benchmark::DoNotOptimize(t.LookupTable().data());
    }
}
BENCHMARK(BM_BuildCalibration)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_Lookup);

void BM_ClassifyOutside(benchmark::State& state) {
    CalibrationTable t = KeystonedTable();
    t.BuildCalibration(false);
    std::int32_t x = 0;
    for (auto _ : state) {
        x = (x + 37) % 640;
        benchmark::DoNotOptimize(t.ClassifyOutside(x, 10));
    }
}
BENCHMARK(BM_ClassifyOutside);

} // namespace
