// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/StrokeJournal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brivanta {
namespace {

// Checks the stroke journal from bytes to file: records are encoded, read back whole, cut short or
// damaged, then written to disk and read again. Session() is the common input; Encode() turns it
// into bytes plus the offset where each record ends, and the tests compare what ReadJournal()
// returns with a fresh Session(), so that function must build equal records on each call. Other
// tests cover where the journal lives, when it is worth compacting, and how a store stroke becomes
// a record.
JournalRecord Stroke(StrokeListId list, bool highlighter, std::vector<StrokePoint> points) {
    JournalRecord r;
    r.Kind = JournalRecordKind::Stroke;
    r.List = list;
    r.Color = 0x00336699;
    r.Width = highlighter ? 18 : 3;
    r.Highlighter = highlighter;
    r.Points = std::move(points);
    return r;
}

// Sets only kind and list; the other fields keep the values a new JournalRecord starts with.
JournalRecord Mark(JournalRecordKind kind, StrokeListId list = StrokeListId::Desktop) {
    JournalRecord r;
    r.Kind = kind;
    r.List = list;
    return r;
}

// A small session: every kind of record, on both lists, with negative coordinates.
std::vector<JournalRecord> Session() {
    // Built by hand because Stroke() would also set a pen colour, which an erase record does not
    // carry.
    JournalRecord erase;
    erase.Kind = JournalRecordKind::Erase;
    erase.List = StrokeListId::Canvas;
    erase.Width = 7;
    erase.Points = {{40, 41}, {42, 43}};
    return {Stroke(StrokeListId::Desktop, false, {{1, 2}, {-3, 4}, {5, -600000}}),
            Stroke(StrokeListId::Canvas, true, {{9, 9}}),
            erase,
            Mark(JournalRecordKind::Clean, StrokeListId::Canvas),
            Mark(JournalRecordKind::Undo, StrokeListId::Canvas),
            Mark(JournalRecordKind::Redo),
            Mark(JournalRecordKind::SessionEnd)};
}

// The journal's bytes and where each record ends.
struct Encoded {
    std::vector<std::uint8_t> bytes;
    // ends[i] is one past record i, so record i occupies ends[i - 1] up to ends[i], and record 0
    // starts right after the header.
    std::vector<std::size_t> ends;
};

Encoded Encode(const std::vector<JournalRecord>& records) {
    // The header goes in first, so the offsets in ends count from the start of the journal and can
    // be compared with ValidBytes directly.
    Encoded e{EncodeJournalHeader(), {}};
    for (const JournalRecord& r : records) {
        const std::vector<std::uint8_t> b = EncodeJournalRecord(r);
        // Holds the size function to the real encoding. It is EXPECT because ASSERT macros cannot
        // be used in a function that returns a value.
        EXPECT_EQ(b.size(), JournalRecordBytes(r));
        e.bytes.insert(e.bytes.end(), b.begin(), b.end());
        e.ends.push_back(e.bytes.size());
    }
    return e;
}

TEST(StrokeJournal, ReadsBackEveryKindOfRecord) {
    const Encoded e = Encode(Session());
    const JournalContents c = ReadJournal(e.bytes);
    EXPECT_EQ(c.End, JournalEnd::Complete);
    EXPECT_EQ(c.Records, Session());
    EXPECT_EQ(c.ValidBytes, e.bytes.size());
    // Session() finishes with a SessionEnd record, so the journal counts as ended.
    EXPECT_TRUE(c.Ended());
}

// A crash at any byte: the reader returns exactly the records wholly written before the cut,
// and says where a writer would go on.
TEST(StrokeJournal, CutAtEveryByteReadsBackTheWholeRecordsBeforeTheCut) {
    const std::vector<JournalRecord> all = Session();
    const Encoded e = Encode(all);
    // Runs from the empty journal to the uncut one, hence <= rather than <.
    for (std::size_t cut = 0; cut <= e.bytes.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        const JournalContents c = ReadJournal(std::span(e.bytes.data(), cut));
        std::size_t whole = 0;
        // Counts the records that fit before the cut: at cut == ends[1] that is 2, one byte
        // earlier it is 1.
        while (whole < e.ends.size() && e.ends[whole] <= cut)
            ++whole;
        EXPECT_EQ(c.Records, std::vector(all.begin(), all.begin() + static_cast<long>(whole)));
        // A cut between records leaves nothing half written, so it reads as Complete, as do an
        // empty journal and a bare header. A cut inside the header or a record is a torn tail.
        const bool atBoundary =
            cut == 0 || cut == kJournalHeaderBytes || (whole > 0 && e.ends[whole - 1] == cut);
        EXPECT_EQ(c.End, atBoundary ? JournalEnd::Complete : JournalEnd::TornTail);
        // Inside the header nothing is kept, so a writer would start from 0; after it, the valid
        // part finishes at the header or at the last whole record.
        EXPECT_EQ(c.ValidBytes, cut < kJournalHeaderBytes ? 0
                                : whole == 0           ? kJournalHeaderBytes
                                                       : e.ends[whole - 1]);
        // Every shorter prefix lacks the whole SessionEnd record, so only the uncut journal may
        // say it ended.
        EXPECT_FALSE(c.Ended() && cut != e.bytes.size());
    }
}

// One bit flipped anywhere in the third record: the reader keeps the two before it and
// nothing of it or after it.
TEST(StrokeJournal, FlippedByteStopsAtTheDamagedRecord) {
    const std::vector<JournalRecord> all = Session();
    const Encoded e = Encode(all);
    for (std::size_t at = e.ends[1]; at < e.ends[2]; ++at) {
        // Tries the lowest and the highest bit of each byte.
        for (const std::uint8_t bit : {0x01, 0x80}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
            std::vector<std::uint8_t> damaged = e.bytes;
            damaged[at] ^= bit;
            const JournalContents c = ReadJournal(damaged);
            EXPECT_EQ(c.Records, std::vector(all.begin(), all.begin() + 2));
            // Any result but Complete passes: the test does not fix how the damage is classified.
            EXPECT_NE(c.End, JournalEnd::Complete);
            EXPECT_EQ(c.ValidBytes, e.ends[1]);
            EXPECT_FALSE(c.Problem.empty());
        }
    }
}

TEST(StrokeJournal, RefusesANewerVersionAndForeignFiles) {
    Encoded e = Encode(Session());
    // Relies on the version being stored at offset 8 of the header; a change of layout must move
    // this index too.
    e.bytes[8] = static_cast<std::uint8_t>(kJournalVersion + 1);
    const JournalContents newer = ReadJournal(e.bytes);
    EXPECT_EQ(newer.End, JournalEnd::NewerVersion);
    EXPECT_TRUE(newer.Records.empty());
    EXPECT_NE(newer.Problem.find("newer version"), std::string::npos) << newer.Problem;

    const std::string text = "[Settings]\nPen=1\n";
    const JournalContents foreign = ReadJournal(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(foreign.End, JournalEnd::NotAJournal);
    EXPECT_TRUE(foreign.Records.empty());
}

struct DirectoryCase {
    const char* name;
    std::map<std::string, std::string> env;
    // nullopt means that the environment gives no usable directory.
    std::optional<std::string> dir;
};

class JournalLocation : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(JournalLocation, FollowsTheStateDirectoryRules) {
    const DirectoryCase& c = GetParam();
    // Like the real getenv, returns null for an unset variable but an empty string for one set to
    // nothing. The pointers stay valid because the map belongs to the test parameter.
    const auto getenv = [&](const char* name) -> const char* {
        const auto it = c.env.find(name);
        return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(JournalDirectory(getenv), c.dir);
    const auto path = JournalPath(getenv);
    EXPECT_EQ(path, c.dir ? std::optional(*c.dir + "/ink.journal") : std::nullopt);
}

// An absolute XDG_STATE_HOME wins, with a trailing slash not doubled: "/s/" gives "/s/brivanta".
// When it is unset, empty or relative, HOME with .local/state is used, and a relative or missing
// HOME gives no directory.
INSTANTIATE_TEST_SUITE_P(
    Env, JournalLocation,
    ::testing::Values(
        DirectoryCase{"StateHome", {{"XDG_STATE_HOME", "/s/state"}, {"HOME", "/h"}}, "/s/state/brivanta"},
        DirectoryCase{"StateHomeTrailingSlash", {{"XDG_STATE_HOME", "/s/"}}, "/s/brivanta"},
        DirectoryCase{"NoStateHome", {{"HOME", "/home/t"}}, "/home/t/.local/state/brivanta"},
        DirectoryCase{"EmptyStateHome", {{"XDG_STATE_HOME", ""}, {"HOME", "/h"}}, "/h/.local/state/brivanta"},
        DirectoryCase{"RelativeStateHomeIsIgnored", {{"XDG_STATE_HOME", "state"}, {"HOME", "/h"}},
                      "/h/.local/state/brivanta"},
        DirectoryCase{"RelativeHome", {{"HOME", "home"}}, std::nullopt},
        DirectoryCase{"Nothing", {}, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// Both conditions must hold: the journal has reached the floor, and it is more than four times its
// ink. For 100000 bytes of ink, 400000 is still left alone and 400004 is compacted.
TEST(StrokeJournal, CompactsOnlyAJournalManyTimesLargerThanItsInk) {
    struct Case {
        std::uint64_t journal, ink;
        bool compact;
    } cases[] = {
        {kJournalCompactionFloor - 1, 0, false},       // small: never rewritten
        {kJournalCompactionFloor, 0, true},            // everything undone or erased
        {4 * 100000, 100000, false},                   // four times: not yet
        {4 * 100000 + 4, 100000, true},                // more than four times
        {10u << 20, 9u << 20, false},                  // a long session of kept ink
    };
    for (const Case& c : cases)
        EXPECT_EQ(JournalNeedsCompaction(c.journal, c.ink), c.compact)
            << c.journal << " bytes for " << c.ink << " bytes of ink";
}

class JournalFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and root_ is
        // taken from it only afterwards.
        std::string templ = ::testing::TempDir() + "journal-XXXXXX";
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::filesystem::path root_;
};

TEST_F(JournalFile, WriterMakesItsDirectoryAndAppendsWhatTheReaderReads) {
    // Neither state nor brivanta exists yet, so the writer has two levels to create.
    const std::string path = (root_ / "state/brivanta/ink.journal").string();
    std::string error;
    auto writer = JournalWriter::Create(path, &error);
    ASSERT_TRUE(writer) << error;
    for (const JournalRecord& r : Session())
        ASSERT_TRUE(writer->Append(r)) << writer->LastError();
    // Compared while the writer is still open, so appended records must already have reached the
    // file, header included.
    EXPECT_EQ(writer->Bytes(), std::filesystem::file_size(path));

    const auto read = ReadJournalFile(path, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->Records, Session());
    EXPECT_EQ(read->End, JournalEnd::Complete);

    struct stat st {};
    ASSERT_EQ(::stat((root_ / "state/brivanta").c_str(), &st), 0);
    // The mask drops the file type bits; only the owner may enter the directory or, below, read
    // the file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A new session's journal replaces the old one.
    writer = JournalWriter::Create(path, &error);
    // Create ran before the assignment released the earlier writer, so replacing a journal must
    // work while another writer still has it open.
    ASSERT_TRUE(writer) << error;
    EXPECT_TRUE(ReadJournalFile(path)->Records.empty());
}

TEST_F(JournalFile, MissingFileAndUnwritableDirectoryAreErrors) {
    std::string error;
    EXPECT_FALSE(ReadJournalFile((root_ / "none").string(), &error));
    EXPECT_NE(error.find("none"), std::string::npos) << error;

    // A regular file stands where a directory is needed. Unlike permission bits, this also stops a
    // test run as root.
    const std::filesystem::path blocked = root_ / "file";
    std::filesystem::create_directories(root_);
    { std::FILE* f = std::fopen(blocked.c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
    // Otherwise the message from the missing file would satisfy the last check.
    error.clear();
    EXPECT_FALSE(JournalWriter::Create((blocked / "ink.journal").string(), &error));
    EXPECT_FALSE(error.empty());
}

// A finished stroke of the store becomes the record of its pen and points.
TEST(StrokeJournal, RecordOfAStoreStroke) {
    StrokeRecord pen;
    pen.Kind = StrokeKind::Pen;
    pen.Color = 0x0000FF;
    pen.Width = 12;
    // A pen stroke with this transparency is expected to come out as a highlighter record.
    pen.Transparency = 128;
    pen.Points = {{1, 1}, {2, 2}};
    JournalRecord expected = Stroke(StrokeListId::Canvas, true, {{1, 1}, {2, 2}});
    // Replaces the helper's fixed colour and its highlighter width of 18 with the pen's own.
    expected.Color = 0x0000FF;
    expected.Width = 12;
    EXPECT_EQ(JournalRecordOf(pen, StrokeListId::Canvas), expected);

    StrokeRecord eraser;
    eraser.Kind = StrokeKind::Eraser;
    eraser.Width = 5;
    eraser.Color = 0xFFFFFF; // not the eraser's: left out
    eraser.Points = {{3, 4}};
    const JournalRecord erase = JournalRecordOf(eraser, StrokeListId::Desktop);
    EXPECT_EQ(erase.Kind, JournalRecordKind::Erase);
    EXPECT_EQ(erase.Width, 5);
    EXPECT_EQ(erase.Color, 0u);
    EXPECT_EQ(erase.Points, eraser.Points);
}

} // namespace
} // namespace brivanta
