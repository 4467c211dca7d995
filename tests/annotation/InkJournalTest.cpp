// SPDX-License-Identifier: GPL-3.0-or-later
// The journal of a session, written on its own thread from the store's changes, reads back
// and replays to the lists the session left, record for record, whatever the order of
// strokes, erases, cleans, undos, redos and board changes, and however often it started again.
#include "annotation/InkJournal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivanta {
namespace {

// Runs a session of ink actions against a stroke store and checks that the journal file, replayed
// into an empty store, gives the same lists. Session turns each Act into store calls; the store's
// change hook hands the changes to the journal, and Replayed reads the file back for ExpectSameInk
// to compare. A test must call Flush before reading, because the journal is written on its own
// thread. The parameterised test compares after every act, and the single tests cover an open
// stroke, the end of a session and a journal that grows too large.
enum class Act { Pen, Marker, Eraser, Clean, Undo, Redo, ToCanvas, ToDesktop, NewBoard, Redraw };

struct JournalCase {
    const char* name;
    std::vector<Act> acts;
};

struct Session {
    bool onCanvas = false;
    // The hooks capture this and read onCanvas at the time of the call, so changing that flag is
    // all it takes to switch boards.
    StrokeStore store{StrokeStore::Hooks{[this] { return onCanvas; }, {}, [this] { return onCanvas; }}};
    std::unique_ptr<InkJournal> journal;
    int strokes = 0;

    explicit Session(const std::string& path) {
        journal = InkJournal::Start(path);
        EXPECT_TRUE(journal);
        // The hook holds a plain pointer while the unique_ptr keeps ownership, so the hook must be
        // gone before the journal is.
        store.SetChangeHook([j = journal.get()](const StoreChange& c) { j->OnChange(c); });
    }
    // Members are destroyed in reverse order, the journal before the store. Taking the hook off
    // first keeps the store from calling into a destroyed journal.
    ~Session() { store.SetChangeHook({}); }

    void Stroke(Act a, int points = 3) {
        // The running number makes strokes distinguishable, so a lost or swapped record shows up.
        // The fifth stroke, if drawn with the pen, has colour 0x1005, width 3 + 5 % 4 = 4 and, by
        // default, the points (5,1), (5,2) and (5,3).
        const int n = ++strokes;
        if (a == Act::Eraser)
            ASSERT_EQ(store.EraserStrokeStep(StrokeOp::StrokeBegin, 4, n, 1), 1);
        else
            ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeBegin, 0x1000 + n, 3 + n % 4,
                                          a == Act::Marker, n, 1),
                      1);
        // An eraser stroke differs only in how it begins; its further points and its end go
        // through PenStrokeStep too.
        for (int i = 1; i < points; ++i)
            ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, n, 1 + i), 1);
        ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
    }

    void Run(Act a) {
        // Undo and redo are aimed at the list of the board being shown, so the same act reaches
        // the canvas list after ToCanvas and the desktop list after ToDesktop.
        const StrokeListId shown = onCanvas ? StrokeListId::Canvas : StrokeListId::Desktop;
        switch (a) {
        case Act::Pen:
        case Act::Marker:
        case Act::Eraser:
            Stroke(a);
            break;
        case Act::Clean:
            store.SetClearPending(true);
            break;
        case Act::Undo:
            (void)store.Undo(shown);
            break;
        case Act::Redo:
            (void)store.Redo(shown);
            break;
        case Act::ToCanvas:
        case Act::ToDesktop:
            onCanvas = a == Act::ToCanvas;
            break;
        case Act::NewBoard: // a board change: the desktop's ink put away, a new journal
            store.FreeStrokeList(StrokeListId::Desktop);
            store.ReportState();
            break;
        case Act::Redraw: // RedrawScreen after a clean brings the ink back
            store.SetClearPending(false);
            break;
        }
    }
};

// The lists and cleans as a redraw of each would paint them.
void ExpectSameInk(const StrokeStore& got, const StrokeStore& want) {
    for (const StrokeListId id : {StrokeListId::Desktop, StrokeListId::Canvas}) {
        const std::string which = id == StrokeListId::Desktop ? "desktop" : "canvas";
        EXPECT_EQ(got.ClearPending(id), want.ClearPending(id)) << which;
        const auto g = got.CopyList(id);
        const auto w = want.CopyList(id);
        // A list absent from both stores counts as equal. If only one has it, the assertion
        // returns here, before either optional is dereferenced.
        ASSERT_EQ(g.has_value(), w.has_value()) << which;
        if (!g)
            continue;
        // Must be fatal: the loop below indexes both lists by the length of the first.
        ASSERT_EQ(g->Records.size(), w->Records.size()) << which;
        for (std::size_t i = 0; i < g->Records.size(); ++i) {
            const StrokeRecord& a = g->Records[i];
            const StrokeRecord& b = w->Records[i];
            EXPECT_TRUE(a.Kind == b.Kind && a.Color == b.Color && a.Width == b.Width &&
                        a.Transparency == b.Transparency && a.Points == b.Points)
                << which << " record " << i;
        }
    }
}

// If the file cannot be read, the failure is recorded, an empty store is returned and the caller's
// contents stay untouched.
std::unique_ptr<StrokeStore> Replayed(const std::string& path, JournalContents* read = nullptr) {
    auto replayed = std::make_unique<StrokeStore>();
    const std::optional<JournalContents> contents = ReadJournalFile(path);
    EXPECT_TRUE(contents);
    if (!contents)
        return replayed;
    EXPECT_EQ(contents->End, JournalEnd::Complete) << contents->Problem;
    ReplayJournal(contents->Records, *replayed);
    if (read)
        *read = *contents;
    return replayed;
}

class InkJournalReplay : public ::testing::TestWithParam<JournalCase> {};

TEST_P(InkJournalReplay, GivesBackTheListsTheSessionLeft) {
    test::TempDir dir;
    const std::string path = (dir.Path() / "state" / "ink.journal").string();
    Session s(path);
    for (const Act a : GetParam().acts) {
        ASSERT_NO_FATAL_FAILURE(s.Run(a));
        // After every step, as a kill at that moment would find it.
        s.journal->Flush();
        // The file is replayed from its beginning into a new store after each act, so a mismatch
        // is reported at the act that caused it and not at the end of the sequence.
        ASSERT_NO_FATAL_FAILURE(ExpectSameInk(*Replayed(path), s.store)) << "after act " << static_cast<int>(a) << " (" << s.journal->Restarts() << " restarts)";
    }
}

// The orders aim at awkward moments. In UndoRedo, for instance, the last stroke is drawn while one
// of the two undos has not been redone, and CanvasList ends with an undo and a redo on the desktop
// after the canvas has had its own.
INSTANTIATE_TEST_SUITE_P(
    Orders, InkJournalReplay,
    ::testing::Values(
        JournalCase{"Strokes", {Act::Pen, Act::Marker, Act::Eraser}},
        JournalCase{"UndoRedo", {Act::Pen, Act::Pen, Act::Undo, Act::Undo, Act::Redo, Act::Pen}},
        JournalCase{"CleanUndone", {Act::Pen, Act::Eraser, Act::Clean, Act::Undo, Act::Redo}},
        JournalCase{"CleanCarriedOutThenUndoneBackPastIt",
                    {Act::Pen, Act::Marker, Act::Clean, Act::Pen, Act::Undo, Act::Undo, Act::Pen}},
        JournalCase{"RedrawAfterClean", {Act::Pen, Act::Clean, Act::Redraw, Act::Pen}},
        JournalCase{"CanvasList",
                    {Act::Pen, Act::ToCanvas, Act::Pen, Act::Eraser, Act::Clean, Act::Pen,
                     Act::Undo, Act::Undo, Act::ToDesktop, Act::Undo, Act::Redo}},
        JournalCase{"NewBoard", {Act::Pen, Act::Pen, Act::NewBoard, Act::Pen, Act::Undo}}),
    [](const ::testing::TestParamInfo<JournalCase>& row) { return std::string(row.param.name); });

TEST(InkJournal, AStrokeBeingDrawnIsWrittenWhenItEndsAndWhatCameMeanwhileAfterIt) {
    test::TempDir dir;
    const std::string path = (dir.Path() / "ink.journal").string();
    Session s(path);
    ASSERT_NO_FATAL_FAILURE(s.Stroke(Act::Pen));
    ASSERT_EQ(s.store.PenStrokeStep(StrokeOp::StrokeBegin, 0xFF, 5, 0, 50, 50), 1);
    s.store.SetClearPending(true); // cleaned while the pen is still down
    s.journal->Flush();
    JournalContents read;
    (void)Replayed(path, &read);
    // The one record is the finished first stroke. The clean is held back as well, since written
    // now it would stand before a stroke that began earlier.
    ASSERT_EQ(read.Records.size(), 1u) << "neither the open stroke nor what followed it";
    ASSERT_EQ(s.store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, 60, 60), 1);
    ASSERT_EQ(s.store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
    s.journal->Flush();
    (void)Replayed(path, &read);
    // The first stroke, the second one with both its points, then the clean that was waiting for
    // it.
    ASSERT_EQ(read.Records.size(), 3u);
    EXPECT_EQ(read.Records[1].Points, (std::vector<StrokePoint>{{50, 50}, {60, 60}}));
    EXPECT_EQ(read.Records[2].Kind, JournalRecordKind::Clean);
}

TEST(InkJournal, ANormalEndWritesSessionEndAndNothingAfterIt) {
    test::TempDir dir;
    const std::string path = (dir.Path() / "ink.journal").string();
    Session s(path);
    ASSERT_NO_FATAL_FAILURE(s.Stroke(Act::Pen));
    ASSERT_EQ(s.store.PenStrokeStep(StrokeOp::StrokeBegin, 0xFF, 5, 0, 50, 50), 1);
    // The session ends with a stroke still open; ending that stroke afterwards must add nothing to
    // the file.
    s.journal->EndSession();
    ASSERT_EQ(s.store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
    s.journal->Flush();
    JournalContents read;
    (void)Replayed(path, &read);
    // The finished stroke and the session's end.
    ASSERT_EQ(read.Records.size(), 2u);
    EXPECT_TRUE(read.Ended());
}

TEST(InkJournal, StartsAgainSmallOnceItOutgrowsTheInk) {
    test::TempDir dir;
    const std::string path = (dir.Path() / "ink.journal").string();
    Session s(path);
    // Long strokes drawn and taken back: the journal grows, the ink does not.
    for (int i = 0; i < 40; ++i) {
        // Forty rounds send 48,000 points through the journal, yet each stroke is undone at once,
        // so the ink to show at the end is the ten-point stroke drawn after the loop.
        ASSERT_NO_FATAL_FAILURE(s.Stroke(Act::Pen, 1200));
        ASSERT_TRUE(s.store.Undo(StrokeListId::Desktop));
    }
    ASSERT_NO_FATAL_FAILURE(s.Stroke(Act::Pen, 10));
    s.journal->Flush();
    EXPECT_GE(s.journal->Restarts(), 1u);
    // Bytes has to reflect the journal as it is after starting again, not the sum of all that was
    // written. The comparison below then checks that starting again lost no ink.
    EXPECT_LT(s.journal->Bytes(), kJournalCompactionFloor);
    EXPECT_EQ(s.journal->LastError(), "");
    ExpectSameInk(*Replayed(path), s.store);
}

} // namespace
} // namespace brivanta
