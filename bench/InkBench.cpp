// SPDX-License-Identifier: GPL-3.0-or-later
// The ink's costs: one accepted pen point from the frame to the drawn piece, the redraw of a
// full lecture's strokes beside a straightforward replay, the coverage request of a new
// stroke, and what a stored point costs.
#include "BenchFrames.h"
#include "annotation/InkJournal.h"
#include "annotation/InkKeeper.h"
#include "annotation/InkPainting.h"
#include "annotation/InkUndo.h"
#include "annotation/PenMode.h"
#include "annotation/StrokeRedraw.h"
#include "annotation/ToolbarModel.h"
#include "calibration/ActiveCalibration.h"
#include "capture/CGrabberCallback.h"
#include "platform/fake/MemoryScreenSurface.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"

#include <QPainter>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

namespace brivanta::bench {
namespace {

constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;

// A pen circling on the screen, every frame far enough from the last to be taken: the
// handler scans, measures, maps, stores the point and draws a piece every third frame.
void BM_PenFrameAccept(benchmark::State& st) {
    FrameRing ring;
    ring.CreateSemaphores();
    ring.EnableRing();
    CGrabberCallback grabber(ring);
    grabber.SetFrameSize(kW, kH);
    ActiveCalibration calibration;
    calibration.Points() = KeystonedTable();
    calibration.Points().ScreenWidth = kScreenW;
    calibration.Points().ScreenHeight = kScreenH;
    (void)calibration.Rebuild(false);
    SettingsStore settings;
    ToolbarModel toolbar;
    toolbar.SetCurrentPenWidth(5);
    ModeFlags flags;
    flags.PenActive = true;
    FrameHandlerState state;
    StrokeStore store;
    MemoryScreenSurface screen(kScreenW, kScreenH);
    ScreenInkRenderer ink(screen, nullptr);
    PenMode pen(grabber, calibration, settings, toolbar, flags, state, store, ink);

    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 60; ++i) {
        const double a = 2 * 3.14159265358979 * i / 60;
        frames.push_back(FrameWithSpot(320 + static_cast<int>(60 * std::cos(a)),
                                       240 + static_cast<int>(60 * std::sin(a))));
    }
    const auto length = static_cast<std::int32_t>(kFrameBytes);
    std::size_t next = 0;
    std::int64_t frameCount = 0;
    for (auto _ : st) {
        grabber.BufferCB(0.0, frames[next].data(), length);
        next = (next + 1) % frames.size();
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t lit = pen.PenFrame();
        const auto end = std::chrono::steady_clock::now();
        st.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (lit != 1) {
            st.SkipWithError("the handler saw no light");
            break;
        }
        ++frameCount;
    }
    const auto list = store.CopyList(StrokeListId::Desktop);
    std::size_t points = 0;
    if (list)
        for (const StrokeRecord& r : list->Records)
            points += r.Points.size();
    // Every frame should be one accepted point (plus the start dot's one).
    st.counters["accepted"] =
        static_cast<double>(points) / static_cast<double>(std::max<std::int64_t>(frameCount, 1));
    ring.Shutdown();
}
BENCHMARK(BM_PenFrameAccept)->Name("PenFrameAccept")->UseManualTime();

// 1,000 strokes of 50 points, widths 3 to 7, a tenth highlighter and a tenth eraser strokes.
StrokeList Lecture() {
    std::mt19937 rng(11);
    StrokeList list;
    for (int s = 0; s < 1000; ++s) {
        StrokeRecord r;
        double x = static_cast<int>(rng() % kScreenW), y = static_cast<int>(rng() % kScreenH);
        double dx = 0, dy = 0;
        for (int i = 0; i < 50; ++i) {
            dx = dx * 0.8 + static_cast<int>(rng() % 13) - 6;
            dy = dy * 0.8 + static_cast<int>(rng() % 13) - 6;
            x += dx;
            y += dy;
            r.Points.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
        }
        r.Width = 3 + static_cast<int>(rng() % 5);
        r.Kind = s % 10 == 9 ? StrokeKind::Eraser : StrokeKind::Pen;
        r.Color = rng() & 0xFFFFFF;
        r.Transparency = s % 10 == 4 ? 1 : 0;
        list.Records.push_back(std::move(r));
    }
    return list;
}

void FillStore(StrokeStore& store, const StrokeList& list) {
    for (const StrokeRecord& r : list.Records) {
        const StrokePoint first = r.Points.front();
        if (r.Kind == StrokeKind::Eraser)
            (void)store.EraserStrokeStep(StrokeOp::StrokeBegin, r.Width, first.x, first.y);
        else
            (void)store.PenStrokeStep(StrokeOp::StrokeBegin, r.Color, r.Width, r.Transparency,
                                      first.x, first.y);
        for (std::size_t i = 1; i < r.Points.size(); ++i)
            (void)store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, r.Points[i].x,
                                      r.Points[i].y);
        (void)store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0);
    }
}

// The redraw on as many threads as the process may use (taskset narrows them). Warm: the
// strokes have kept their coverage, as the program has them made while the pen draws (each
// stroke's as the next begins) and after every redraw. Cold: nothing is kept, as when strokes
// came faster than the idle thread could follow, and the redraw strokes and fills every record
// (the coverage it asks for afterwards is made between the timed redraws, then dropped).
void RedrawStrokes(benchmark::State& st, bool cold) {
    MemoryScreenSurface screen(kScreenW, kScreenH);
    StrokeStore store;
    FillStore(store, Lecture());
    StrokeRedraw redraw(screen, store, nullptr);
    redraw.SetReshowToolbarAfterRedraw(false);
    (void)redraw.RedrawStrokes(StrokeListId::Desktop);
    redraw.WaitForCoverage();
    for (auto _ : st) {
        if (cold) {
            st.PauseTiming();
            redraw.WaitForCoverage();
            store.ForgetCoverageNotFor(0, 0);
            st.ResumeTiming();
        }
        screen.RepaintAll();
        benchmark::DoNotOptimize(redraw.RedrawStrokes(StrokeListId::Desktop));
    }
    redraw.WaitForCoverage();
    st.counters["coverageMB"] = static_cast<double>(store.CoverageBytes()) / (1 << 20);
}
void BM_RedrawStrokesWarm(benchmark::State& st) {
    RedrawStrokes(st, false);
}
void BM_RedrawStrokesCold(benchmark::State& st) {
    RedrawStrokes(st, true);
}
// The time is the wall clock's; the CPU column counts every thread of the process.
BENCHMARK(BM_RedrawStrokesWarm)
    ->Name("RedrawStrokes/1000x50")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_RedrawStrokesCold)
    ->Name("RedrawStrokes/1000x50/cold")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// A window dragged across a lecture's ink on a desktop without a compositing manager: each
// step the window paints itself 8 pixels further on and the desktop repaints the strip it left,
// over the ink, and the keeper paints the ink there again (one look of its timer). The
// strokes keep their coverage, as they do after the first redraw.
void BM_KeepInkWindowDrag(benchmark::State& st) {
    MemoryScreenSurface screen(kScreenW, kScreenH);
    StrokeStore store;
    FillStore(store, Lecture());
    StrokeRedraw redraw(screen, store, nullptr);
    redraw.SetReshowToolbarAfterRedraw(false);
    (void)redraw.RedrawStrokes(StrokeListId::Desktop);
    redraw.WaitForCoverage();
    (void)redraw.RedrawStrokes(StrokeListId::Desktop);
    InkKeeper keeper(screen, store, redraw, nullptr);
    constexpr int kW = 640, kH = 480, kStep = 8;
    int x = 0;
    std::size_t areas = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const int from = x;
        x = (x + kStep) % (kScreenW - kW);
        const int y = kScreenH / 4;
        screen.WindowRepainted({from, y, std::max(from, x), y + kH}, QColor(40, 80, 120));
        screen.WindowRepainted({x, y, x + kW, y + kH}, QColor(200, 200, 200));
        st.ResumeTiming();
        areas += keeper.KeepInk();
    }
    st.counters["areas"] = benchmark::Counter(static_cast<double>(areas), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_KeepInkWindowDrag)
    ->Name("KeepInk/WindowDrag/1000x50")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The same list replayed stroke by stroke with one painter, with the same screenshot and the
// same one copy to the screen.
void BM_RedrawStrokesStraightforward(benchmark::State& st) {
    MemoryScreenSurface screen(kScreenW, kScreenH);
    StrokeStore store;
    FillStore(store, Lecture());
    for (auto _ : st) {
        screen.RepaintAll();
        const auto list = store.CopyList(StrokeListId::Desktop);
        const QImage canvas = ComposeStrokesStraightforward(screen.Screenshot(), *list, nullptr);
        (void)screen.Draw({0, 0, kScreenW, kScreenH}, [&](QPainter& p) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, canvas);
        });
    }
}
BENCHMARK(BM_RedrawStrokesStraightforward)
    ->Name("RedrawStrokes/Straightforward")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a new stroke costs the coverage request that its beginning makes (the pen asks for the
// coverage of the strokes finished before it), with 1,000 or 100,000 short strokes finished
// and their coverage kept: the same at the 100,000th stroke as at the first. The time is the
// request's on the user-interface thread, which holds the stroke store meanwhile; "round_us"
// adds the background's making and keeping of the new stroke's coverage.
void BM_CoverageRequest(benchmark::State& st) {
    const auto finished = static_cast<std::int32_t>(st.range(0));
    MemoryScreenSurface screen(kScreenW, kScreenH);
    StrokeStore store;
    const auto shortStroke = [&store](std::int32_t s) {
        const std::int32_t x = 100 + s % 1700, y = 100 + (s / 1700) % 880;
        (void)store.PenStrokeStep(StrokeOp::StrokeBegin, 0x0000FF, 5, 0, x, y);
        for (std::int32_t i = 1; i < 6; ++i)
            (void)store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, x + 4 * i, y + 3 * i);
        (void)store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0);
    };
    for (std::int32_t s = 0; s < finished; ++s)
        shortStroke(s);
    // Each finished stroke keeps (a stand-in for) its coverage, as the pen has had it made.
    constexpr std::size_t kBudget = std::size_t{1} << 30;
    {
        auto kept = std::make_shared<RecordCoverage>();
        kept->SurfaceWidth = kScreenW;
        kept->SurfaceHeight = kScreenH;
        kept->Runs.assign(64, 0);
        std::vector<MadeCoverage> made;
        for (std::size_t i = 0; i < static_cast<std::size_t>(finished); ++i)
            made.push_back({i, kept});
        const std::uint64_t serial = store.CopyList(StrokeListId::Desktop)->Serial;
        (void)store.KeepCoverage(StrokeListId::Desktop, serial, made, kBudget);
    }
    StrokeRedraw redraw(screen, store, nullptr);
    redraw.SetCoverageBudget(kBudget);
    redraw.PrepareCoverage(StrokeListId::Desktop); // nothing lacks coverage
    redraw.WaitForCoverage();
    double round = 0;
    std::int32_t next = finished;
    for (auto _ : st) {
        shortStroke(next++);
        const auto start = std::chrono::steady_clock::now();
        redraw.PrepareCoverage(StrokeListId::Desktop);
        const auto asked = std::chrono::steady_clock::now();
        redraw.WaitForCoverage();
        const auto done = std::chrono::steady_clock::now();
        st.SetIterationTime(std::chrono::duration<double>(asked - start).count());
        round += std::chrono::duration<double, std::micro>(done - start).count();
    }
    st.counters["round_us"] =
        round / static_cast<double>(std::max<std::int64_t>(st.iterations(), 1));
}
// A fixed number of strokes, so that the list keeps its length through the run.
BENCHMARK(BM_CoverageRequest)
    ->Name("CoverageRequest")
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// Undo of the last of a lecture's 1,000 strokes as the user sees it: the stroke's area
// repainted and the remaining strokes painted again there (their coverage kept, as the
// program has it made while the pen draws). On a memory screen: the program waits
// InkUndo::kRepaintWait more on an X server for the windows under the area to repaint.
void BM_UndoLastStroke(benchmark::State& st) {
    MemoryScreenSurface screen(kScreenW, kScreenH);
    StrokeStore store;
    FillStore(store, Lecture());
    StrokeRedraw redraw(screen, store, nullptr);
    redraw.SetReshowToolbarAfterRedraw(false);
    (void)redraw.RedrawStrokes(StrokeListId::Desktop);
    redraw.WaitForCoverage();
    InkUndo undo(screen, store, redraw);
    undo.SetRepaintWait(std::chrono::milliseconds(0));
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        const bool undone = undo.Undo(StrokeListId::Desktop);
        const auto end = std::chrono::steady_clock::now();
        st.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!undone || !undo.Redo(StrokeListId::Desktop)) {
            st.SkipWithError("nothing to undo or redo");
            break;
        }
        redraw.WaitForCoverage();
    }
}
BENCHMARK(BM_UndoLastStroke)
    ->Name("UndoLastStroke/1000x50")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// What the pen worker pays for the journal at the end of a stroke of 50 points: the store's
// StrokeEnd with (1) and without (0) the journal's hook, which copies the record and queues
// it; the journal's thread writes it to a file meanwhile.
void BM_StrokeEndJournal(benchmark::State& st) {
    const bool journaled = st.range(0) != 0;
    char dir[] = "/tmp/brivanta-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        st.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = std::string(dir) + "/ink.journal";
    StrokeStore store;
    std::unique_ptr<InkJournal> journal;
    if (journaled) {
        journal = InkJournal::Start(path);
        store.SetChangeHook([j = journal.get()](const StoreChange& c) { j->OnChange(c); });
    }
    std::int32_t s = 0;
    for (auto _ : st) {
        (void)store.PenStrokeStep(StrokeOp::StrokeBegin, 0xFF, 5, 0, s % 1000, 0);
        for (int i = 1; i < 50; ++i)
            (void)store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, s % 1000 + i, i);
        const auto start = std::chrono::steady_clock::now();
        (void)store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0);
        const auto end = std::chrono::steady_clock::now();
        st.SetIterationTime(std::chrono::duration<double>(end - start).count());
        ++s;
        if (s % 200 == 0) { // a lecture's length: a clean keeps the list short
            store.SetClearPending(true);
            if (journal)
                journal->Flush();
        }
    }
    store.SetChangeHook({});
    journal.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StrokeEndJournal)
    ->Name("StrokeEnd/journal")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// What the store holds for 1,000,000 points in strokes of 50.
void BM_StrokeStoreMemory(benchmark::State& st) {
    for (auto _ : st) {
        StrokeStore store;
        for (int s = 0; s < 20000; ++s) {
            (void)store.PenStrokeStep(StrokeOp::StrokeBegin, 0, 3, 0, 0, s);
            for (int i = 1; i < 50; ++i)
                (void)store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, i, s);
            (void)store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0);
        }
        st.counters["MB"] = static_cast<double>(store.BytesHeld()) / (1 << 20);
        st.counters["bytes/point"] = static_cast<double>(store.BytesHeld()) / 1e6;
    }
}
BENCHMARK(BM_StrokeStoreMemory)
    ->Name("StrokeStore/1000000points")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
} // namespace brivanta::bench
