// SPDX-License-Identifier: GPL-3.0-or-later
// The redraw's threads sharing out the strokes and the bands: many short records of every
// kind (thin pens too, whose lines cross many bands' cuts), composed again and again, each
// time equal to one painter's replay; and redraws, with the thread that keeps their strokes'
// coverage, while a pen worker draws and cleans. Run under the thread sanitizer in CI.
#include "RedrawCompare.h"
#include "annotation/StrokeRedraw.h"
#include "platform/fake/MemoryScreenSurface.h"

#include <QImage>
#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace brivanta {
namespace {

TEST(RedrawStress, ThreadsSharingTheRecordsAndBandsComposeTheSamePicture) {
    constexpr int kW = 640;
    constexpr int kH = 480;
    QImage shot(kW, kH, QImage::Format_RGB32);
    shot.fill(QColor(40, 80, 120));
    std::mt19937 rng(3);
    StrokeList list;
    for (int s = 0; s < 600; ++s) {
        StrokeRecord r;
        r.Kind = s % 7 == 6 ? StrokeKind::Eraser : StrokeKind::Pen;
        r.Color = rng() & 0xFFFFFF;
        r.Width = static_cast<std::int32_t>(rng() % 8); // thin pens among them
        r.Transparency = s % 11 == 5 ? 1 : 0;
        const auto x = static_cast<std::int32_t>(rng() % kW);
        const auto y = static_cast<std::int32_t>(rng() % kH);
        const int points = 2 + static_cast<int>(rng() % 6);
        for (int i = 0; i < points; ++i)
            r.Points.push_back({x + static_cast<std::int32_t>(rng() % 60) - 30,
                                y + static_cast<std::int32_t>(rng() % 60) - 30});
        list.Records.push_back(std::move(r));
    }
    const QImage want = ComposeStrokesStraightforward(shot, list, nullptr);
    for (const int threads : {1, 3, 16, 16, 16})
        ASSERT_EQ(testing::ComposeDiffers(shot, list, threads, want), "");
}

TEST(RedrawStress, RedrawsKeepCoverageWhileThePenDrawsAndCleans) {
    MemoryScreenSurface screen(320, 240);
    const QImage desktop = screen.Screenshot();
    StrokeStore store;
    std::atomic<int> redraws{0};
    std::atomic<bool> done{false};
    std::thread pen([&] {
        std::mt19937 rng(9);
        // Until the redraws have seen plenty of it: strokes of every width, a clean now and
        // then (the next stroke frees the list and its coverage).
        for (int s = 0; s < 5000 && (s < 300 || redraws.load() < 20); ++s) {
            if (s % 97 == 96)
                store.SetClearPending(true);
            const auto x = static_cast<std::int32_t>(rng() % 320);
            const auto y = static_cast<std::int32_t>(rng() % 240);
            (void)store.PenStrokeStep(StrokeOp::StrokeBegin, rng() & 0xFFFFFF,
                                      static_cast<std::int32_t>(rng() % 8), s % 13 == 6, x, y);
            for (std::int32_t i = 1; i < 12; ++i)
                (void)store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0,
                                          x + static_cast<std::int32_t>(rng() % 40) - 20,
                                          y + static_cast<std::int32_t>(rng() % 40) - 20);
            (void)store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0);
        }
        done = true;
    });
    StrokeRedraw redraw(screen, store, nullptr, {{}, [](auto) {}}, 3);
    while (!done) {
        screen.RepaintAll();
        (void)redraw.RedrawStrokes(StrokeListId::Desktop);
        ++redraws;
    }
    pen.join();
    // Once the coverage is kept, a redraw through it shows the list as one painter does.
    (void)redraw.RedrawStrokes(StrokeListId::Desktop);
    redraw.WaitForCoverage();
    EXPECT_GT(store.CoverageBytes(), 0u);
    screen.RepaintAll();
    ASSERT_TRUE(redraw.RedrawStrokes(StrokeListId::Desktop));
    const auto list = store.CopyList(StrokeListId::Desktop);
    ASSERT_TRUE(list);
    EXPECT_TRUE(screen.Screenshot().convertToFormat(QImage::Format_RGB32) ==
                ComposeStrokesStraightforward(desktop, *list, nullptr));
}

} // namespace
} // namespace brivanta
