// What reading the screen costs on KWin, which has no screen copy for clients: one picture
// through the Screenshot portal (the stand-in portal of the tests, taking it through KWin's
// own screenshot interface), and one highlighter piece, which reads the screen under it that
// way before it draws. Starts a headless KWin of its own; run it by hand:
//   build/bench/brivanta-kwin-screen-read-bench --benchmark_repetitions=5
#include "KwinSession.h"
#include "PrivateSessionBus.h"
#include "platform/wayland/ScreenSurfaceLayerShell.h"

#include <QCoreApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace brivanta::bench {
namespace {

// One KWin, portal and layer surface for every case of the run.
struct KwinRig {
    testing::KwinSession kwin;
    std::unique_ptr<testing::ScreenshotPortalProcess> portal;
    std::unique_ptr<ScreenSurfaceLayerShell> surface;
    std::string error;

    KwinRig() {
        static int argc = 1;
        static char name[] = "kwin-screen-read-bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        kwin.Authorise(testing::ScreenshotPortalProcess::Program(), {}, "org.kde.KWin.ScreenShot2");
        if (!kwin.Start()) {
            error = kwin.Error();
            return;
        }
        kwin.UseInThisProcess();
        portal = std::make_unique<testing::ScreenshotPortalProcess>(
            kwin.BusAddress(), std::vector<std::string>{"--kwin"}, kwin.ClientEnvironment());
        if (!portal->Start()) {
            error = portal->Error();
            return;
        }
        surface = ScreenSurfaceLayerShell::Open({}, &error);
    }

    static KwinRig& Get() {
        static KwinRig rig;
        return rig;
    }
};

void BM_KwinScreenshotThroughThePortal(benchmark::State& st) {
    KwinRig& rig = KwinRig::Get();
    if (!rig.surface) {
        st.SkipWithError(rig.error.c_str());
        return;
    }
    for (auto _ : st) {
        const QImage shot = rig.surface->Screenshot();
        if (shot.isNull()) {
            st.SkipWithError("no picture");
            return;
        }
        benchmark::DoNotOptimize(shot.constBits());
    }
}
BENCHMARK(BM_KwinScreenshotThroughThePortal)->Unit(benchmark::kMillisecond)->UseRealTime();

// A highlighter piece: a 24 x 24 area ANDed with the pen's colour, which needs the pixels
// beneath first.
void BM_KwinHighlighterPiece(benchmark::State& st) {
    KwinRig& rig = KwinRig::Get();
    if (!rig.surface) {
        st.SkipWithError(rig.error.c_str());
        return;
    }
    int x = 100;
    for (auto _ : st) {
        const ScreenArea piece{x, 300, x + 24, 324};
        const bool drawn = rig.surface->DrawAnd(piece, [&](QPainter& p) {
            p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            p.fillRect(piece.left, piece.top, piece.Width(), piece.Height(), QColor(255, 255, 0));
        });
        if (!drawn) {
            st.SkipWithError("not drawn");
            return;
        }
        x = x >= 900 ? 100 : x + 8;
    }
}
BENCHMARK(BM_KwinHighlighterPiece)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace brivanta::bench
