// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of building the calibration table and of the per-frame lookup.
#include "BenchFrames.h"

#include "calibration/CalibrationTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace brivanta::bench {
namespace {

// Times building the calibration table in its two mappings, then single reads from a finished one.
// Every case starts from the same keystoned lattice; the build cases repeat the build on one
// table, while the read cases build once before the loop, so that only the read and the choice of
// the next point are timed.
void BM_BuildCalibration(benchmark::State& state) {
    CalibrationTable t = KeystonedTable();
    for (auto _ : state) {
        t.BuildCalibration(false);
        benchmark::DoNotOptimize(t.LookupTable().data());
    }
}
BENCHMARK(BM_BuildCalibration)->Name("BuildCalibration")->Unit(benchmark::kMillisecond);

// The same table with "Calibration Mapping" 1: the lens fit and a projective cell per pixel.
void BM_BuildCalibrationPrecise(benchmark::State& state) {
    CalibrationTable t = KeystonedTable();
    t.Mapping = calibration_mapping::Precise;
    for (auto _ : state) {
        t.BuildCalibration(false);
        benchmark::DoNotOptimize(t.LookupTable().data());
    }
}
BENCHMARK(BM_BuildCalibrationPrecise)->Name("BuildCalibrationPrecise")->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state) {
    CalibrationTable t = KeystonedTable();
    t.BuildCalibration(false);
    std::uint32_t seed = 12345;
    for (auto _ : state) {
        // Unsigned arithmetic wraps at 32 bits, which keeps this generator cheap and its points
        // the same in every run. The shifts drop the low bits, which vary least in such a
        // generator; the remainders keep x in 0..639 and y in 0..479.
        seed = seed * 1664525u + 1013904223u;
        const auto x = static_cast<std::int32_t>((seed >> 8) % 640);
        const auto y = static_cast<std::int32_t>((seed >> 20) % 480);
        benchmark::DoNotOptimize(t.Lookup(x, y));
    }
}
BENCHMARK(BM_Lookup)->Name("Lookup");

// The precise mapping's read at a fractional camera point: four entries interpolated.
void BM_LookupAt(benchmark::State& state) {
    CalibrationTable t = KeystonedTable();
    t.Mapping = calibration_mapping::Precise;
    t.BuildCalibration(false);
    std::uint32_t seed = 12345;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        // Hundredths of a pixel: a remainder of 12345 gives x = 123.45, and the largest, 63999,
        // gives 639.99.
        const double x = ((seed >> 8) % 64000) / 100.0;
        const double y = ((seed >> 4) % 48000) / 100.0;
        benchmark::DoNotOptimize(t.LookupAt(x, y));
    }
}
BENCHMARK(BM_LookupAt)->Name("LookupAt");

void BM_ClassifyOutside(benchmark::State& state) {
    CalibrationTable t = KeystonedTable();
    t.BuildCalibration(false);
    std::int32_t x = 0;
    for (auto _ : state) {
        // 37 and 640 share no factor, so x visits all 640 columns of row 10 before it repeats.
        x = (x + 37) % 640;
        benchmark::DoNotOptimize(t.ClassifyOutside(x, 10));
    }
}
BENCHMARK(BM_ClassifyOutside)->Name("ClassifyOutside");

} // namespace
} // namespace brivanta::bench
