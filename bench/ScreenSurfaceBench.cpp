// SPDX-License-Identifier: GPL-3.0-or-later
// One live ink piece drawn on a real X server, on the root window and on the overlay of
// composited desktops: what the pen costs per accepted point on each surface. Needs a
// display (bench/e2e/ink-surfaces.sh runs it on a private Xvfb under a compositing manager);
// without one the cases report an error and measure nothing.
#include "annotation/InkPainting.h"
#include "platform/x11/ScreenSurfaceOverlay.h"
#include "platform/x11/ScreenSurfaceX11.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace brivanta::bench {
namespace {

enum class Surface { Root, Overlay };

void BM_InkPieceOnScreen(benchmark::State& st, Surface which) {
    if (!std::getenv("DISPLAY")) {
        st.SkipWithError("no X display");
        return;
    }
    std::unique_ptr<ScreenSurface> screen;
    if (which == Surface::Root)
        screen = ScreenSurfaceX11::Open();
    else
        screen = ScreenSurfaceOverlay::Open();
    if (!screen) {
        st.SkipWithError("the surface cannot be opened");
        return;
    }
    ScreenInkRenderer ink(*screen, nullptr);
    InkPen pen;
    pen.Color = 0x0000FF;
    pen.Width = 5;
    pen.Transparent = false;
    // A pen circling at 12 pixels a piece, as a hand writes.
    std::vector<StrokePoint> circle;
    for (int i = 0; i < 120; ++i) {
        const double a = 2 * 3.14159265358979 * i / 120;
        circle.push_back({512 + static_cast<std::int32_t>(230 * std::cos(a)),
                          384 + static_cast<std::int32_t>(230 * std::sin(a))});
    }
    std::vector<double> micros;
    std::size_t i = 0;
    for (auto _ : st) {
        const StrokePoint a = circle[i % circle.size()];
        const StrokePoint b = circle[(i + 1) % circle.size()];
        ++i;
        const auto t0 = std::chrono::steady_clock::now();
        ink.DrawSegment(pen, a, b);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    screen->RepaintAll();
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        st.counters["median_us"] = micros[micros.size() / 2];
        st.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}

BENCHMARK_CAPTURE(BM_InkPieceOnScreen, root, Surface::Root)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InkPieceOnScreen, overlay, Surface::Overlay)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace brivanta::bench
