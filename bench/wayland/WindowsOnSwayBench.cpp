// SPDX-License-Identifier: GPL-3.0-or-later
// What the eraser's pen tip and the frozen-screen canvas cost on a headless sway of the
// benchmark's own (run as root, as the sway tests are):
//   build/bench/brivanta-wayland-bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
// PenTipFollow: what one eraser frame's move and repaint of the square costs the eraser
// worker (the requests are sent, not waited for). CanvasPhotograph: the canvas's photograph
// of a 1024 x 768 output, from the request to the picture in XWayland's units.
#include "SwaySession.h"
#include "platform/wayland/CompositorPhotograph.h"
#include "platform/wayland/PenTipWindowLayerShell.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

brivanta::testing::SwaySession* sway_ = nullptr;

brivanta::testing::SwaySession& Sway() {
    static auto* sway = [] {
        auto* s = new brivanta::testing::SwaySession();
        if (!s->Start()) {
            std::fprintf(stderr, "no sway: %s\n", s->Error().c_str());
            std::exit(1);
        }
        s->UseInThisProcess();
        // Ended with the process: the session's destructor ends sway and removes its folder.
        std::atexit([] { delete sway_; });
        sway_ = s;
        return s;
    }();
    return *sway;
}

void PenTipFollow(benchmark::State& state) {
    (void)Sway();
    std::string why;
    auto tip = brivanta::PenTipWindowLayerShell::Open({}, &why);
    if (!tip || !tip->Create(24)) {
        state.SkipWithError(why.c_str());
        return;
    }
    tip->Show();
    int x = 0;
    for (auto _ : state) {
        x = (x + 7) % 900;
        tip->MoveTo(x, 300);
        tip->Repaint();
        // Exists dispatches what the compositor answered; the next move waits for nothing.
        benchmark::DoNotOptimize(tip->Exists());
    }
    tip->Destroy();
}
BENCHMARK(PenTipFollow)->Unit(benchmark::kMicrosecond);

void CanvasPhotograph(benchmark::State& state) {
    (void)Sway();
    std::string why;
    for (auto _ : state) {
        const QImage shot = brivanta::wayland::PhotographCompositor(brivanta::ScreenArea{0, 0, 1024, 768}, &why);
        if (shot.isNull()) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(shot.constBits());
    }
}
BENCHMARK(CanvasPhotograph)->Unit(benchmark::kMillisecond);

} // namespace
