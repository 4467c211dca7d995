// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/BoardFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace brivanta {
namespace {

// Checks that boards survive encoding and decoding unchanged, and that damaged, foreign or newer
// data is refused with a reason. Seeded random boards go through EncodeBoard and DecodeBoard and
// are compared with SameBoard, while one small fixed board is cut, altered and extended byte by
// byte. The on-disk tests put the same boards through WriteBoardFile and ReadBoardFile in a
// directory of their own, which is emptied before and removed after each test. They also count the
// directory's entries, so that a save, good or failed, leaves no stray file.
StrokeRecord RandomStroke(std::mt19937& random) {
    std::uniform_int_distribution<int> coin(0, 3);
    std::uniform_int_distribution<std::int32_t> coord(-70000, 70000);
    StrokeRecord s;
    s.Kind = coin(random) == 0 ? StrokeKind::Eraser : StrokeKind::Pen;
    s.Color = static_cast<std::uint32_t>(random());
    s.Width = std::uniform_int_distribution<std::int32_t>(1, 100)(random);
    s.Transparency = coin(random) == 0 ? 1 : 0;
    s.Closed = true;
    s.Points.resize(std::uniform_int_distribution<std::size_t>(1, 300)(random));
    for (StrokePoint& p : s.Points)
        p = {coord(random), coord(random)};
    return s;
}

Board RandomBoard(std::mt19937& random) {
    Board b;
    b.Width = 1024;
    b.Height = 768;
    b.Pages.resize(std::uniform_int_distribution<std::size_t>(1, 6)(random));
    // The current page stays below the page count, because EncodeBoard refuses a board whose index
    // points past its last page.
    b.CurrentPage = static_cast<std::uint32_t>(random() % b.Pages.size());
    for (BoardPage& page : b.Pages) {
        page.Background = static_cast<BoardBackground>(random() % 3);
        // Only a desktop page gets picture bytes, and only about every second one, so that desktop
        // pages with and without a picture both occur.
        if (page.Background == BoardBackground::Desktop && random() % 2)
            page.Picture = {0x89, 'P', 'N', 'G', 1, 2, 3};
        page.Strokes.resize(random() % 40); // a page may be blank
        for (StrokeRecord& s : page.Strokes)
            s = RandomStroke(random);
    }
    return b;
}

// A small board with every kind of stroke, for the damage cases.
Board SmallBoard() {
    Board b;
    b.Width = 800;
    b.Height = 600;
    // The last valid index for two pages; a test that removes a page has to lower it as well.
    b.CurrentPage = 1;
    b.Pages.resize(2);
    b.Pages[0].Background = BoardBackground::White;
    b.Pages[1].Background = BoardBackground::Black;
    StrokeRecord pen;
    pen.Color = 0x0000FF;
    pen.Width = 3;
    pen.Points = {{10, 10}, {20, 30}, {-5, 7}};
    StrokeRecord highlighter = pen;
    highlighter.Transparency = 1;
    highlighter.Width = 20;
    StrokeRecord eraser;
    eraser.Kind = StrokeKind::Eraser;
    eraser.Width = 5;
    eraser.Points = {{15, 15}};
    b.Pages[0].Strokes = {pen, highlighter, eraser};
    b.Pages[1].Strokes = {pen};
    return b;
}

TEST(BoardFile, RandomBoardsReadBackExactly) {
    // The fixed seed repeats the same boards on each run, so the round number in a failure message
    // is enough to find the board again.
    std::mt19937 random(28);
    for (int round = 0; round < 50; ++round) {
        const Board board = RandomBoard(random);
        const auto bytes = EncodeBoard(board);
        ASSERT_TRUE(bytes);
        const BoardReadResult read = DecodeBoard(*bytes);
        ASSERT_EQ(read.Problem, BoardProblem::None) << read.Reason;
        ASSERT_TRUE(read.Contents);
        EXPECT_TRUE(SameBoard(board, *read.Contents)) << "round " << round;
        for (const BoardPage& page : read.Contents->Pages)
            for (const StrokeRecord& s : page.Strokes)
                EXPECT_TRUE(s.Closed);
    }
}

TEST(BoardFile, BoardsOutsideTheFormatAreNotEncoded) {
    Board none; // no page
    EXPECT_FALSE(EncodeBoard(none));
    // Two pages allow the indexes 0 and 1, so 2 is the first one refused.
    Board pastLast = SmallBoard();
    pastLast.CurrentPage = 2;
    EXPECT_FALSE(EncodeBoard(pastLast));
}

// Every cut of the file, and a flipped bit in every byte, is refused as damage: nothing of a
// board that is not whole is read.
TEST(BoardFile, EveryCutAndEveryFlippedByteIsRefused) {
    const std::vector<std::uint8_t> bytes = *EncodeBoard(SmallBoard());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // The span covers the first n bytes, from none at all to all but the last.
        const BoardReadResult r = DecodeBoard(std::span(bytes.data(), n));
        EXPECT_FALSE(r.Contents) << "cut at " << n;
        // With fewer than eight bytes the data cannot be recognised as a board; from eight on it
        // is recognised and counts as cut short.
        EXPECT_EQ(r.Problem, n < 8 ? BoardProblem::NotABoard : BoardProblem::Damaged) << "cut at " << n;
        EXPECT_FALSE(r.Reason.empty());
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::vector<std::uint8_t> bad = bytes;
        bad[i] ^= 0x10;
        const BoardReadResult r = DecodeBoard(bad);
        EXPECT_FALSE(r.Contents) << "byte " << i;
        // Which problem is reported depends on the byte hit: the first eight and the version byte
        // at index 8 have verdicts of their own, so the test asks only for some problem.
        EXPECT_NE(r.Problem, BoardProblem::None) << "byte " << i;
    }
    // Extra data after a whole board is damage too, even a single zero byte.
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(DecodeBoard(longer).Problem, BoardProblem::Damaged);
}

TEST(BoardFile, NewerVersionIsRefusedWithItsReason) {
    std::vector<std::uint8_t> bytes = *EncodeBoard(SmallBoard());
    // Only the version byte changes, and the answer must still be NewerVersion, not Damaged, so
    // that the user learns the real reason.
    bytes[8] = static_cast<std::uint8_t>(kBoardFileVersion + 1);
    const BoardReadResult r = DecodeBoard(bytes);
    EXPECT_EQ(r.Problem, BoardProblem::NewerVersion);
    EXPECT_FALSE(r.Contents);
    EXPECT_NE(r.Reason.find("newer version"), std::string::npos) << r.Reason;
}

class BoardFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes running side by side out of each
        // other's directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("board-file-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a directory of the same name; its files
        // would upset the entry counts.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(BoardFileOnDisk, SavedBoardOpensAgainAndReplacesTheOldOneWhole) {
    const std::string path = (dir_ / "lesson.brivanta").string();
    std::string error;
    Board first = SmallBoard();
    ASSERT_TRUE(WriteBoardFile(path, first, &error)) << error;
    Board second = SmallBoard();
    // The second board is shorter than the first, so bytes of the old file left behind the new
    // ones would make the read fail.
    second.Pages.pop_back();
    second.CurrentPage = 0;
    ASSERT_TRUE(WriteBoardFile(path, second, &error)) << error;
    const BoardReadResult r = ReadBoardFile(path);
    ASSERT_TRUE(r.Contents) << r.Reason;
    EXPECT_TRUE(SameBoard(*r.Contents, second));
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(BoardFileOnDisk, FailedSaveKeepsWhatWasThere) {
    // A directory at the target path cannot be replaced by a file, which makes the save fail even
    // though its parent is writable.
    const std::filesystem::path folder = dir_ / "a-folder";
    std::filesystem::create_directories(folder);
    std::string error;
    EXPECT_FALSE(WriteBoardFile(folder.string(), SmallBoard(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(WriteBoardFile((dir_ / "missing" / "x.brivanta").string(), SmallBoard(), &error));
    // The one entry is a-folder: neither failed save left a partial file, and the second did not
    // create the missing parent.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(BoardFileOnDisk, UnreadableFilesSayWhy) {
    EXPECT_EQ(ReadBoardFile((dir_ / "none.brivanta").string()).Problem, BoardProblem::Unreadable);
    EXPECT_EQ(ReadBoardFile(dir_.string()).Problem, BoardProblem::Unreadable);
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read. Its 11 characters exceed the eight of the shortness check, so the content itself is
    // refused.
    std::ofstream((dir_ / "notes.txt").string()) << "not a board";
    const BoardReadResult r = ReadBoardFile((dir_ / "notes.txt").string());
    EXPECT_EQ(r.Problem, BoardProblem::NotABoard);
    EXPECT_FALSE(r.Reason.empty());
}

} // namespace
} // namespace brivanta
