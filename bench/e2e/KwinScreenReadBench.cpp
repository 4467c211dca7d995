// SPDX-License-Identifier: GPL-3.0-or-later
// What reading the screen costs on KWin, which has no screen copy for clients: one picture
// through the Screenshot portal, and one highlighter piece, which reads the screen under it
// that way before it draws; each through Plasma's own portals (xdg-desktop-portal with
// xdg-desktop-portal-kde) and through the tests' stand-in portal, which takes the picture
// through KWin's screenshot interface without saving a PNG file in between. Starts a
// headless KWin of its own for each; run it by hand:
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

enum class Portal { Plasma, StandIn };

// One KWin, portal and layer surface for every case of the run that uses that portal.
struct KwinRig {
    testing::KwinSession kwin;
    std::unique_ptr<testing::ScreenshotPortalProcess> portal;
    std::unique_ptr<ScreenSurfaceLayerShell> surface;
    std::string error;

    explicit KwinRig(Portal which) {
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
        if (which == Portal::Plasma) {
            if (!kwin.StartDesktopPortal()) {
                error = kwin.Error();
                return;
            }
        } else {
            portal = std::make_unique<testing::ScreenshotPortalProcess>(
                kwin.BusAddress(), std::vector<std::string>{"--kwin"}, kwin.ClientEnvironment());
            if (!portal->Start()) {
                error = portal->Error();
                return;
            }
        }
        surface = ScreenSurfaceLayerShell::Open({}, &error);
    }

    // One rig at a time: the next one's session replaces this process's environment.
    static KwinRig& Get(Portal which) {
        static std::unique_ptr<KwinRig> rig;
        static Portal current = Portal::Plasma;
        if (!rig || current != which) {
            rig.reset();
            rig = std::make_unique<KwinRig>(which);
            current = which;
        }
        return *rig;
    }
};

void BM_KwinScreenshotThroughThePortal(benchmark::State& st, Portal which) {
    KwinRig& rig = KwinRig::Get(which);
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
BENCHMARK_CAPTURE(BM_KwinScreenshotThroughThePortal, Plasma, Portal::Plasma)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// A highlighter piece: a 24 x 24 area ANDed with the pen's colour, which needs the pixels
// beneath first.
void BM_KwinHighlighterPiece(benchmark::State& st, Portal which) {
    KwinRig& rig = KwinRig::Get(which);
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
BENCHMARK_CAPTURE(BM_KwinHighlighterPiece, Plasma, Portal::Plasma)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_KwinScreenshotThroughThePortal, StandIn, Portal::StandIn)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_KwinHighlighterPiece, StandIn, Portal::StandIn)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace brivanta::bench
