// SPDX-License-Identifier: GPL-3.0-or-later
// The remote desktop portal's pointer calls: what one mouse event becomes, and the queue that
// the pen worker fills without waiting for the desktop.
#include "platform/portal/PortalPointerQueue.h"

#include <gtest/gtest.h>

namespace brivanta {
namespace {

using Kind = PortalPointerEvent::Kind;
namespace f = mouse_flags;

// Checks what portal calls one MouseInput becomes and how a queue holds such calls until a reader
// takes them. Motion and Button fill the fields they don't use with zeros, so expected events can
// be compared whole. The conversion scales 0 to 65535 coordinates to the stream's pixels; the
// queue then merges waiting motions but keeps buttons and their order. Push tells whether the
// reader must be woken, and TakeAll empties the queue.
PortalPointerEvent Motion(double x, double y) { return {Kind::Motion, x, y, 0, false}; }
PortalPointerEvent Button(std::int32_t code, bool pressed) { return {Kind::Button, 0, 0, code, pressed}; }

struct EventCase {
    const char* name;
    MouseInput input;
    std::vector<PortalPointerEvent> calls;
};

class PortalPointerEventsTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(PortalPointerEventsTest, BecomeTheCallsInTheDesktopsOrder) {
    const EventCase& c = GetParam();
    EXPECT_EQ(PortalPointerEvents(c.input, 1024, 768), c.calls);
}

// A motion comes before the buttons of the same input, and a press before its release. Full scale,
// 65535, stays on the last pixel, 1023 and 767, instead of landing one past the edge. A move
// without the Absolute flag yields no call at all.
INSTANTIATE_TEST_SUITE_P(
    Events, PortalPointerEventsTest,
    ::testing::Values(
        EventCase{"MoveToTheCentre",
                  {NormaliseCoordinate(512, 1024), NormaliseCoordinate(384, 768), 0, f::Move | f::Absolute},
                  {Motion(512, 384)}},
        EventCase{"MoveToTheLastPixel",
                  {NormaliseCoordinate(1023, 1024), NormaliseCoordinate(767, 768), 0, f::Move | f::Absolute},
                  {Motion(1023, 767)}},
        EventCase{"FullScaleStaysOnTheStream", {65535, 65535, 0, f::Move | f::Absolute}, {Motion(1023, 767)}},
        EventCase{"MoveThenPressLeft",
                  {NormaliseCoordinate(10, 1024), NormaliseCoordinate(20, 768), 0,
                   f::Move | f::Absolute | f::LeftDown},
                  {Motion(10, 20), Button(272, true)}},
        EventCase{"ReleaseLeft", {0, 0, 0, f::LeftUp}, {Button(272, false)}},
        EventCase{"RightClick", {0, 0, 0, f::RightDown | f::RightUp}, {Button(273, true), Button(273, false)}},
        EventCase{"RelativeMoveIsNotSent", {5, 5, 0, f::Move}, {}}),
    [](const auto& row) { return std::string(row.param.name); });

// 1366 does not divide the coordinate range evenly, so rounding could slip by a pixel somewhere;
// trying each column, with rows up to 767, shows that it doesn't.
TEST(PortalPointerEventsTest, EveryPixelSurvivesTheRoundTrip) {
    for (std::int32_t x = 0; x < 1366; ++x) {
        const MouseInput in{NormaliseCoordinate(x, 1366), NormaliseCoordinate(x % 768, 768), 0,
                            f::Move | f::Absolute};
        ASSERT_EQ(PortalPointerEvents(in, 1366, 768), std::vector{Motion(x, x % 768)}) << x;
    }
}

TEST(PortalPointerEventsTest, AStreamWithoutSizeMovesNothing) {
    // A width of 0 leaves nothing to scale to, so the motion is dropped.
    EXPECT_TRUE(PortalPointerEvents({100, 100, 0, f::Move | f::Absolute}, 0, 768).empty());
}

TEST(PortalPointerQueueTest, KeepsTheNewestOfWaitingMotionsAndEveryButton) {
    PortalPointerQueue q;
    EXPECT_TRUE(q.Push({Motion(1, 1)}));
    EXPECT_FALSE(q.Push({Motion(2, 2)})); // the reader was woken already
    // Motion (3, 3) replaces (2, 2), which had replaced (1, 1). The button then closes that run:
    // (4, 4) is queued behind it, and (5, 5) replaces only (4, 4).
    EXPECT_FALSE(q.Push({Motion(3, 3), Button(272, true)}));
    EXPECT_FALSE(q.Push({Motion(4, 4)}));
    EXPECT_FALSE(q.Push({Motion(5, 5), Button(272, false)}));
    // A motion before a press stays before it: the press lands where the pen was.
    EXPECT_EQ(q.TakeAll(), (std::vector{Motion(3, 3), Button(272, true), Motion(5, 5), Button(272, false)}));
    EXPECT_TRUE(q.TakeAll().empty());
    EXPECT_TRUE(q.Push({Motion(6, 6)})); // empty again: wakes the reader
}

TEST(PortalPointerQueueTest, OverTheLimitDropsOldMotionsNeverButtons) {
    // Six events meet a limit of 4, so the two oldest motions, (0, 0) and (1, 1), go and the three
    // buttons stay.
    PortalPointerQueue q(4);
    for (int i = 0; i < 3; ++i)
        (void)q.Push({Motion(i, i), Button(272, i % 2 == 0)});
    EXPECT_EQ(q.TakeAll(), (std::vector{Button(272, true), Button(272, false), Motion(2, 2), Button(272, true)}));
    for (int i = 0; i < 6; ++i)
        (void)q.Push({Button(273, i % 2 == 0)});
    // With no motion to drop the queue grows past its limit of 4, since a lost release would leave
    // a button held down.
    EXPECT_EQ(q.TakeAll().size(), 6u);
}

TEST(PortalPointerQueueTest, ClearForgetsWhatWaits) {
    PortalPointerQueue q;
    (void)q.Push({Motion(1, 1), Button(272, true)});
    q.Clear();
    EXPECT_TRUE(q.TakeAll().empty());
}

} // namespace
} // namespace brivanta
