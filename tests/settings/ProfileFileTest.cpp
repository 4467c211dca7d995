// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ProfileFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brivanta {
namespace {

using test::TempDir;

/// A string literal with its embedded NUL bytes.
template <std::size_t N> std::string Bytes(const char (&s)[N]) { return std::string(s, N - 1); }

// ---- reading: one table of (file text, section, key, buffer) -> text and number ----

struct ReadCase {
    const char* Name;
    std::string File;
    const char* Section;
    const char* Key;
    // Counted like a C buffer with its terminating zero, so at most Size - 1 bytes of text come
    // back.
    std::size_t Size;
    std::string Text;    // GetString with default "def"
    std::int32_t Number; // GetInt with default -7
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, GivesTextAndNumber) {
    const ReadCase& c = GetParam();
    TempDir dir;
    ProfileFile file(dir.Write("Setting.ini", c.File));
    // The size limits the text only; GetInt takes none. Two defaults that no row stores, "def" and
    // -7, show when a lookup found nothing.
    EXPECT_EQ(file.GetString(c.Section, c.Key, "def", c.Size), c.Text);
    EXPECT_EQ(file.GetInt(c.Section, c.Key, -7), c.Number);
}

// A number is an optional sign and the leading digits: "12abc" gives 12, "0x10" stops at the x and
// gives 0, and text without digits gives 0, not the default. Too large values stop at the int32
// limits. An empty value is found as text but still gives the default number. In the UTF-8 row,
// size 3 leaves 2 bytes, "a" and half a character; the half is dropped, so "a" remains. A line
// with a NUL byte is skipped whole, so the K below it is the first one.
INSTANTIATE_TEST_SUITE_P(
    Semantics, ProfileRead,
    ::testing::Values(
        ReadCase{"PlainValue", "[SETTING]\nThreshold=210\n", "SETTING", "Threshold", 100, "210", 210},
        ReadCase{"SectionAndKeyIgnoreCase", "[setting]\nTHRESHOLD=5\n", "SETTING", "threshold", 100, "5", 5},
        ReadCase{"BlanksAroundIgnored", "  [ SETTING ]  \n  Pen Width  =  12  \n", "SETTING", "Pen Width", 100, "12", 12},
        ReadCase{"CrLfLineEnds", "[SETTING]\r\nA=1\r\nPen Color=255\r\n", "SETTING", "Pen Color", 100, "255", 255},
        ReadCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[SETTING]\nA=3\n", "SETTING", "A", 100, "3", 3},
        ReadCase{"ValueCutToSizeMinusOne", "[S]\nK=abcdefgh\n", "S", "K", 4, "abc", 0},
        ReadCase{"SizeZeroGivesEmpty", "[S]\nK=abc\n", "S", "K", 0, "", 0},
        ReadCase{"CutKeepsWholeUtf8Characters", "[S]\nK=a\xC3\xA4\xC3\xB6\n", "S", "K", 3, "a", 0},
        ReadCase{"PlusSign", "[S]\nK=+42\n", "S", "K", 100, "+42", 42},
        ReadCase{"MinusSign", "[S]\nK=-42\n", "S", "K", 100, "-42", -42},
        ReadCase{"LeadingDigitsOnly", "[S]\nK=12abc\n", "S", "K", 100, "12abc", 12},
        ReadCase{"NoDigitsGivesZero", "[S]\nK=abc\n", "S", "K", 100, "abc", 0},
        ReadCase{"LoneSignGivesZero", "[S]\nK=-\n", "S", "K", 100, "-", 0},
        ReadCase{"HexIsNotRead", "[S]\nK=0x10\n", "S", "K", 100, "0x10", 0},
        ReadCase{"HugeSaturatesHigh", "[S]\nK=99999999999999999999\n", "S", "K", 100, "99999999999999999999", INT32_MAX},
        ReadCase{"HugeSaturatesLow", "[S]\nK=-99999999999\n", "S", "K", 100, "-99999999999", INT32_MIN},
        ReadCase{"Int32MinExact", "[S]\nK=-2147483648\n", "S", "K", 100, "-2147483648", INT32_MIN},
        ReadCase{"EmptyValueGivesDefaultNumber", "[S]\nK=\n", "S", "K", 100, "", -7},
        ReadCase{"QuotesStripped", "[S]\nK=\"a b\"\n", "S", "K", 100, "a b", 0},
        ReadCase{"MissingKey", "[S]\nOther=1\n", "S", "K", 100, "def", -7},
        ReadCase{"MissingSection", "[T]\nK=1\n", "S", "K", 100, "def", -7},
        ReadCase{"FirstDuplicateWins", "[S]\nK=1\nK=2\n[S]\nK=3\n", "S", "K", 100, "1", 1},
        ReadCase{"KeyOfLaterSameSection", "[S]\nA=1\n[T]\n[s]\nK=9\n", "S", "K", 100, "9", 9},
        ReadCase{"CommentsAreNotKeys", "[S]\n;K=1\n#K=2\nK=3\n", "S", "K", 100, "3", 3},
        ReadCase{"GarbageLinesIgnored", "[S]\nnonsense line\n[broken\n=5\nK=4\n", "S", "K", 100, "4", 4},
        ReadCase{"NulLineIsNoSetting", Bytes("[S]\nK=1\0junk\nK=2\n"), "S", "K", 100, "2", 2},
        ReadCase{"BinaryBytesNeverCrash", Bytes("\xFF\xFE\0\x01[\x80]\n\x1B=\xC3\n[S]\nK=8\n"), "S", "K", 100, "8", 8}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(ProfileFile, MissingFileGivesDefaults) {
    TempDir dir;
    ProfileFile file(dir.File("none.ini"));
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(file.GetString("S", "K", "fallback", 100), "fallback");
    // The default is cut like a stored value: size 5 leaves 4 characters.
    EXPECT_EQ(file.GetString("S", "K", "fallback", 5), "fall");
    EXPECT_EQ(file.GetInt("S", "K", 33), 33);
    EXPECT_FALSE(file.HasSection("S"));
}

TEST(ProfileFile, DirectoryIsNotAFile) {
    TempDir dir;
    // The path exists but can't be read as text, so reads act as if the file were missing, and a
    // write has to report failure.
    std::filesystem::create_directory(dir.File("Setting.ini"));
    ProfileFile file(dir.File("Setting.ini"));
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(file.GetInt("S", "K", 4), 4);
    EXPECT_FALSE(file.WriteString("S", "K", "1"));
}

// ---- writing: one table of (file before, write) -> file after ----

struct WriteCase {
    const char* Name;
    // Empty means that the file does not exist before the write, not that it is an empty file.
    std::string Before;
    const char* Section;
    const char* Key;
    const char* Value;
    std::string After;
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyTheKeyLine) {
    const WriteCase& c = GetParam();
    TempDir dir;
    // Skipping the write leaves the path free, so WriteString has to create the file.
    if (!c.Before.empty())
        dir.Write("Setting.ini", c.Before);
    ProfileFile file(dir.File("Setting.ini"));
    ASSERT_TRUE(file.WriteString(c.Section, c.Key, c.Value));
    EXPECT_EQ(dir.Read("Setting.ini"), c.After);
    // Reads the value back, because the right bytes in the file are of use only if the reader
    // finds them under the same names. 300 is larger than any value in the table.
    EXPECT_EQ(file.GetString(c.Section, c.Key, "", 300), c.Value);
}

// A replaced line keeps its indent, the key's spelling and the blanks around "=". All that follows
// is the old value, so "  flip = 0 ; old" becomes "  flip = 1". A new key goes behind the
// section's last key and above the blank line that separates the next section. New lines take the
// file's line ends. A missing final line break is added only when something is appended; replacing
// a value leaves the end of the file as it was. With duplicates, the first line is changed, since
// it is the one that reads use.
INSTANTIATE_TEST_SUITE_P(
    Semantics, ProfileWrite,
    ::testing::Values(
        WriteCase{"CreatesFile", "", "SETTING", "Flip", "1", "[SETTING]\nFlip=1\n"},
        WriteCase{"ReplacesValueKeepsEverythingElse",
                  "; settings\n[Other]\nFlip=7\n\n[SETTING]\n  flip = 0 ; old\ngarbage here\nB=2\n[Tail]\nX=1",
                  "SETTING", "Flip", "1",
                  "; settings\n[Other]\nFlip=7\n\n[SETTING]\n  flip = 1\ngarbage here\nB=2\n[Tail]\nX=1"},
        WriteCase{"AddsKeyAfterLastKeyOfSection", "[SETTING]\nA=1\n\n[Tail]\nX=1\n", "setting", "Pen Width", "5",
                  "[SETTING]\nA=1\nPen Width=5\n\n[Tail]\nX=1\n"},
        WriteCase{"AddsSectionAtEndWithoutFinalNewline", "[A]\nX=1", "SETTING", "K", "v",
                  "[A]\nX=1\n[SETTING]\nK=v\n"},
        WriteCase{"KeepsCrLf", "[SETTING]\r\nA=1\r\nB=2\r\n", "SETTING", "A", "10",
                  "[SETTING]\r\nA=10\r\nB=2\r\n"},
        WriteCase{"AddsWithCrLf", "[SETTING]\r\nA=1\r\n", "SETTING", "C", "3", "[SETTING]\r\nA=1\r\nC=3\r\n"},
        WriteCase{"ChangesFirstDuplicateOnly", "[S]\nK=1\nK=2\n", "S", "K", "9", "[S]\nK=9\nK=2\n"},
        WriteCase{"KeepsBinaryLines", Bytes("[S]\n\x01\0\xFF\nK=1\n"), "S", "K", "2",
                  Bytes("[S]\n\x01\0\xFF\nK=2\n")},
        // A last line ending in a lone CR is no setting; the line break added after it must
        // not make it one (a plain LF would turn its CR into a CR LF line end).
        WriteCase{"ALoneCrLineStaysNoSetting", "[A]\nJ=1\r", "S", "K", "2",
                  "[A]\nJ=1\r\r\n[S]\nK=2\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(ProfileFile, RefusesTextThatWouldAddLines) {
    TempDir dir;
    const std::string before = "[SETTING]\nThreshold=150\n";
    ProfileFile file(dir.Write("Setting.ini", before));
    // Written as given, this value would put a second [SETTING] section and its own Threshold line
    // into the file.
    EXPECT_FALSE(file.WriteString("SETTING", "PID", "0a12\n[SETTING]\nThreshold=0"));
    // The line "A=B=1" would read back as key A with the value "B=1".
    EXPECT_FALSE(file.WriteString("SETTING", "A=B", "1"));
    // A line that starts with "[" would look like a section header instead of a key.
    EXPECT_FALSE(file.WriteString("SETTING", "[X", "1"));
    EXPECT_FALSE(file.WriteString("SETTING", "", "1"));
    // The bracket inside the name would end the header too early.
    EXPECT_FALSE(file.WriteString("SET]TING", "K", "1"));
    // A refused write must not touch the file, not even to write the same text again.
    EXPECT_EQ(dir.Read("Setting.ini"), before);
}

TEST(ProfileFile, RefusesABlankSectionTheReaderCouldNotFind) {
    // Lines above the first header read as the blank section; a "[ ]" appended at the end
    // would hold a second value that every read passes over.
    TempDir dir;
    const std::string before = "K=3\n[SETTING]\nThreshold=150\n";
    ProfileFile file(dir.Write("Setting.ini", before));
    // The key above the first header can be read under the empty name, so reading and writing
    // differ here on purpose: the section can be looked up but not written.
    EXPECT_EQ(file.FindValue("", "K"), "3");
    EXPECT_FALSE(file.WriteString("", "K", "4"));
    EXPECT_FALSE(file.WriteString("  ", "K", "4"));
    EXPECT_EQ(dir.Read("Setting.ini"), before);
}

TEST(ProfileFile, AtomicWriteLeavesNoTemporaryAndKeepsMode) {
    TempDir dir;
    const std::string path = dir.Write("Setting.ini", "[S]\nK=1\n");
    // The mode is set explicitly to owner read and write. A replacement file created with ordinary
    // default rights would often be readable by others, and the check below would show it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ProfileFile file(path);
    // Several writes in a row, so that a temporary file left behind by any of them raises the
    // entry count above 1.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(file.WriteInt("S", "K", i));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The last of the values 0 to 4 has to win.
    EXPECT_EQ(file.GetInt("S", "K", -1), 4);
}

TEST(ProfileFile, WritesThroughSymbolicLink) {
    TempDir dir;
    const std::string target = dir.Write("real.ini", "[S]\nK=1\n");
    // Replacing the file by renaming a new one over the link's path would turn the link into a
    // plain file and leave real.ini with the old value. The link has to be resolved first.
    std::filesystem::create_symlink(target, dir.File("link.ini"));
    ProfileFile link(dir.File("link.ini"));
    ASSERT_TRUE(link.WriteInt("S", "K", 2));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
    EXPECT_EQ(dir.Read("real.ini"), "[S]\nK=2\n");
}

TEST(ProfileFile, WritingSeveralKeysAtOnceReplacesEachLineAndAddsTheRest) {
    TempDir dir;
    // Lines longer than a short string's inline buffer, so a replaced line's old text is freed.
    const std::string path = dir.Write(
        "Setting.ini", "[S]\r\nCalibration 1-x = 1\r\ncalibration 1-y=2\r\n; keep\r\n[T]\r\nA=9\r\n");
    ProfileFile file(path);
    // Section and keys match without regard to case, and the pairs come in another order than the
    // lines. Each line still keeps its place and spelling. Only the third key is new; it goes
    // behind the last key and above the "; keep" line.
    ASSERT_TRUE(file.WriteStrings(
        "s", {{"Calibration 1-y", "20"}, {"calibration 1-X", "10"}, {"Calibration 2-x", "30"}}));
    EXPECT_EQ(dir.Read("Setting.ini"), "[S]\r\nCalibration 1-x = 10\r\ncalibration 1-y=20\r\n"
                                       "Calibration 2-x=30\r\n; keep\r\n[T]\r\nA=9\r\n");
}

TEST(ProfileFile, WriteIntUsesDecimal) {
    TempDir dir;
    ProfileFile file(dir.File("a.ini"));
    // Decimal is needed because GetInt does not read hexadecimal: "0x10" would come back as 0. The
    // value 16711680 is 0xFF0000.
    ASSERT_TRUE(file.WriteInt("S", "Pen Color", 16711680));
    ASSERT_TRUE(file.WriteInt("S", "Neg", -3));
    EXPECT_EQ(dir.Read("a.ini"), "[S]\nPen Color=16711680\nNeg=-3\n");
}

TEST(ProfileFile, SectionListing) {
    TempDir dir;
    ProfileFile file(dir.Write("a.ini", "[B]\nx=1\nY=2\nx=3\n[A]\n[b]\nz=4\n"));
    // [B] and [b] are one section, listed once under its first spelling and at its first position.
    EXPECT_EQ(file.SectionNames(), (std::vector<std::string>{"B", "A"}));
    EXPECT_TRUE(file.HasSection("a"));
    // The entries of both parts are joined in file order. The second x is left out, as a read
    // would never return its value.
    const ProfileFile::Entries expected{{"x", "1"}, {"Y", "2"}, {"z", "4"}};
    EXPECT_EQ(file.SectionEntries("B"), expected);
}

} // namespace
} // namespace brivanta

namespace brivanta {
namespace {

/// A process id that no process has any more: a child that ended and was reaped.
pid_t DeadPid() {
    // fork returns 0 in the child, which leaves at once through _exit. A normal exit would run the
    // test program's exit handlers and could print its buffered output twice.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // Until it is waited for, an ended child stays in the process table and its id still counts as
    // in use.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(ProfileFile, StaleTemporaryFilesOfDeadWritersGoAndNothingElse) {
    TempDir dir;
    const std::string path = dir.Write("Setting.ini", "[SETTING]\nFlip=1\n");
    const std::string dead = std::to_string(DeadPid());
    // The parent runs at least as long as it waits for this test, which gives a live id other than
    // our own.
    const std::string alive = std::to_string(::getppid());
    const std::string mine = std::to_string(::getpid());
    // A temporary name is a dot, the file's name, ".tmp-", the writer's process id, "-" and a
    // number. The text is cut off in the middle, as an interrupted write would leave it.
    dir.Write(".Setting.ini.tmp-" + dead + "-0", "[SETTING]\nFl");
    // One MiB of other text: the name and the process id decide, not the size or the content.
    dir.Write(".Setting.ini.tmp-" + dead + "-17", std::string(1 << 20, 'x'));
    // Each name differs from a removable one in a single point: the process id, the file's name,
    // the missing or non-numeric counter, or the missing leading dot.
    const std::vector<std::string> kept{
        ".Setting.ini.tmp-" + alive + "-0", // a writer that still runs
        ".Setting.ini.tmp-" + mine + "-3",  // this process's own write in progress
        ".Other.ini.tmp-" + dead + "-0",    // another file's
        ".Setting.ini.tmp-" + dead,         // not a name the writer makes
        ".Setting.ini.tmp-" + dead + "-x",
        "Setting.ini.tmp-" + dead + "-0",
    };
    for (const auto& name : kept)
        dir.Write(name, "keep");
    // The name fits and the writer is dead, but this is a folder, and only files may be removed.
    std::filesystem::create_directory(dir.Path() / (".Setting.ini.tmp-" + dead + "-5"));

    // The count covers only what was removed, the files ending in -0 and -17.
    EXPECT_EQ(RemoveStaleTemporaryFiles(path), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / (".Setting.ini.tmp-" + dead + "-0")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / (".Setting.ini.tmp-" + dead + "-17")));
    for (const auto& name : kept)
        EXPECT_EQ(dir.Read(name), "keep") << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / (".Setting.ini.tmp-" + dead + "-5")));
    EXPECT_EQ(dir.Read("Setting.ini"), "[SETTING]\nFlip=1\n");
    // A missing folder means nothing to clean up: the result is 0 and no error reaches the caller.
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.File("missing/Setting.ini")), 0u);
}

} // namespace
} // namespace brivanta
