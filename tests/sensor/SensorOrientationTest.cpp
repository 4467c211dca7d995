// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/SensorOrientation.h"
#include "platform/BridgeAccess.h"
#include "platform/fake/RecordingBridgeAccess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace brivanta {
namespace {

using Access = RecordingBridgeAccess::Access;

// These build the expected log entries. A read carries the value 0 whatever status the bridge
// answered, so R needs only the address.
Access W(std::uint16_t address, std::uint8_t value) { return {true, address, value}; }
Access R(std::uint16_t address) { return {false, address, 0}; }

// Drops the status polls and keeps the order, so a write can be picked by its index however often
// the status was read.
std::vector<Access> WritesOf(const std::vector<Access>& all) {
    std::vector<Access> w;
    for (const Access& a : all)
        if (a.Write)
            w.push_back(a);
    return w;
}

TEST(SensorOrientation, CeilingWritesTheSensorRegisterInTheBridgesOrder) {
    RecordingBridgeAccess bridge;
    // Queued answers are used up in order, one for each status read. The poll has to go on after
    // 0x00 and stop at 0x04, which gives exactly three reads.
    bridge.QueueRead(0x00); // busy
    bridge.QueueRead(0x00); // busy
    bridge.QueueRead(0x04); // done, no error

    EXPECT_TRUE(WriteSensorOrientation(bridge, 1));

    // The whole log is compared, so order counts as well as content: ten writes first, then the
    // polls. Register 0x10D0 takes the control byte when written and gives the status when read.
    const std::vector<Access> expected = {
        W(0x10D9, 1),    W(0x10D8, 1),    W(0x10D0, 0xA0), W(0x10D1, 0x21),
        W(0x10D2, 0x1E), W(0x10D3, 0x00), W(0x10D4, 0),    W(0x10D5, 0),
        W(0x10D6, 0),    W(0x10D7, 0x10), R(0x10D0),       R(0x10D0),
        R(0x10D0)};
    EXPECT_EQ(bridge.Accesses(), expected);
}

TEST(SensorOrientation, DesktopWritesThirtyHex) {
    RecordingBridgeAccess bridge;
    EXPECT_TRUE(WriteSensorOrientation(bridge, 0));
    // Index 5 is the sixth write, the first data byte.
    EXPECT_EQ(WritesOf(bridge.Accesses())[5], W(0x10D3, 0x30));
}

struct StatusCase {
    const char* name;
    std::uint8_t status;
    bool ok;
};

class SensorWriteStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SensorWriteStatus, OnlyDoneWithoutErrorSucceeds) {
    RecordingBridgeAccess bridge;
    // Each poll gets the same status, so a status that is not done runs into the poll limit.
    bridge.DefaultRead = GetParam().status;
    EXPECT_EQ(WriteSensorRegister(bridge, 0x21, 0x1E, 0x30, 1), GetParam().ok);
}

// Bit 0x04 means done and bit 0x08 means error; the others are ignored. 0xF4 has 0x04 set and 0x08
// clear, so it succeeds, while 0x0C has both and fails.
INSTANTIATE_TEST_SUITE_P(
    Status, SensorWriteStatus,
    ::testing::Values(StatusCase{"DoneWithoutError", 0x04, true},
                      StatusCase{"DoneWithError0C", 0x0C, false},
                      StatusCase{"DoneWithOtherBitsSet", 0xF4, true},
                      StatusCase{"ErrorBitAloneNeverDone", 0x08, false},
                      StatusCase{"NeverDone", 0x00, false}),
    [](const ::testing::TestParamInfo<StatusCase>& c) { return std::string(c.param.name); });

TEST(SensorWrite, PollsTenTimesAtMostAndAFailedReadKeepsTheLastStatus) {
    RecordingBridgeAccess bridge;
    bridge.DefaultRead = std::nullopt; // every read fails
    EXPECT_FALSE(WriteSensorRegister(bridge, 0x21, 0x1E, 0x30, 1));
    int reads = 0;
    for (const Access& a : bridge.Accesses())
        reads += a.Write ? 0 : 1;
    EXPECT_EQ(reads, 10);

    // A done status followed by a failed read: the poll has stopped at the done status.
    RecordingBridgeAccess later;
    // The failed first read must not end the poll. The next read gives 0x04 and stops it; one read
    // more would return 0x0C and turn the result into a failure.
    later.QueueRead(std::nullopt);
    later.QueueRead(0x04);
    later.DefaultRead = 0x0C;
    EXPECT_TRUE(WriteSensorRegister(later, 0x21, 0x1E, 0x30, 1));
}

TEST(SensorWrite, DataBytesFollowTheCount) {
    struct Case {
        int count;
        std::uint8_t control, high, low;
    };
    // The control byte is 0x90 plus 0x10 for each data byte, with the count capped at 2, so 5 acts
    // like 2. For 0x1234, two bytes go out as 0x12, 0x34. With one byte, the low part 0x34 moves
    // into the first data register.
    for (const Case c : {Case{2, 0xB0, 0x12, 0x34}, Case{1, 0xA0, 0x34, 0x00},
                         Case{0, 0x90, 0x00, 0x00}, Case{5, 0xB0, 0x12, 0x34}}) {
        RecordingBridgeAccess bridge;
        (void)WriteSensorRegister(bridge, 0x21, 0x1E, 0x1234, c.count);
        const auto w = WritesOf(bridge.Accesses());
        // Ten writes whatever the count: unused data registers are written as 0, not left out.
        ASSERT_EQ(w.size(), 10u);
        EXPECT_EQ(w[2], W(0x10D0, c.control)) << "count " << c.count;
        EXPECT_EQ(w[5], W(0x10D3, c.high)) << "count " << c.count;
        EXPECT_EQ(w[6], W(0x10D4, c.low)) << "count " << c.count;
    }
}

TEST(SensorWrite, WithoutABridgeItFails) {
    NoBridgeAccess none;
    EXPECT_FALSE(WriteSensorOrientation(none, 1));
}

} // namespace
} // namespace brivanta
