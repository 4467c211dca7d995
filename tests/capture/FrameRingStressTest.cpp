// SPDX-License-Identifier: GPL-3.0-or-later
// The ring under a producer and a consumer running flat out: every frame arrives once, in
// order and whole. CI runs this under the thread sanitizer (label "stress").
#include "capture/CGrabberCallback.h"
#include "capture/FrameRing.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>
#include <vector>

namespace brivanta {
namespace {

std::uint8_t PatternByte(std::uint32_t sequence, std::size_t i) {
    return static_cast<std::uint8_t>(sequence * 31u + i * 7u);
}

// Frame `sequence`: the number at both ends and a pattern of it on every `stride`-th byte
// in between (the bytes that the consumer checks).
void FillFrame(std::uint8_t* bytes, std::size_t size, std::uint32_t sequence, std::size_t stride) {
    for (std::size_t i = sizeof sequence; i + sizeof sequence < size; i += stride)
        bytes[i] = PatternByte(sequence, i);
    std::memcpy(bytes, &sequence, sizeof sequence);
    std::memcpy(bytes + size - sizeof sequence, &sequence, sizeof sequence);
}

std::uint32_t HeadOf(const FrameSlot& slot) {
    std::uint32_t s = 0;
    std::memcpy(&s, slot.pixels.data(), sizeof s);
    return s;
}

std::uint32_t TailOf(const FrameSlot& slot) {
    std::uint32_t s = 0;
    std::memcpy(&s, slot.pixels.data() + slot.pixels.size() - sizeof s, sizeof s);
    return s;
}

struct StressCase {
    std::uint32_t frames;
    std::int32_t w;
    std::int32_t h;
    std::size_t checkStride; // every how many bytes the pattern is checked
    // 0: each frame is copied in by BufferCB. n > 0: each frame is written straight into its
    // slot, and before every n-th one a slot is taken, scribbled over and left unpublished.
    std::uint32_t abandonEvery = 0;
};

void PrintTo(const StressCase& c, std::ostream* os) {
    *os << c.frames << " frames of " << c.w << " x " << c.h
        << (c.abandonEvery != 0 ? " written in place" : "");
}

class FrameRingStress : public ::testing::TestWithParam<StressCase> {};

TEST_P(FrameRingStress, EveryFrameArrivesOnceInOrderAndWhole) {
    const StressCase c = GetParam();
    FrameRing ring;
    CGrabberCallback grabber{ring};
    grabber.SetFrameSize(c.w, c.h);
    ring.EnableRing();
    ASSERT_TRUE(ring.CreateSemaphores());
    const std::size_t size = static_cast<std::size_t>(c.w) * static_cast<std::size_t>(c.h) * 3;

    std::thread producer([&] {
        std::vector<std::uint8_t> bytes(size);
        const auto length = static_cast<std::int32_t>(size);
        for (std::uint32_t n = 0; n < c.frames; ++n) {
            if (c.abandonEvery == 0) {
                FillFrame(bytes.data(), size, n, c.checkStride);
                grabber.BufferCB(n * 0.25, bytes.data(), length);
                continue;
            }
            if (n % c.abandonEvery == 0) {
                if (FrameSlotWriter dropped = ring.BeginStore(-1.0, length))
                    std::memset(dropped.Pixels(), 0xAB, size);
            }
            if (FrameSlotWriter writer = ring.BeginStore(n * 0.25, length)) {
                FillFrame(writer.Pixels(), size, n, c.checkStride);
                writer.Publish();
            }
        }
    });

    std::uint32_t wrong = 0;
    for (std::uint32_t n = 0; n < c.frames && wrong < 5; ++n) {
        const FrameSlot* slot = ring.AcquireFrame();
        ASSERT_NE(slot, nullptr) << "frame " << n;
        ASSERT_EQ(slot->length, static_cast<std::int32_t>(size));
        const std::uint32_t head = HeadOf(*slot);
        bool whole = head == n && TailOf(*slot) == n && slot->sampleTime == n * 0.25;
        for (std::size_t i = sizeof n; whole && i + sizeof n < size; i += c.checkStride)
            whole = slot->pixels[i] == PatternByte(n, i);
        // Read again at the end: a producer writing into the held slot shows up here.
        whole = whole && HeadOf(*slot) == n && TailOf(*slot) == n;
        if (!whole) {
            ++wrong;
            ADD_FAILURE() << "expected frame " << n << ", got " << head << " to " << TailOf(*slot);
        }
        ring.ReleaseFrame();
    }
    if (wrong != 0)
        ring.Shutdown(); // wakes a producer blocked on a full ring
    producer.join();
    if (wrong == 0) {
        EXPECT_EQ(ring.FilledSlots().Count(), 0) << "no frame is left over";
        EXPECT_EQ(ring.FreeSlots().Count(), 2) << "every slot was given back";
        EXPECT_EQ(ring.WrongLengthDrops(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameRingStress,
                         ::testing::Values(StressCase{20000, 8, 4, 1},
                                           StressCase{2000, 640, 480, 4099},
                                           StressCase{20000, 8, 4, 1, 3},
                                           StressCase{2000, 640, 480, 4099, 3}),
                         [](const ::testing::TestParamInfo<StressCase>& p) {
                             return std::to_string(p.param.frames) + "Frames" +
                                    std::to_string(p.param.w) + "x" + std::to_string(p.param.h) +
                                    (p.param.abandonEvery != 0 ? "InPlace" : "");
                         });

} // namespace
} // namespace brivanta
