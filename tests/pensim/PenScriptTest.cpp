// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/PenScript.h"

#include <gtest/gtest.h>
#include <vector>

namespace brivanta::pensim {
namespace {

// The fields of expected are the operation, the start point, the end point, the frame count and
// the script line number.
struct GoodLine {
    const char* name;
    const char* text;
    ScriptCommand expected;
};

class ParsesCommand : public ::testing::TestWithParam<GoodLine> {};

TEST_P(ParsesCommand, IntoItsFields) {
    // The 4 stands for the line's place in a script. The parser only copies it into the command,
    // which is why every expected command ends in 4.
    const ParsedLine parsed = ParseScriptLine(GetParam().text, 4);
    // Checked before the command so that a refused line prints the parser's own message.
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    ASSERT_TRUE(parsed.command);
    EXPECT_EQ(*parsed.command, GetParam().expected);
}

// "on" and "off" count as one frame each, and "frames" yields the same operation as "hold". Tabs,
// leading blanks, a trailing comment and the carriage return of a CRLF line must not change the
// result. A hold of 0 frames is valid, unlike a move of 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParsesCommand,
    ::testing::Values(
        GoodLine{"On", "on 100 200", {ScriptOp::On, {100, 200}, {}, 1, 4}},
        GoodLine{"OnFractionalWithComment",
                 "  on\t10.5 -3   # left of the screen",
                 {ScriptOp::On, {10.5, -3}, {}, 1, 4}},
        GoodLine{"Off", "off", {ScriptOp::Off, {}, {}, 1, 4}},
        GoodLine{"Hold", "hold 30", {ScriptOp::Hold, {}, {}, 30, 4}},
        GoodLine{"HoldZero", "hold 0", {ScriptOp::Hold, {}, {}, 0, 4}},
        GoodLine{"FramesIsHold", "frames 12\r", {ScriptOp::Hold, {}, {}, 12, 4}},
        GoodLine{"Move", "move 0 0 1023 767 60", {ScriptOp::Move, {0, 0}, {1023, 767}, 60, 4}}),
    [](const auto& p) { return std::string(p.param.name); });

// A line can have a third outcome besides a command or an error: neither is set. A caller must not
// take a missing command for a failure.
TEST(ParseScriptLine, BlankAndCommentLinesGiveNothing) {
    for (const char* text : {"", "   ", "\t", "# a comment", "   # indented", "\r"}) {
        const ParsedLine parsed = ParseScriptLine(text, 1);
        EXPECT_FALSE(parsed.command) << '"' << text << '"';
        EXPECT_FALSE(parsed.error) << '"' << text << '"';
    }
}

struct BadLine {
    const char* name;
    const char* text;
    const char* message; // a part of the message the user sees
};

class RefusesLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(RefusesLine, WithItsLineNumberAndReason) {
    // The bad line stands third, after a command and a comment, so the reported 3 shows that
    // comment lines are counted. The good line after it must not add a second error.
    const std::string script =
        std::string("on 1 1\n# fine so far\n") + GetParam().text + "\nhold 1\n";
    const ParsedScript parsed = ParseScript(script);
    ASSERT_EQ(parsed.errors.size(), 1u);
    EXPECT_EQ(parsed.errors[0].line, 3);
    EXPECT_NE(parsed.errors[0].message.find(GetParam().message), std::string::npos)
        << parsed.errors[0].message;
}

// Some numbers are well formed and still refused: 1e9 is a number but lies too far off for a
// coordinate, and the twenty nines do not fit even a 64-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusesLine,
    ::testing::Values(BadLine{"UnknownCommand", "jump 1 2", "unknown command 'jump'"},
                      BadLine{"CommandsAreLowerCase", "ON 1 2", "unknown command 'ON'"},
                      BadLine{"OnMissingY", "on 5", "'on' takes 2 arguments (X Y), got 1"},
                      BadLine{"OffWithArgument", "off 3", "'off' takes 0 arguments"},
                      BadLine{"NotANumber", "on 5 five", "'five' is not a number"},
                      BadLine{"NumberWithTrailingJunk", "on 5 6px", "'6px' is not a number"},
                      BadLine{"CoordinateFarOff", "on 5 1e9", "out of range"},
                      BadLine{"HoldNegative", "hold -1", "must be at least 0"},
                      BadLine{"HoldFraction", "hold 2.5", "'2.5' is not a whole frame count"},
                      BadLine{"HoldHuge", "hold 99999999999999999999", "too large"},
                      BadLine{"HoldMissingCount", "hold", "'hold' takes 1 argument (N), got 0"},
                      BadLine{"MoveZeroFrames", "move 0 0 10 10 0", "must be at least 1"},
                      BadLine{"MoveShort", "move 0 0 10 10", "'move' takes 5 arguments"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ParseScript, ReportsEveryBadLineAndCountsCommentsAndBlanks) {
    const ParsedScript parsed = ParseScript("on 1 1\r\n\n# x\nfly\nhold 2\nhold x\n");
    // The blank line is 2, the comment 3, "fly" 4, "hold 2" 5 and "hold x" 6. Parsing goes on
    // after an error, so the two good commands are still collected beside the two errors.
    ASSERT_EQ(parsed.errors.size(), 2u);
    EXPECT_EQ(parsed.errors[0].line, 4);
    EXPECT_EQ(parsed.errors[1].line, 6);
    ASSERT_EQ(parsed.commands.size(), 2u);
    EXPECT_EQ(parsed.commands[1].line, 5);
}

// Collects every frame that the commands produce. One PenState is passed through all of them,
// which is how a hold knows what the command before it left behind.
std::vector<PenState> Play(const std::vector<ScriptCommand>& commands) {
    std::vector<PenState> frames;
    PenState state;
    for (const auto& c : commands) {
        PlayCommand(c, state, [&](const PenState& s) {
            frames.push_back(s);
            return true;
        });
    }
    return frames;
}

TEST(PlayCommand, OnAndOffWriteOneFrameAndHoldRepeatsTheCurrentOne) {
    const auto frames = Play(ParseScript("on 10 20\nhold 2\noff\nhold 1\n").commands);
    const PenState on{true, {10, 20}};
    // One frame for "on", two for the first hold, one for "off" and one for the last hold make
    // five. Frame 2 is the hold's second repeat and frame 4 repeats the pen-off state.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], on);
    EXPECT_EQ(frames[2], on);
    EXPECT_FALSE(frames[3].on);
    EXPECT_FALSE(frames[4].on);
}

TEST(PlayCommand, MoveRunsFromStartToEndOverItsFramesAndStaysThere) {
    const auto frames = Play(ParseScript("move 0 100 30 160 4\nhold 1\nmove 7 7 9 9 1\n").commands);
    ASSERT_EQ(frames.size(), 6u);
    // A move includes both ends, so 4 frames make 3 steps of (30 / 3, 60 / 3) = (10, 20). The hold
    // repeats the end point. A move of a single frame has no steps and shows only its end, (9, 9).
    const std::vector<PointF> path{{0, 100}, {10, 120}, {20, 140}, {30, 160}, {30, 160}, {9, 9}};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].on);
        EXPECT_DOUBLE_EQ(frames[i].at.x, path[i].x) << i;
        EXPECT_DOUBLE_EQ(frames[i].at.y, path[i].y) << i;
    }
}

TEST(PlayCommand, StopsWhenTheWriterStops) {
    PenState state;
    int written = 0;
    // The callback returns false on its third call. That frame has already been handed over and
    // counts as written; the other 97 are not played and PlayCommand reports false.
    const bool finished = PlayCommand(ScriptCommand{ScriptOp::Hold, {}, {}, 100, 1}, state,
                                      [&](const PenState&) { return ++written < 3; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(written, 3);
}

} // namespace
} // namespace brivanta::pensim
