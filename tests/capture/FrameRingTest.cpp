// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/FrameRing.h"

#include "capture/CGrabberCallback.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace brivanta {
namespace {

using namespace std::chrono_literals;

// A frame of w x h black pixels whose first byte carries a sequence number.
std::vector<std::uint8_t> MakeFrame(std::int32_t w, std::int32_t h, std::uint8_t sequence = 0) {
    // Three bytes a pixel with no row padding. Both sides must be positive, since the sequence
    // number is written to the first byte without a check.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w * h * 3), 0);
    bytes[0] = sequence;
    return bytes;
}

// Waits until `done` is true, at most `limit`; for conditions another thread makes true.
template <typename Predicate> bool WaitUntil(Predicate done, std::chrono::milliseconds limit = 2s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition is tested before the clock, so it runs at least once even with a limit of
        // zero. The steady clock keeps a change of the system time from stretching or cutting the
        // wait.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A packed frame is 4 * 3 * 3 = 36 bytes. The YUV tests below also rely on these sizes: the even
// width fills whole pixel pairs, and the odd height makes the chroma row count round up.
constexpr std::int32_t W = 4;
constexpr std::int32_t H = 3;

class FrameRingTest : public ::testing::Test {
protected:
    // The ring has to be enabled and its semaphores created before a frame is stored; with either
    // step left out, frames are dropped. The ASSERT keeps a test body from running, and possibly
    // waiting, on a ring that was not set up.
    void SetUp() override {
        callback.SetFrameSize(W, H);
        ring.EnableRing();
        ASSERT_TRUE(ring.CreateSemaphores());
    }

    // The returned status does not tell whether the frame was stored, because a dropped frame can
    // also give Ok. Tests that care look at the slot counts or the drop counters as well.
    std::int32_t Deliver(const std::vector<std::uint8_t>& frame, double time = 0.0) {
        return callback.BufferCB(time, frame.data(), static_cast<std::int32_t>(frame.size()));
    }

    // Declared before the callback, which is built on it: members are constructed in this order
    // and destroyed in reverse, so the ring outlives its user.
    FrameRing ring;
    CGrabberCallback callback{ring};
};

TEST(CountingSemaphoreTest, KeepsItsMaximumAndFailsWhileAbsent) {
    CountingSemaphore sem;
    EXPECT_FALSE(sem.Acquire()) << "a wait on a semaphore that does not exist fails at once";
    EXPECT_FALSE(sem.Release());
    // Starts at 1 with a maximum of 2. One release brings it to 2 and the next is refused; the two
    // acquires below take it to 0, where both the immediate and the timed attempt fail.
    ASSERT_TRUE(sem.Create(1, 2));
    EXPECT_FALSE(sem.Create(0, 2)) << "a second creation keeps the first";
    EXPECT_TRUE(sem.Release());
    EXPECT_FALSE(sem.Release()) << "a release past the maximum fails";
    EXPECT_EQ(sem.Count(), 2);
    EXPECT_TRUE(sem.TryAcquire());
    EXPECT_TRUE(sem.AcquireFor(10ms));
    EXPECT_FALSE(sem.TryAcquire());
    EXPECT_FALSE(sem.AcquireFor(10ms));
}

TEST(CountingSemaphoreTest, ShutdownWakesEveryWaiterWithAFailure) {
    CountingSemaphore sem;
    ASSERT_TRUE(sem.Create(0, 2));
    auto first = std::async(std::launch::async, [&] { return sem.Acquire(); });
    auto second = std::async(std::launch::async, [&] { return sem.Acquire(); });
    // A timeout here means that the waiter has not returned. A thread that is slow to start does
    // no harm, since an Acquire that begins after Shutdown fails as well.
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
    // Has to come before the futures go out of scope, because a future from std::async waits in
    // its destructor for its thread to finish.
    sem.Shutdown();
    ASSERT_EQ(first.wait_for(2s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(first.get());
    EXPECT_FALSE(second.get());
    EXPECT_FALSE(sem.Acquire());
    EXPECT_FALSE(sem.Release());
}

TEST(FrameRingDropTest, FramesBeforeTheSemaphoresExistAreDroppedButSeen) {
    FrameRing ring;
    CGrabberCallback callback{ring};
    callback.SetFrameSize(2, 2);
    ring.EnableRing();
    const auto frame = MakeFrame(2, 2);
    // 12 bytes is the full 2 x 2 frame, so neither its length nor its pointer is the reason for
    // the drop.
    EXPECT_EQ(callback.BufferCB(0.0, frame.data(), 12), frame_status::Ok);
    EXPECT_TRUE(callback.FrameSeen());
    EXPECT_EQ(ring.SlotSize(), 0) << "a dropped frame allocates nothing";
    // With no semaphores there is nothing to wait on, so a consumer that starts too early gets an
    // empty result instead of hanging. FrameHasLight then reports no light and leaves the examined
    // count alone, even at threshold 0.
    EXPECT_FALSE(callback.AcquireFrame().has_value()) << "an acquire fails at once";
    EXPECT_FALSE(callback.FrameHasLight(0));
    EXPECT_EQ(callback.FramesExamined(), 0);
}

TEST(FrameRingDropTest, FramesWhileTheRingIsDisabledAreDroppedButSeen) {
    FrameRing ring;
    CGrabberCallback callback{ring};
    ASSERT_TRUE(ring.CreateSemaphores());
    const auto frame = MakeFrame(2, 2);
    EXPECT_EQ(callback.BufferCB(0.0, frame.data(), 12), frame_status::Ok);
    EXPECT_TRUE(callback.FrameSeen());
    EXPECT_EQ(ring.FilledSlots().Count(), 0);
    EXPECT_EQ(ring.FreeSlots().Count(), 2);
    // The seen flag stays set until it is cleared. Clearing it here lets the check after the empty
    // frame prove that this frame set it again.
    callback.ClearFrameSeen();
    EXPECT_FALSE(callback.FrameSeen());
    ring.EnableRing();
    EXPECT_EQ(callback.BufferCB(0.0, frame.data(), 0), frame_status::Ok) << "empty frame";
    EXPECT_TRUE(callback.FrameSeen());
    EXPECT_EQ(ring.FilledSlots().Count(), 0);
}

TEST_F(FrameRingTest, NullBufferIsRefusedWithoutCostingASlot) {
    // Three refusals outnumber the two slots, so a call that kept a slot could not go unnoticed.
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(callback.BufferCB(0.0, nullptr, W * H * 3), frame_status::NullBuffer);
    }
    EXPECT_EQ(ring.NullBufferDrops(), 3u);
    EXPECT_EQ(ring.FreeSlots().Count(), 2);
    EXPECT_EQ(ring.SlotSize(), 0) << "a null buffer does not fix the slot size";
    // Both slots still take a frame without blocking.
    EXPECT_EQ(Deliver(MakeFrame(W, H, 1)), frame_status::Ok);
    EXPECT_EQ(Deliver(MakeFrame(W, H, 2)), frame_status::Ok);
    EXPECT_EQ(ring.FilledSlots().Count(), 2);
}

TEST_F(FrameRingTest, FirstFrameFixesTheSlotSizeAndOtherLengthsAreDropped) {
    ASSERT_EQ(Deliver(MakeFrame(W, H, 1)), frame_status::Ok);
    EXPECT_EQ(ring.SlotSize(), W * H * 3);
    const FrameSlot* first = ring.AcquireFrame();
    ASSERT_NE(first, nullptr);
    // Only the address is kept, to be compared later; the slot itself goes back to the producer on
    // the next line.
    const std::uint8_t* storage = first->pixels.data();
    ring.ReleaseFrame();

    // These are 39 and 33 bytes against slots of 36, one pixel too many and one too few. A shorter
    // frame would fit, but it is dropped too because the length must match exactly.
    const std::vector<std::uint8_t> longer(W * H * 3 + 3, 9);
    const std::vector<std::uint8_t> shorter(W * H * 3 - 3, 9);
    EXPECT_EQ(Deliver(longer), frame_status::Ok);
    EXPECT_EQ(Deliver(shorter), frame_status::Ok);
    EXPECT_EQ(ring.WrongLengthDrops(), 2u);
    EXPECT_EQ(ring.FilledSlots().Count(), 0) << "neither frame was stored";
    EXPECT_EQ(ring.FreeSlots().Count(), 2);

    // Frame 1 used slot 0, and the dropped frames did not advance the ring. Frame 2 therefore goes
    // to slot 1 and frame 3 returns to slot 0, which is why the storage is compared at the second
    // acquire.
    ASSERT_EQ(Deliver(MakeFrame(W, H, 2)), frame_status::Ok);
    ASSERT_EQ(Deliver(MakeFrame(W, H, 3)), frame_status::Ok);
    const FrameSlot* slot = ring.AcquireFrame();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->pixels[0], 2);
    EXPECT_EQ(slot->length, W * H * 3);
    EXPECT_EQ(slot->pixels.size(), static_cast<std::size_t>(W * H * 3));
    ring.ReleaseFrame();
    slot = ring.AcquireFrame();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->pixels[0], 3);
    EXPECT_EQ(slot->pixels.data(), storage) << "slot 0 kept the buffer of the first frame";
    ring.ReleaseFrame();
}

TEST_F(FrameRingTest, ProducerThreadHandsEveryFrameOverInOrder) {
    // Below 256, so the one-byte sequence number does not repeat and a lost or doubled frame
    // cannot pass for another.
    constexpr int Frames = 200;
    std::thread producer([&] {
        for (int n = 0; n < Frames; ++n) {
            Deliver(MakeFrame(W, H, static_cast<std::uint8_t>(n)), n * 0.5);
        }
    });
    for (int n = 0; n < Frames; ++n) {
        // Waits until a frame is filled, while the producer in turn waits when both slots are
        // taken. The two threads pace each other without any sleeping.
        const FrameSlot* slot = ring.AcquireFrame();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->pixels[0], static_cast<std::uint8_t>(n));
        EXPECT_DOUBLE_EQ(slot->sampleTime, n * 0.5);
        ring.ReleaseFrame();
    }
    // Joined before the indexes are read, so that the producer has finished its last delivery.
    producer.join();
    EXPECT_EQ(ring.ReadIndex(), ring.WriteIndex())
        << "after the last release the reader is at the slot the producer fills next";
    EXPECT_EQ(ring.FreeSlots().Count(), 2);
}

TEST_F(FrameRingTest, AtMostTwoFramesWaitAndTheThirdBlocksUntilARelease) {
    std::atomic<int> stored{0};
    std::thread producer([&] {
        for (std::uint8_t n = 1; n <= 3; ++n) {
            Deliver(MakeFrame(W, H, n));
            // Counted after Deliver returns, so the number stays at 2 for as long as the third
            // call is blocked.
            stored.fetch_add(1);
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return stored.load() == 2; }));
    // Reaching 2 says nothing about the third frame yet. The pause gives a call that wrongly did
    // not block time to raise the count.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stored.load(), 2) << "the third frame must wait for a free slot";
    EXPECT_EQ(ring.FilledSlots().Count(), 2);

    const FrameSlot* slot = ring.AcquireFrame();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->pixels[0], 1);
    // One release is enough to let the third frame in, and without it the join below would wait
    // forever.
    ring.ReleaseFrame();
    producer.join();
    EXPECT_EQ(stored.load(), 3);

    for (std::uint8_t expected : {2, 3}) {
        slot = ring.AcquireFrame();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->pixels[0], expected) << "no frame was overwritten";
        ring.ReleaseFrame();
    }
}

TEST_F(FrameRingTest, ShutdownWakesABlockedAcquireAndLaterAcquiresFail) {
    auto consumer = std::async(std::launch::async, [&] { return callback.AcquireFrame(); });
    EXPECT_EQ(consumer.wait_for(50ms), std::future_status::timeout);
    // Called from a different thread than the one waiting. The consumer wakes with an empty
    // result, and later acquires fail without waiting.
    ring.Shutdown();
    ASSERT_EQ(consumer.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(consumer.get().has_value());
    EXPECT_FALSE(callback.AcquireFrame().has_value());
}

TEST_F(FrameRingTest, ShutdownWakesABlockedBufferCBAndLaterFramesAreDropped) {
    ASSERT_EQ(Deliver(MakeFrame(W, H, 1)), frame_status::Ok);
    ASSERT_EQ(Deliver(MakeFrame(W, H, 2)), frame_status::Ok);
    auto producer = std::async(std::launch::async, [&] { return Deliver(MakeFrame(W, H, 3)); });
    EXPECT_EQ(producer.wait_for(50ms), std::future_status::timeout);
    ring.Shutdown();
    ASSERT_EQ(producer.wait_for(2s), std::future_status::ready);
    // The third frame is given up, yet the producer still sees Ok: a shutdown is not reported to
    // the camera side as an error.
    EXPECT_EQ(producer.get(), frame_status::Ok);
    EXPECT_EQ(Deliver(MakeFrame(W, H, 4)), frame_status::Ok);
    EXPECT_TRUE(callback.FrameSeen());
}

TEST_F(FrameRingTest, ReleaseWithoutAcquireLeavesTheOrderIntact) {
    // If this moved the read index, the reader would look at slot 1 while the first frame went
    // into slot 0. It must not raise the free count past 2 either.
    ring.ReleaseFrame();
    EXPECT_EQ(ring.ReadIndex(), 0);
    EXPECT_EQ(ring.FreeSlots().Count(), 2);
    ASSERT_EQ(Deliver(MakeFrame(W, H, 7)), frame_status::Ok);
    const FrameSlot* slot = ring.AcquireFrame();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->pixels[0], 7);
    ring.ReleaseFrame();
}

TEST_F(FrameRingTest, ViewReadsPixelsBottomRowFirst) {
    auto frame = MakeFrame(W, H);
    // Pixel (x, y), y = 0 the top picture row, starts at byte ((H - 1 - y) * W + x) * 3.
    for (std::int32_t y = 0; y < H; ++y) {
        for (std::int32_t x = 0; x < W; ++x) {
            const std::size_t at = static_cast<std::size_t>(((H - 1 - y) * W + x) * 3);
            frame[at] = 0;                                         // blue
            // With x below 10, 10 * y + x is different for each pixel, from 0 to 23, so a swapped
            // row or column shows up as a wrong number.
            frame[at + 1] = static_cast<std::uint8_t>(10 * y + x); // green
            frame[at + 2] = 0;                                     // red
        }
    }
    ASSERT_EQ(Deliver(frame), frame_status::Ok);
    const auto view = callback.AcquireFrame();
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->W, W);
    EXPECT_EQ(view->H, H);
    for (std::int32_t y = 0; y < H; ++y) {
        for (std::int32_t x = 0; x < W; ++x) {
            EXPECT_EQ(view->Green(x, y), 10 * y + x) << "x " << x << " y " << y;
        }
    }
    // Byte 1 is the green of the first pixel in memory. It belongs to picture row 2, column 0, and
    // so holds 20.
    EXPECT_EQ(view->pixels[1], 10 * (H - 1)) << "memory starts with the bottom row";
    callback.ReleaseFrame();
}

TEST_F(FrameRingTest, SlotSmallerThanTheFrameSizeIsRefusedAndGivenBack) {
    // The callback now expects 4 x 4 x 3 = 48 bytes, but the slot takes its size from the first
    // frame, 36 bytes. Storing works and the mismatch is found on acquire, where a view would
    // otherwise reach past the end of the slot.
    callback.SetFrameSize(W, H + 1);
    ASSERT_EQ(Deliver(MakeFrame(W, H)), frame_status::Ok);
    EXPECT_FALSE(callback.AcquireFrame().has_value());
    EXPECT_EQ(callback.ShortSlotRefusals(), 1u);
    EXPECT_EQ(ring.FreeSlots().Count(), 2) << "the refused slot went back to the producer";
}

// Frames in the capture runtime's layouts go into the slot turned and packed in one copy.
struct LayoutCase {
    const char* name;
    bool topRowFirst;
    std::int32_t stride; // 0: packed
};

// GoogleTest finds this by argument lookup and prints the case name in failure messages instead of
// a dump of the object.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

// FrameRingTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class FrameLayoutTest : public FrameRingTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(FrameLayoutTest, TheSlotHoldsTheFrameBottomRowFirstAndPacked) {
    const LayoutCase& c = GetParam();
    // A packed row is 12 bytes, and the rows with filler are 16.
    const std::int32_t stride = c.stride != 0 ? c.stride : W * 3;
    // Filler bytes past each row carry 0xEE, which must never reach the slot.
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(stride * H), 0xEE);
    for (std::int32_t row = 0; row < H; ++row) {
        // Row 0 in memory is picture row 0 when the top row comes first, and picture row 2
        // otherwise. The test writes the same picture in both cases, so the same view is expected
        // from each layout.
        const std::int32_t y = c.topRowFirst ? row : H - 1 - row; // picture row at this row
        for (std::int32_t x = 0; x < W; ++x) {
            std::uint8_t* px = memory.data() + row * stride + x * 3;
            // Blue is 1 and red is 2, so that exchanged colour bytes are noticed even though green
            // is right.
            px[0] = 1;
            px[1] = static_cast<std::uint8_t>(10 * y + x);
            px[2] = 2;
        }
    }
    CameraFrame frame;
    frame.SampleTime = 1.5;
    frame.Data = memory.data();
    // The length is that of the packed picture, 36 bytes, even where the memory with filler takes
    // 48. The slot size checked below follows this value and not the stride.
    frame.Length = W * H * 3;
    frame.Width = W;
    frame.Height = H;
    frame.Stride = c.stride;
    frame.TopRowFirst = c.topRowFirst;
    ASSERT_EQ(callback.BufferCB(frame), frame_status::Ok);
    EXPECT_EQ(ring.SlotSize(), W * H * 3);

    const auto view = callback.AcquireFrame();
    ASSERT_TRUE(view.has_value());
    for (std::int32_t y = 0; y < H; ++y) {
        for (std::int32_t x = 0; x < W; ++x) {
            EXPECT_EQ(view->Green(x, y), 10 * y + x) << "x " << x << " y " << y;
            EXPECT_EQ(view->pixels[view->Offset(x, y)], 1) << "x " << x << " y " << y;
            EXPECT_EQ(view->pixels[view->Offset(x, y) + 2], 2) << "x " << x << " y " << y;
        }
    }
    callback.ReleaseFrame();
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameLayoutTest,
                         ::testing::Values(LayoutCase{"BottomRowFirstPacked", false, 0},
                                           LayoutCase{"BottomRowFirstWithFiller", false, W * 3 + 4},
                                           LayoutCase{"TopRowFirstPacked", true, 0},
                                           LayoutCase{"TopRowFirstWithFiller", true, W * 3 + 4}),
                         [](const ::testing::TestParamInfo<LayoutCase>& row) {
                             // Becomes part of the test's name, so it must be unique in the suite
                             // and hold only letters and digits.
                             return row.param.name;
                         });

// A 4 x 3 YUV picture: columns 0-1 green, columns 2-3 grey with the level rising by row, so
// that both the colours and the row order show in the slot.
struct YuvCase {
    const char* name;
    FramePixels pixels;
    YuvMatrix matrix;
    bool topRowFirst;
    // Zero also makes the test leave the strides at 0, which stands for packed rows.
    std::int32_t padding; // bytes past each row (and each chroma row)
};

void PrintTo(const YuvCase& c, std::ostream* os) {
    *os << c.name;
}

class YuvFrameTest : public FrameRingTest, public ::testing::WithParamInterface<YuvCase> {};

TEST_P(YuvFrameTest, IsConvertedToBgrBottomRowFirst) {
    const YuvCase& c = GetParam();
    const bool full = c.matrix == YuvMatrix::Bt601Full;
    // Green in BT.601, limited and full range; grey levels by row.
    const std::uint8_t gy = full ? 150 : 145, gu = full ? 44 : 54, gv = full ? 21 : 34;
    // The limited range levels are chosen to give almost the same greys as the full range ones.
    // For the middle row, (119 - 16) * 255 / 219 is 119 in integer arithmetic, against 120 in full
    // range.
    const std::uint8_t greyY[H] = {static_cast<std::uint8_t>(full ? 20 : 33),
                                   static_cast<std::uint8_t>(full ? 120 : 119),
                                   static_cast<std::uint8_t>(full ? 220 : 205)};
    const auto expectedGrey = [&](int y) { return full ? greyY[y] : (greyY[y] - 16) * 255 / 219; };
    // Maps a picture row to its row in memory. With the bottom row first, picture row 0 lands in
    // memory row 2 and the middle row stays where it is.
    const auto memRow = [&](int y) { return c.topRowFirst ? y : H - 1 - y; };

    std::vector<std::uint8_t> luma, chroma[2];
    CameraFrame frame;
    frame.Width = W;
    frame.Height = H;
    frame.Length = W * H * 3;
    frame.TopRowFirst = c.topRowFirst;
    frame.Pixels = c.pixels;
    frame.Matrix = c.matrix;
    if (c.pixels == FramePixels::YUY2) {
        const std::int32_t stride = W * 2 + c.padding;
        luma.assign(static_cast<std::size_t>(stride * H), 0xEE);
        for (int y = 0; y < H; ++y) {
            std::uint8_t* row = luma.data() + memRow(y) * stride;
            // Four bytes describe two pixels: two luma values with one U and one V shared between
            // them. The colour changes at column 2, exactly between two groups, so no group mixes
            // green and grey; 128 is neutral chroma.
            const std::uint8_t pairs[2][4] = {{gy, gu, gy, gv}, {greyY[y], 128, greyY[y], 128}};
            std::copy_n(pairs[0], 4, row);
            std::copy_n(pairs[1], 4, row + 4);
        }
        frame.Stride = c.padding != 0 ? stride : 0;
    } else {
        const std::int32_t stride = W + c.padding, chromaStride = W / 2 + c.padding;
        // Each chroma row covers two picture rows, and 3 rows round up to 2. Rounding down would
        // leave the last picture row without colour.
        const int chromaRows = (H + 1) / 2;
        luma.assign(static_cast<std::size_t>(stride * H), 0xEE);
        for (int y = 0; y < H; ++y) {
            std::uint8_t* row = luma.data() + memRow(y) * stride;
            row[0] = row[1] = gy;
            row[2] = row[3] = greyY[y];
        }
        for (int plane = 0; plane < 2; ++plane) {
            chroma[plane].assign(static_cast<std::size_t>(chromaStride * chromaRows), 0xEE);
            // Both chroma rows have the same content, so they need no memRow, whichever way up the
            // picture is stored. The test therefore shows the row order through luma alone.
            for (int r = 0; r < chromaRows; ++r) {
                std::uint8_t* row = chroma[plane].data() + r * chromaStride;
                row[0] = plane == 0 ? gu : gv;
                row[1] = 128;
            }
            frame.Chroma[plane] = chroma[plane].data();
            frame.ChromaStride[plane] = c.padding != 0 ? chromaStride : 0;
        }
        frame.Stride = c.padding != 0 ? stride : 0;
    }
    frame.Data = luma.data();
    ASSERT_EQ(callback.BufferCB(frame), frame_status::Ok);

    const auto view = callback.AcquireFrame();
    ASSERT_TRUE(view.has_value());
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            SCOPED_TRACE("x " + std::to_string(x) + " y " + std::to_string(y));
            const std::uint8_t* px = view->pixels + view->Offset(x, y);
            const int want[3] = {x < 2 ? 0 : expectedGrey(y), x < 2 ? 255 : expectedGrey(y),
                                 x < 2 ? 0 : expectedGrey(y)};
            // Blue, green and red may each be off by up to 4, which leaves room for rounding in
            // the integer conversion but not for a wrong matrix or range.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(px[k], want[k], 4) << "byte " << k;
        }
    }
    callback.ReleaseFrame();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, YuvFrameTest,
    ::testing::Values(YuvCase{"Yuy2TopRowFirst", FramePixels::YUY2, YuvMatrix::Bt601, true, 0},
                      YuvCase{"Yuy2BottomRowFirstWithFiller", FramePixels::YUY2, YuvMatrix::Bt601,
                              false, 4},
                      YuvCase{"Yuy2FullRange", FramePixels::YUY2, YuvMatrix::Bt601Full, true, 0},
                      YuvCase{"I420TopRowFirstWithFiller", FramePixels::I420, YuvMatrix::Bt601,
                              true, 4},
                      YuvCase{"I420BottomRowFirst", FramePixels::I420, YuvMatrix::Bt601, false, 0},
                      YuvCase{"I420FullRange", FramePixels::I420, YuvMatrix::Bt601Full, true, 0}),
    [](const ::testing::TestParamInfo<YuvCase>& row) { return row.param.name; });

TEST_F(FrameRingTest, AWriterLeftUnpublishedGivesItsSlotBackUnseen) {
    {
        FrameSlotWriter writer = ring.BeginStore(0.25, W * H * 3);
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer.Length(), W * H * 3);
        EXPECT_EQ(ring.FreeSlots().Count(), 1) << "the writer holds a slot";
        writer.Pixels()[0] = 99; // written, never published
        // The slot passes to the new writer, and the old one tests false. Only the holder may give
        // the slot back or publish it.
        FrameSlotWriter moved = std::move(writer);
        EXPECT_FALSE(writer)
            << "a moved-from writer holds nothing"; // NOLINT(bugprone-use-after-move)
    } // both go out of scope: the slot comes back once
    EXPECT_EQ(ring.FreeSlots().Count(), 2);
    EXPECT_EQ(ring.FilledSlots().Count(), 0) << "nothing reached the consumer";
    // An abandoned write must not advance the ring, otherwise the reader would wait at slot 0
    // while the next frame went into slot 1.
    EXPECT_EQ(ring.WriteIndex(), 0) << "the next frame takes the same slot";

    FrameSlotWriter writer = ring.BeginStore(0.5, W * H * 3);
    ASSERT_TRUE(writer);
    writer.Pixels()[0] = 7;
    writer.Publish();
    // Publishing has already emptied the writer. A repeat that still counted would announce a
    // second filled slot with no frame in it.
    writer.Publish(); // a second publish does nothing
    EXPECT_FALSE(writer);
    EXPECT_EQ(ring.FilledSlots().Count(), 1);
    EXPECT_EQ(ring.FreeSlots().Count(), 1);
    const FrameSlot* slot = ring.AcquireFrame();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->pixels[0], 7);
    EXPECT_DOUBLE_EQ(slot->sampleTime, 0.5);
    ring.ReleaseFrame();
    EXPECT_EQ(ring.FreeSlots().Count(), 2);
    EXPECT_EQ(ring.ReadIndex(), ring.WriteIndex());
}

TEST_F(FrameRingTest, NoWriterForAFrameOfTheWrongSizeAndAFullRingHoldsTheWriterBack) {
    // Fixes the slot size at 36 bytes, which the lengths tried below are measured against.
    ASSERT_EQ(Deliver(MakeFrame(W, H, 1)), frame_status::Ok);
    EXPECT_FALSE(ring.BeginStore(0.0, W * H * 3 + 3)) << "longer than the slots";
    EXPECT_FALSE(ring.BeginStore(0.0, W * H * 3 - 3)) << "shorter than the slots";
    // A length of zero is refused like the others but is not counted as a wrong length, so the
    // counter below stays at 2.
    EXPECT_FALSE(ring.BeginStore(0.0, 0));
    EXPECT_EQ(ring.WrongLengthDrops(), 2u);
    EXPECT_EQ(ring.FreeSlots().Count(), 1) << "a refused frame takes no slot";
    ASSERT_EQ(Deliver(MakeFrame(W, H, 2)), frame_status::Ok);

    // Both slots are full: the next writer comes only once the consumer gives one back.
    auto producer = std::async(std::launch::async, [&] {
        FrameSlotWriter writer = ring.BeginStore(0.0, W * H * 3);
        if (!writer)
            return false;
        writer.Pixels()[0] = 3;
        writer.Publish();
        return true;
    });
    // BeginStore itself does the waiting. The producer gets no pixels to write to until a slot is
    // free, so frame 1 cannot be overwritten before it is read.
    EXPECT_EQ(producer.wait_for(50ms), std::future_status::timeout);
    // Acquiring does not free the slot, since the consumer is still reading it; the producer can
    // go on only after the release below.
    const FrameSlot* slot = ring.AcquireFrame();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->pixels[0], 1);
    ring.ReleaseFrame();
    ASSERT_EQ(producer.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(producer.get());
    for (std::uint8_t expected : {2, 3}) {
        slot = ring.AcquireFrame();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->pixels[0], expected);
        ring.ReleaseFrame();
    }

    // A writer blocked on a full ring that is shut down gets nothing.
    ASSERT_EQ(Deliver(MakeFrame(W, H, 4)), frame_status::Ok);
    // The loop above emptied the ring, so two deliveries fill it again and the next writer has to
    // wait.
    ASSERT_EQ(Deliver(MakeFrame(W, H, 5)), frame_status::Ok);
    auto blocked = std::async(std::launch::async,
                              [&] { return static_cast<bool>(ring.BeginStore(0.0, W * H * 3)); });
    EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
    ring.Shutdown();
    ASSERT_EQ(blocked.wait_for(2s), std::future_status::ready);
    // The wait ends with an empty writer, so a producer has to test the writer before touching its
    // pixels.
    EXPECT_FALSE(blocked.get());
}

// FrameHasLight: one pixel of green equal to the threshold anywhere in the frame.
struct LightCase {
    std::string name;
    std::int32_t x;
    std::int32_t y;
    std::uint8_t green;
    // The comparison is inclusive: a green value equal to the threshold counts as light.
    std::uint8_t threshold;
    bool light;
};

void PrintTo(const LightCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameHasLightTest : public FrameRingTest, public ::testing::WithParamInterface<LightCase> {};

TEST_P(FrameHasLightTest, FindsAPixelAtOrAboveTheThreshold) {
    const LightCase& c = GetParam();
    auto frame = MakeFrame(W, H);
    // Turns the picture position into a byte offset with the bottom row first, plus 1 for green.
    // For column 3 of the top row this is ((3 - 1 - 0) * 4 + 3) * 3 + 1 = 34. The other bytes stay
    // 0, so this pixel alone can reach a threshold above 0.
    frame[static_cast<std::size_t>(((H - 1 - c.y) * W + c.x) * 3 + 1)] = c.green;
    ASSERT_EQ(Deliver(frame), frame_status::Ok);
    // FrameHasLight acquires and releases a frame by itself, so a frame must be waiting or the
    // call would block. It uses that frame up whether or not light is found.
    EXPECT_EQ(callback.FrameHasLight(c.threshold), c.light);
    EXPECT_EQ(callback.FramesExamined(), 1);
    EXPECT_EQ(ring.FreeSlots().Count(), 2) << "the frame was released";
}

// The lit pixels sit in the corners to catch a scan that stops a row or column early. In
// UnsignedCompare, 200 read as a signed byte would be -56 and fall below 129. With threshold 0
// even a black frame counts as light.
INSTANTIATE_TEST_SUITE_P(
    Pixels, FrameHasLightTest,
    ::testing::Values(LightCase{"TopLeftEqual", 0, 0, 150, 150, true},
                      LightCase{"TopRowLastColumn", W - 1, 0, 150, 150, true},
                      LightCase{"BottomRightEqual", W - 1, H - 1, 150, 150, true},
                      LightCase{"BottomLeftAbove", 0, H - 1, 255, 150, true},
                      LightCase{"MiddleOneBelow", 1, 1, 149, 150, false},
                      LightCase{"UnsignedCompare", 2, 1, 200, 129, true},
                      LightCase{"ZeroThresholdAlwaysLight", 1, 1, 0, 0, true}),
    [](const ::testing::TestParamInfo<LightCase>& row) { return row.param.name; });

TEST_F(FrameRingTest, EnvironmentCheckCountsLightOnlyAfterTheFifthFrame) {
    auto lit = MakeFrame(W, H);
    lit[1] = 255;
    for (int n = 1; n <= 5; ++n) {
        ASSERT_EQ(Deliver(lit), frame_status::Ok);
        // FrameHasLight raises the examined count before CountEnvCheckResult decides whether the
        // result may count, so the order of the two calls matters.
        callback.CountEnvCheckResult(callback.FrameHasLight(150));
    }
    EXPECT_EQ(callback.FramesExamined(), 5);
    EXPECT_EQ(callback.FramesWithLight(), 0) << "the first five frames never count";

    auto dark = MakeFrame(W, H);
    ASSERT_EQ(Deliver(dark), frame_status::Ok);
    callback.CountEnvCheckResult(callback.FrameHasLight(150));
    EXPECT_EQ(callback.FramesWithLight(), 0);
    // This is the seventh frame. The sixth was past the first five but dark, so it raised only the
    // examined count; this one makes it 7 examined and 1 with light.
    ASSERT_EQ(Deliver(lit), frame_status::Ok);
    callback.CountEnvCheckResult(callback.FrameHasLight(150));
    EXPECT_EQ(callback.FramesExamined(), 7);
    EXPECT_EQ(callback.FramesWithLight(), 1);

    // Clears both counts, so a new check would skip its own first five frames again.
    callback.ResetEnvCheckCounters();
    EXPECT_EQ(callback.FramesExamined(), 0);
    EXPECT_EQ(callback.FramesWithLight(), 0);
}

TEST(CGrabberCallbackTest, ProcessWideObjectsShareOneRing) {
    // Compares addresses, not contents: the shared callback must feed the very ring that other
    // users reach through FrameRing::Instance.
    EXPECT_EQ(&CGrabberCallback::Instance().Ring(), &FrameRing::Instance());
}

} // namespace
} // namespace brivanta
