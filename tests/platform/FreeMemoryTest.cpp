// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FreeMemory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brivanta {
namespace {

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The frames are written and freed without being read: an optimising compiler may drop the
// whole allocation, and with it what the test measures. This says the memory is used.
void Touch(void* frame) { asm volatile("" : : "r"(frame) : "memory"); }

// The sanitizers' allocator keeps its own pools: these settings and trims do not reach it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

// Runs `measure` in a process of its own and expects it to hold: the allocator's settings are
// for the whole process and apply to space it has yet to take, as at the program's start, and
// free blocks an earlier test left in a heap would be reused first.
template <class Measure> void ExpectInAProcessOfItsOwn(Measure measure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(measure() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

constexpr std::size_t kFrame = 921600;
constexpr int kFrames = 48;

// A camera pipeline's thread in small: frames of 900 kB written and freed, each with a small
// block of its own that lives on (returned in `kept`), so that free() cannot give the frames
// back. False when a frame could not be had.
bool FramesOfAThreadThatHasGone(std::vector<void*>& kept) {
    bool allocated = true;
    std::thread([&] {
        // Once a block of that size was mapped and freed, the allocator takes later ones from
        // its heap (it raises its mapping threshold): as a pipeline's second frame is.
        void* first = std::malloc(kFrame);
        Touch(first);
        std::free(first);
        std::vector<void*> frames;
        for (int i = 0; i < kFrames; ++i) {
            void* frame = std::malloc(kFrame);
            allocated = frame != nullptr;
            if (!allocated)
                break;
            std::memset(frame, i, kFrame);
            Touch(frame);
            frames.push_back(frame);
            kept.push_back(std::malloc(64));
        }
        for (void* frame : frames)
            std::free(frame);
    }).join();
    return allocated;
}

// A redraw's outlines in small: a thread makes many paths, each a small header and its array
// of elements, and ends; the caller frees them after it (returned in `blocks`). False when a
// block could not be had.
bool OutlinesOfAThreadThatHasGone(std::vector<void*>& blocks) {
    bool allocated = true;
    std::thread([&] {
        for (int i = 0; i < 20000 && allocated; ++i) {
            const std::size_t header = 48;
            const auto elements = static_cast<std::size_t>(400 + (i % 7) * 64);
            for (const std::size_t size : {header, elements}) {
                void* block = std::malloc(size);
                allocated = block != nullptr;
                if (!allocated)
                    break;
                std::memset(block, i, size);
                Touch(block);
                blocks.push_back(block);
            }
        }
    }).join();
    return allocated;
}

TEST(ReturnFreeMemory, GivesBackTheFramesFreedInTheHeapOfAThreadThatHasGone) {
    if (kOwnAllocator)
        GTEST_SKIP() << "the sanitizers' allocator keeps its own pools";
    std::vector<void*> kept;
    ASSERT_TRUE(FramesOfAThreadThatHasGone(kept));
    const long before = ResidentKb();
    ReturnFreeMemory();
    const long after = ResidentKb();
    for (void* p : kept)
        std::free(p);
    // Most of the 43 MB freed is resident until then, and gone after it.
    EXPECT_GT(before - after, static_cast<long>(kFrames * kFrame / 1024 / 2))
        << "resident " << before << " kB before, " << after << " kB after";
}

// The same frames once the program has asked for large blocks to go back when freed: no
// trim needed, and nothing of them stays.
TEST(ReturnLargeBlocksWhenFreed, LeavesNothingOfTheFramesOfAThreadThatHasGone) {
    if (kOwnAllocator)
        GTEST_SKIP() << "the sanitizers' allocator keeps its own pools";
    ExpectInAProcessOfItsOwn([] {
        ReturnLargeBlocksWhenFreed();
        const long start = ResidentKb();
        std::vector<void*> kept;
        if (!FramesOfAThreadThatHasGone(kept))
            return false;
        const long end = ResidentKb();
        std::fprintf(stderr, "resident %ld kB before, %ld kB after\n", start, end);
        return end - start < static_cast<long>(kFrames * kFrame / 1024 / 8);
    });
}

// With small blocks merged as they are freed, the paths' 13 MB go back from free() itself:
// otherwise the headers, waiting unmerged, keep the space between them from the heap's top,
// and ReturnFreeMemory() merges them but leaves a thread heap's top resident.
TEST(MergeSmallBlocksWhenFreed, LeavesNothingOfThePathsOfAThreadThatHasGone) {
    if (kOwnAllocator)
        GTEST_SKIP() << "the sanitizers' allocator keeps its own pools";
    ExpectInAProcessOfItsOwn([] {
        ReturnLargeBlocksWhenFreed();
        MergeSmallBlocksWhenFreed();
        const long start = ResidentKb();
        std::vector<void*> blocks;
        blocks.reserve(40000);
        if (!OutlinesOfAThreadThatHasGone(blocks))
            return false;
        const long peak = ResidentKb();
        for (void* block : blocks)
            std::free(block);
        ReturnFreeMemory();
        const long end = ResidentKb();
        std::fprintf(stderr, "resident %ld kB before, %ld kB at the peak, %ld kB after\n", start,
                     peak, end);
        return end - start < (peak - start) / 4;
    });
}

// A burst of workers in small, five times: 48 threads at once, each with 120 kB of small
// blocks made and freed. Each thread that finds every heap taken gets one more, which keeps
// its free top resident after the thread has gone: about 6 MB for 48 heaps (32 on four cores,
// the default's limit there), a sixth of it for 8.
TEST(ShareFewHeaps, BurstsOfThreadsLeaveFewHeapsResident) {
    if (kOwnAllocator)
        GTEST_SKIP() << "the sanitizers' allocator keeps its own pools";
    ExpectInAProcessOfItsOwn([] {
        ReturnLargeBlocksWhenFreed();
        MergeSmallBlocksWhenFreed();
        ShareFewHeaps();
        const long start = ResidentKb();
        for (int burst = 0; burst < 5; ++burst) {
            std::atomic<int> waiting{48};
            std::vector<std::thread> threads;
            for (int t = 0; t < 48; ++t)
                threads.emplace_back([&] {
                    std::vector<void*> blocks;
                    for (int i = 0; i < 300; ++i) {
                        blocks.push_back(std::malloc(400));
                        std::memset(blocks.back(), i, 400);
                        Touch(blocks.back());
                    }
                    // All at once, as a redraw's workers are.
                    waiting.fetch_sub(1);
                    while (waiting.load() > 0)
                        std::this_thread::yield();
                    for (void* block : blocks)
                        std::free(block);
                });
            for (std::thread& t : threads)
                t.join();
        }
        ReturnFreeMemory();
        const long end = ResidentKb();
        std::fprintf(stderr, "resident %ld kB before, %ld kB after\n", start, end);
        return end - start < 2048;
    });
}

} // namespace
} // namespace brivanta
