// SPDX-License-Identifier: GPL-3.0-or-later
// A pen worker appending flat out while the user-interface thread copies the list for
// redraws, frees it, undoes and redoes: every copy is a consistent prefix of what was written.
#include "annotation/StrokeStore.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace brivanta {
namespace {

TEST(StrokeStoreStress, ARedrawCopyNeverSeesAListWhileItGrows) {
    StrokeStore store;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (std::int32_t s = 0; s < 400; ++s) {
            (void)store.PenStrokeStep(StrokeOp::StrokeBegin, 0xFF, 3, 0, 0, s);
            for (std::int32_t i = 1; i < 200; ++i)
                (void)store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, i, s);
            (void)store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0);
        }
        done = true;
    });
    int copies = 0;
    // At least once, also when the worker is through before this thread gets going.
    do {
        if (++copies % 50 == 0)
            store.FreeStrokeList(StrokeListId::Desktop);
        const auto list = store.CopyList(StrokeListId::Desktop);
        if (!list)
            continue;
        for (const StrokeRecord& r : list->Records) {
            const std::int32_t stroke = r.Points.front().y;
            for (std::size_t i = 0; i < r.Points.size(); ++i)
                ASSERT_EQ(r.Points[i], (StrokePoint{static_cast<std::int32_t>(i), stroke}));
        }
    } while (!done);
    worker.join();
    EXPECT_GT(copies, 0);
}

// Undo, redo and cleans on the user-interface thread while the pen worker draws: a stroke
// being drawn is never taken from under the worker, and every copy holds whole strokes.
TEST(StrokeStoreStress, UndoAndRedoBesideThePenWorker) {
    StrokeStore store;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        [&] {
            for (std::int32_t s = 0; s < 400; ++s) {
                ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeBegin, 0xFF, 3, 0, 0, s), 1);
                for (std::int32_t i = 1; i < 100; ++i)
                    ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, i, s), 1);
                ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
            }
        }();
        done = true; // also after a failure: the loop below must end
    });
    int steps = 0;
    do {
        switch (++steps % 7) {
        case 0:
            store.SetClearPending(true);
            break;
        case 1:
        case 2:
        case 3:
            (void)store.Undo(StrokeListId::Desktop);
            break;
        default:
            (void)store.Redo(StrokeListId::Desktop);
            break;
        }
        const auto list = store.CopyList(StrokeListId::Desktop);
        if (!list)
            continue;
        for (std::size_t k = 0; k < list->Records.size(); ++k) {
            const StrokeRecord& r = list->Records[k];
            const bool drawing = k + 1 == list->Records.size() && !r.Closed;
            if (!drawing) {
                ASSERT_EQ(r.Points.size(), 100u);
            }
            for (std::size_t i = 0; i < r.Points.size(); ++i)
                ASSERT_EQ(r.Points[i], (StrokePoint{static_cast<std::int32_t>(i), r.Points.front().y}));
        }
    } while (!done);
    worker.join();
    EXPECT_GT(steps, 0);
}

} // namespace
} // namespace brivanta
