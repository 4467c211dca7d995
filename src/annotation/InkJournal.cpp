// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/InkJournal.h"

#include "platform/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace brivanta {

namespace {

// Keeps a file from which the session's ink can be replayed, written on a thread of its own so
// that drawing does not wait for the disk. OnChange turns the store's changes into queue entries;
// Run takes the complete ones from the front, applies them to ink_, a private store that follows
// what a replay would give, and appends them or lets Restart write the file anew. A stroke in
// progress holds its place, and all behind it waits. The queue and the flags are guarded by lock_,
// while ink_ and target_ belong to the worker once it runs.
std::size_t Index(StrokeListId id) { return id == StrokeListId::Canvas ? 1 : 0; }

// The journal keeps only whether a stroke is a highlighter, so any nonzero transparency comes back
// as 1.
StrokeRecord StrokeOf(const JournalRecord& r) {
    StrokeRecord s;
    s.Kind = r.Kind == JournalRecordKind::Erase ? StrokeKind::Eraser : StrokeKind::Pen;
    s.Color = r.Color;
    s.Width = r.Width;
    s.Transparency = r.Highlighter ? 1 : 0;
    s.Points = r.Points;
    s.Closed = true;
    return s;
}

// Transparency is compared as zero or nonzero, because a replayed stroke holds 1 where the
// session's may hold another value. An eraser stroke's colour and transparency do not matter.
bool SameInk(const StrokeRecord& a, const StrokeRecord& b) {
    return a.Kind == b.Kind && a.Width == b.Width && a.Points == b.Points &&
           (a.Kind == StrokeKind::Eraser ||
            (a.Color == b.Color && (a.Transparency != 0) == (b.Transparency != 0)));
}

// A list that does not exist equals an empty one.
bool SameList(const std::optional<StrokeList>& list, const std::vector<StrokeRecord>& records) {
    const std::size_t n = list ? list->Records.size() : 0;
    if (n != records.size())
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!SameInk(list->Records[i], records[i]))
            return false;
    return true;
}

// Copies the records up to the first open one, so that the worker can compare them later while the
// session's list goes on changing. A null list gives an empty result.
std::vector<StrokeRecord> FinishedOf(const StrokeList* list) {
    std::vector<StrokeRecord> out;
    if (!list)
        return out;
    out.reserve(list->Records.size());
    for (const StrokeRecord& r : list->Records) {
        if (!r.Closed)
            break; // the stroke being drawn: its own record follows when it ends
        StrokeRecord copy;
        copy.Kind = r.Kind;
        copy.Color = r.Color;
        copy.Width = r.Width;
        copy.Transparency = r.Transparency;
        copy.Closed = true;
        copy.Points = r.Points;
        out.push_back(std::move(copy));
    }
    return out;
}

// A rename is durable only once its directory is synced. For "/ink" the part before the slash is
// empty, so "/" is opened instead; a path without a slash is left unsynced. Failures are ignored,
// as the new file is already in place.
void SyncDirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return;
    const int dir = ::open(slash == 0 ? "/" : path.substr(0, slash).c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

} // namespace

void ReplayJournal(const std::vector<JournalRecord>& records, StrokeStore& store) {
    for (const JournalRecord& r : records) {
        switch (r.Kind) {
        case JournalRecordKind::Stroke:
        case JournalRecordKind::Erase:
            (void)store.AddFinishedStroke(r.List, StrokeOf(r));
            break;
        case JournalRecordKind::Clean:
            store.CleanList(r.List);
            break;
        case JournalRecordKind::Undo:
            (void)store.Undo(r.List);
            break;
        case JournalRecordKind::Redo:
            (void)store.Redo(r.List);
            break;
        case JournalRecordKind::SessionEnd:
            return;
        }
    }
}

// The shortest journal that gives the present ink: the strokes that are there, without the undo
// steps that led to them. A pending clean comes after its list's strokes, since a pen stroke
// replayed after it would free the cleaned ink.
std::vector<JournalRecord> JournalOfState(const StrokeStore& store) {
    std::vector<JournalRecord> out;
    for (const StrokeListId id : {StrokeListId::Desktop, StrokeListId::Canvas}) {
        if (const std::optional<StrokeList> list = store.CopyList(id))
            for (const StrokeRecord& r : list->Records)
                out.push_back(JournalRecordOf(r, id));
        if (store.ClearPending(id)) {
            JournalRecord clean;
            clean.Kind = JournalRecordKind::Clean;
            clean.List = id;
            out.push_back(std::move(clean));
        }
    }
    return out;
}

// Writes the records to a file beside the old one and renames it over that, so the path names
// either the old journal or the complete new one. Returns null with the reason in error, which
// must be empty on entry, because any text in it counts as failure.
std::unique_ptr<JournalWriter> InkJournal::WriteNew(const std::string& path,
                                                    const std::vector<JournalRecord>& records,
                                                    std::string& error) {
    const std::string fresh = path + ".new";
    std::unique_ptr<JournalWriter> w = JournalWriter::Create(fresh, &error);
    if (w && !records.empty() && !w->AppendAll(records))
        error = w->LastError();
    if (w && error.empty() && std::rename(fresh.c_str(), path.c_str()) != 0)
        error = "cannot rename " + fresh + " to " + path + ": " + std::strerror(errno);
    if (!error.empty()) {
        // The old journal stays; it still reads back to a prefix of its session.
        (void)std::remove(fresh.c_str());
        return nullptr;
    }
    SyncDirectoryOf(path);
    return w;
}

std::unique_ptr<InkJournal> InkJournal::Start(const std::string& path,
                                              const std::vector<JournalRecord>& initial,
                                              std::string* error) {
    std::string problem;
    std::unique_ptr<JournalWriter> writer = WriteNew(path, initial, problem);
    if (!writer) {
        if (error)
            *error = problem;
        return nullptr;
    }
    return std::unique_ptr<InkJournal>(new InkJournal(path, std::move(writer), initial));
}

InkJournal::InkJournal(std::string path, std::unique_ptr<JournalWriter> writer,
                       const std::vector<JournalRecord>& initial)
    : path_(std::move(path)), writer_(std::move(writer)) {
    // The hooks answer from target_, so whoever works on ink_ chooses between canvas and desktop
    // by setting target_ first, as Apply does.
    ink_ = std::make_unique<StrokeStore>(
        StrokeStore::Hooks{[this] { return target_ == StrokeListId::Canvas; }, {},
                           [this] { return target_ == StrokeListId::Canvas; }});
    // Replayed before the thread starts, so ink_ needs no lock.
    ReplayJournal(initial, *ink_);
    thread_ = std::thread([this] { Run(); });
}

// The worker still writes the complete entries at the front of the queue before it returns. A
// stroke in progress and whatever waits behind it are dropped, and no session end is written
// unless EndSession was called.
InkJournal::~InkJournal() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void InkJournal::OnChange(const StoreChange& change) {
    try {
        std::lock_guard lock(lock_);
        if (ended_)
            return;
        // An iterator to the list's unfinished stroke in the queue. It stays valid while other
        // entries come and go, because queue_ is a std::list.
        std::optional<std::list<Entry>::iterator>& open = open_[Index(change.List)];
        Entry e;
        e.Record.List = change.List;
        switch (change.Change) {
        case StoreChange::Kind::StrokeBegun:
            // Its place in the journal is where it began; what follows waits for its end.
            e.Complete = false;
            // No wake-up here: the worker cannot take an incomplete entry.
            queue_.push_back(std::move(e));
            open = std::prev(queue_.end());
            ++queued_;
            return;
        case StoreChange::Kind::StrokeFinished:
            if (!change.Record)
                return;
            if (open) {
                (*open)->Record = JournalRecordOf(*change.Record, change.List);
                (*open)->Complete = true;
                open.reset();
                wake_.notify_one();
                return;
            }
            // No beginning was noted for this stroke, so it takes its place where it ended.
            e.Record = JournalRecordOf(*change.Record, change.List);
            break;
        case StoreChange::Kind::Clean:
            e.Record.Kind = JournalRecordKind::Clean;
            break;
        case StoreChange::Kind::Undo:
        case StoreChange::Kind::Redo:
            // The step alone may not be enough: ink_ may lack the history it refers to. The entry
            // therefore carries the list as it stands after the step, for Apply to compare with.
            e.What = Entry::Kind::Check;
            e.Record.Kind = change.Change == StoreChange::Kind::Undo ? JournalRecordKind::Undo
                                                                      : JournalRecordKind::Redo;
            e.State = FinishedOf(change.State);
            e.Pending = change.Pending;
            break;
        case StoreChange::Kind::Freed:
        case StoreChange::Kind::Reset:
            // A stroke still being drawn there is gone (freed), or follows on its own (reset).
            if (open) {
                queue_.erase(*open);
                open.reset();
                --queued_;
            }
            e.What = Entry::Kind::Reset;
            // A freed list sends no state, so the worker sets it to empty with no clean pending.
            if (change.Change == StoreChange::Kind::Reset) {
                e.State = FinishedOf(change.State);
                e.Pending = change.Pending;
            }
            break;
        }
        queue_.push_back(std::move(e));
        ++queued_;
    } catch (const std::bad_alloc&) {
        // Out of memory on the drawing side: the journal misses this change rather than the
        // pen waiting; the next restart writes the ink whole.
        return;
    }
    wake_.notify_one();
}

// Waits until the worker is idle and has nothing it can take. A stroke in progress does not hold
// this up, but the changes queued behind it are then still unwritten.
void InkJournal::Flush() {
    std::unique_lock lock(lock_);
    written_.wait(lock, [this] {
        return ended_ || (!working_ && (queue_.empty() || !queue_.front().Complete));
    });
}

// Removing the open strokes leaves only complete entries ahead of the end entry, so the worker is
// sure to reach it. Returns once the worker has dealt with it, and at once when the session has
// already ended.
void InkJournal::EndSession() {
    {
        std::lock_guard lock(lock_);
        if (ended_)
            return;
        // A stroke being drawn is not kept: the session ends without it.
        for (std::optional<std::list<Entry>::iterator>& open : open_)
            if (open) {
                queue_.erase(*open);
                open.reset();
            }
        Entry end;
        end.What = Entry::Kind::End;
        queue_.push_back(std::move(end));
    }
    wake_.notify_one();
    std::unique_lock lock(lock_);
    written_.wait(lock, [this] { return ended_ || stop_; });
}

std::uint64_t InkJournal::Restarts() const {
    std::lock_guard lock(lock_);
    return restarts_;
}

std::uint64_t InkJournal::Bytes() const { return writer_ ? writer_->Bytes() : 0; }

std::string InkJournal::LastError() const {
    std::lock_guard lock(lock_);
    return error_;
}

// Replaces one list of ink_ and keeps the other, for a change that journal records cannot express.
// The file is not touched here: the caller returns false so that Run restarts it.
void InkJournal::SetList(StrokeListId list, const std::vector<StrokeRecord>& records,
                         bool pending) {
    // A fresh store with the other list as it was and this one as given: as a replay of the
    // new journal leaves them.
    std::vector<JournalRecord> state;
    if (ink_)
        state = JournalOfState(*ink_);
    std::vector<JournalRecord> kept;
    for (JournalRecord& r : state)
        if (r.List != list)
            kept.push_back(std::move(r));
    for (const StrokeRecord& r : records)
        kept.push_back(JournalRecordOf(r, list));
    if (pending) {
        JournalRecord clean;
        clean.Kind = JournalRecordKind::Clean;
        clean.List = list;
        kept.push_back(std::move(clean));
    }
    ink_ = std::make_unique<StrokeStore>(
        StrokeStore::Hooks{[this] { return target_ == StrokeListId::Canvas; }, {},
                           [this] { return target_ == StrokeListId::Canvas; }});
    ReplayJournal(kept, *ink_);
}

// Brings ink_ up to date with one entry. True means that the entry's record, appended to the file,
// gives the same ink on replay; false means that the file must be written anew.
bool InkJournal::Apply(const Entry& e) {
    const StrokeListId list = e.Record.List;
    target_ = list;
    switch (e.What) {
    case Entry::Kind::Record: {
        if (e.Record.Kind == JournalRecordKind::Clean) {
            ink_->CleanList(list);
            return true;
        }
        // A pen stroke after a clean frees the cleaned ink: the journal starts again.
        const bool carriesOutClean =
            e.Record.Kind == JournalRecordKind::Stroke && ink_->ClearPending(list);
        (void)ink_->AddFinishedStroke(list, StrokeOf(e.Record));
        // The pending clean had to be read before the stroke was added, since adding it carries
        // the clean out. An eraser stroke does not, so it is simply appended.
        return !carriesOutClean;
    }
    case Entry::Kind::Check: {
        if (e.Record.Kind == JournalRecordKind::Undo)
            (void)ink_->Undo(list);
        else
            (void)ink_->Redo(list);
        // The step is tried on ink_ first. If strokes and pending clean then match the session's,
        // the short undo or redo record is enough.
        if (SameList(ink_->CopyList(list), e.State) && ink_->ClearPending(list) == e.Pending)
            return true;
        // The session's history reaches before this journal's start: the journal takes the
        // lists as the session has them.
        SetList(list, e.State, e.Pending);
        return false;
    }
    case Entry::Kind::Reset:
        SetList(list, e.State, e.Pending);
        return false;
    case Entry::Kind::End:
        return true;
    }
    return true;
}

// Replaces the file with the present ink, which also sheds undone and cleaned strokes. If that
// fails, the error is kept and writer_ goes on with the old file.
void InkJournal::Restart() {
    const std::vector<JournalRecord> records = JournalOfState(*ink_);
    std::string error;
    std::unique_ptr<JournalWriter> w = WriteNew(path_, records, error);
    if (!w) {
        Log(logcat::Annotation, "the ink journal could not start again: " + error);
        std::lock_guard lock(lock_);
        error_ = error;
        return;
    }
    writer_ = std::move(w);
    // Its ink followed from here as a replay of the new file leaves it.
    ink_ = std::make_unique<StrokeStore>(
        StrokeStore::Hooks{[this] { return target_ == StrokeListId::Canvas; }, {},
                           [this] { return target_ == StrokeListId::Canvas; }});
    ReplayJournal(records, *ink_);
    std::lock_guard lock(lock_);
    ++restarts_;
}

void InkJournal::Run() {
    for (;;) {
        std::vector<Entry> batch;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [this] {
                return stop_ || (!queue_.empty() && queue_.front().Complete);
            });
            // Stops at the first incomplete entry even if complete ones follow, so the file keeps
            // the order in which the strokes began.
            while (!queue_.empty() && queue_.front().Complete) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            // Only an empty batch ends the thread, so complete entries queued before the stop are
            // still written.
            if (batch.empty() && stop_)
                return;
            // Set under the same lock that emptied the queue; otherwise Flush could find the queue
            // empty and return before the batch is written.
            working_ = true;
        }
        // Each record goes to the file as it is, unless the journal must start again: then
        // the new journal holds the ink after the whole batch, and no record of it follows.
        bool restart = false;
        bool end = false;
        std::vector<const JournalRecord*> append;
        // Entries after a restart is called for are still applied, since Restart writes what ink_
        // holds at the end. With stroke A, a reset and stroke B, neither A nor B is appended: the
        // new file holds the ink as it stands after B.
        for (const Entry& e : batch) {
            if (!Apply(e))
                restart = true;
            else if (e.What == Entry::Kind::End)
                end = true;
            else if (!restart)
                append.push_back(&e.Record);
        }
        if (restart) {
            Restart();
        } else if (!append.empty()) {
            // What came while the last sync ran goes in one write and one sync: a slow disk
            // makes the records wait for it once, not once each.
            std::vector<JournalRecord> records;
            records.reserve(append.size());
            for (const JournalRecord* r : append)
                records.push_back(*r);
            if (!writer_->AppendAll(records)) {
                std::lock_guard lock(lock_);
                error_ = writer_->LastError();
            }
        }
        // The end record goes in after the batch was appended or the file restarted, so that it
        // stands last; a replay stops there. An ending journal is not compacted.
        if (end) {
            JournalRecord last;
            last.Kind = JournalRecordKind::SessionEnd;
            if (!writer_->Append(last)) {
                std::lock_guard lock(lock_);
                error_ = writer_->LastError();
            }
        } else if (!restart) {
            std::uint64_t inkBytes = kJournalHeaderBytes;
            // Adding up the ink copies both lists and visits each record, so it is done only once
            // the file has reached the floor.
            if (writer_->Bytes() >= kJournalCompactionFloor)
                for (const JournalRecord& r : JournalOfState(*ink_))
                    inkBytes += JournalRecordBytes(r);
            if (JournalNeedsCompaction(writer_->Bytes(), inkBytes))
                Restart();
        }
        {
            std::lock_guard lock(lock_);
            working_ = false;
            // Set together with working_ under one lock and before the notice, so that both Flush
            // and EndSession see the finished state when they wake.
            if (end)
                ended_ = true;
        }
        written_.notify_all();
        if (end)
            return;
    }
}

} // namespace brivanta
