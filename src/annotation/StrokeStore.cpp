// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/StrokeStore.h"

#include <algorithm>
#include <new>
#include <utility>

namespace brivanta {

// Keeps pen and eraser strokes in two lists, desktop and canvas, each with its own undo and redo
// history, behind one mutex. A stroke starts as an open record at the end of a list, grows point
// by point, and is closed by its own end or by the next stroke's start. Methods named Locked or
// Unlocked take no lock themselves and expect the caller to hold it; the mutex is not recursive,
// so a hook called under it must not enter a locking method. Serials tell holders of copies and
// cursors whether their record indices still apply.
void StrokeStore::SetHooks(Hooks hooks) {
    std::lock_guard lock(lock_);
    hooks_ = std::move(hooks);
}

void StrokeStore::SetChangeHook(ChangeHook hook) {
    // Locals are destroyed in reverse order, so this one, declared before the guard, outlives it.
    // Declared after the guard, the old hook and whatever it captured would be destroyed with the
    // lock still held.
    ChangeHook old; // freed outside the lock
    std::lock_guard lock(lock_);
    old = std::exchange(changed_, std::move(hook));
}

// Returns the owning slot itself, not the list, so that callers can create, replace or reset the
// list through it. The reference is good only while the lock is held.
std::unique_ptr<StrokeList>& StrokeStore::ListLocked(StrokeListId id) {
    return id == StrokeListId::Canvas ? canvas_ : desktop_;
}

// Asks the hook afresh on each call, so the answer can change between two points of one stroke.
// Without a hook the desktop list is active.
StrokeListId StrokeStore::ActiveListUnlocked() const {
    return hooks_.CanvasListActive && hooks_.CanvasListActive() ? StrokeListId::Canvas
                                                                : StrokeListId::Desktop;
}

// Differs from the active list when the canvas is on the screen but is not the list being drawn
// into. Without a CanvasShown hook the two are the same.
StrokeListId StrokeStore::ShownListUnlocked() const {
    if (!hooks_.CanvasShown)
        return ActiveListUnlocked();
    return hooks_.CanvasShown() ? StrokeListId::Canvas : StrokeListId::Desktop;
}

StrokeListId StrokeStore::ActiveList() const {
    std::lock_guard lock(lock_);
    return ActiveListUnlocked();
}

bool StrokeStore::ListExists(StrokeListId list) const {
    std::lock_guard lock(lock_);
    return (list == StrokeListId::Canvas ? canvas_ : desktop_) != nullptr;
}

bool StrokeStore::RedrawableListExists() const {
    std::lock_guard lock(lock_);
    // The order matters for cost only: the hook is asked just when there is no desktop list and a
    // canvas list exists.
    return desktop_ != nullptr ||
           (canvas_ != nullptr && ActiveListUnlocked() == StrokeListId::Canvas);
}

std::optional<StrokeList> StrokeStore::CopyList(StrokeListId list) const {
    std::lock_guard lock(lock_);
    const std::unique_ptr<StrokeList>& l = list == StrokeListId::Canvas ? canvas_ : desktop_;
    if (!l)
        return std::nullopt;
    try {
        // Copies every record with its points, so the caller can work on it without the lock;
        // coverage is shared by pointer, not duplicated. Running out of memory looks to the caller
        // like a list that does not exist.
        return *l;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Walks from the cursor to the last record that can no longer grow. With 5 records of which the
// last is open, end is 4; a matching cursor at 2 yields records 2 and 3 and returns a cursor at 4.
// Once the fifth is closed, the next call yields record 4 alone.
std::optional<FinishedRecords>
StrokeStore::CopyFinishedRecords(StrokeListId list, const RecordCursor& from,
                                 const std::function<bool(const StrokeRecord&)>& wanted) const {
    FinishedRecords out;
    std::lock_guard lock(lock_);
    const std::unique_ptr<StrokeList>& l = list == StrokeListId::Canvas ? canvas_ : desktop_;
    if (!l)
        return std::nullopt;
    const std::vector<StrokeRecord>& records = l->Records;
    std::size_t end = records.size();
    if (end > 0 && !records.back().Closed)
        --end; // the stroke being drawn
    // An index means something only within the same serial; on any other the walk starts at 0. The
    // clamp keeps a cursor beyond the end from moving past records that finish later.
    std::size_t i = l->Serial == from.Serial ? std::min(from.Next, end) : 0;
    try {
        for (; i < end; ++i) {
            if (wanted && !wanted(records[i]))
                continue;
            // The index goes in before the record, so a failed record copy leaves Indices one
            // longer than Records. The handler below cuts both to the shorter length, which keeps
            // them parallel.
            out.Indices.push_back(i);
            out.Records.push_back(records[i]);
            out.Records.back().Closed = true; // it can no longer grow
        }
    } catch (const std::bad_alloc&) {
        // What was copied goes out; record i and those after it wait for the next call.
        const std::size_t copied = std::min(out.Indices.size(), out.Records.size());
        out.Indices.resize(copied);
        out.Records.resize(copied);
    }
    // The cursor also moves past records that `wanted` refused, so they are not offered again
    // under this serial.
    out.Cursor = {l->Serial, i};
    return out;
}

// A pending clean is held in the flag alone; no step is added to Done for it. The ink stays in the
// list until a pen stroke carries the clean out, and UndoLocked looks at the flag before it looks
// at Done.
void StrokeStore::SetClearPending(bool on) {
    std::vector<HistoryStep> dropped; // freed outside the lock
    std::lock_guard lock(lock_);
    const StrokeListId id = on ? ShownListUnlocked() : ActiveListUnlocked();
    // The exchange gives the old value, so clearing a flag that was not set reports nothing.
    // Setting it reports a Clean each time, even when it was set already.
    const bool was = PendingFlag(id).exchange(on, std::memory_order_relaxed);
    // A redraw after a clean brings the ink back as an undo of the clean would.
    if (was && !on)
        ReportLocked(StoreChange::Kind::Undo, id);
    if (on) { // a clean is a new step: what was undone before it is not redone after it
        dropped.swap(HistoryLocked(id).Undone);
        ReportLocked(StoreChange::Kind::Clean, id);
    }
}

// The list is named by the caller, so neither hook that chooses a list is asked.
void StrokeStore::CleanList(StrokeListId id) {
    std::vector<HistoryStep> dropped; // freed outside the lock
    std::lock_guard lock(lock_);
    PendingFlag(id).store(true, std::memory_order_relaxed);
    dropped.swap(HistoryLocked(id).Undone);
    ReportLocked(StoreChange::Kind::Clean, id);
}

bool StrokeStore::ClearPending() const {
    std::lock_guard lock(lock_);
    return PendingFlag(ActiveListUnlocked()).load(std::memory_order_relaxed);
}

// Detaches the list and its history under the lock, then lets them go at the end of the function.
// Coverage bytes and the pending flag describe the list that went, so they are reset in the same
// hold. Freed is reported even if there was no list.
void StrokeStore::FreeStrokeList(StrokeListId list) {
    std::unique_ptr<StrokeList> gone;
    ListHistory history;
    {
        std::lock_guard lock(lock_);
        gone = std::move(ListLocked(list));
        std::swap(history, HistoryLocked(list));
        CoverageBytesLocked(list) = 0;
        PendingFlag(list).store(false, std::memory_order_relaxed);
        ReportLocked(StoreChange::Kind::Freed, list);
    }
    // The records are freed here, outside the lock: a worker never waits for that.
}

std::vector<StrokeRecord> StrokeStore::TakeRecords(StrokeListId list) {
    std::unique_ptr<StrokeList> gone;
    ListHistory history;
    bool cleaned = false;
    {
        std::lock_guard lock(lock_);
        gone = std::move(ListLocked(list));
        std::swap(history, HistoryLocked(list));
        CoverageBytesLocked(list) = 0;
        // The flag must be read in the same hold that takes the list: it decides below whether the
        // records are handed over or dropped as cleaned ink.
        cleaned = PendingFlag(list).exchange(false, std::memory_order_relaxed);
        ReportLocked(StoreChange::Kind::Freed, list);
    }
    TakeDrawContext(); // a stroke in progress goes with its page
    std::vector<StrokeRecord> records;
    if (gone && !cleaned)
        records = std::move(gone->Records);
    // No lock is needed here, since the records now belong to this call alone.
    for (StrokeRecord& r : records) {
        r.Closed = true;
        r.Coverage.reset(); // made for this list's pictures; the next holder makes its own
    }
    return records;
}

void StrokeStore::PutRecords(StrokeListId list, std::vector<StrokeRecord> records) {
    // Done before the lock is taken, as the records are still private to this call.
    for (StrokeRecord& r : records) {
        r.Closed = true;
        r.Coverage.reset();
    }
    std::unique_ptr<StrokeList> gone;
    ListHistory history;
    {
        std::lock_guard lock(lock_);
        gone = std::move(ListLocked(list));
        std::swap(history, HistoryLocked(list));
        CoverageBytesLocked(list) = 0;
        PendingFlag(list).store(false, std::memory_order_relaxed);
        // An empty vector leaves the slot null, which keeps the rule that a list without records
        // does not exist.
        if (!records.empty()) {
            auto created = std::make_unique<StrokeList>();
            created->Serial = ++lastSerial_;
            created->Records = std::move(records);
            ListLocked(list) = std::move(created);
        }
        // Reported last because ReportLocked reads the list and its flag as they stand: a Reset
        // sent earlier would describe the old state or none.
        ReportLocked(StoreChange::Kind::Reset, list);
    }
    // A pen stroke in progress began on the list that went: it begins anew on this one.
    TakeDrawContext();
}

// Appends the record, creating the list if needed. Appending keeps the serial, since the indices
// of earlier records do not move and cursors may go on. A new list is filled before it is put in
// its slot, so a failed allocation does not leave an empty list behind.
std::int32_t StrokeStore::BeginLocked(StrokeListId id, StrokeRecord&& record) {
    std::unique_ptr<StrokeList>& list = ListLocked(id);
    try {
        if (!list) {
            auto created = std::make_unique<StrokeList>();
            created->Serial = ++lastSerial_;
            created->Records.push_back(std::move(record));
            list = std::move(created);
        } else {
            list->Records.push_back(std::move(record)); // strong guarantee: unchanged on failure
            // The record before it can no longer grow, also when its stroke never ended (a
            // redraw took the pen's context): an undo that makes it the last again must not
            // let the pen's next points join it.
            list->Records[list->Records.size() - 2].Closed = true;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// Fills State and Pending only for the kinds that replace what a follower knows. The Record and
// State pointers lead into the live store, so they hold only for the length of the hook call.
void StrokeStore::ReportLocked(StoreChange::Kind kind, StrokeListId id, const StrokeRecord* record) {
    if (!changed_)
        return;
    StoreChange change;
    change.Change = kind;
    change.List = id;
    change.Record = record;
    if (kind == StoreChange::Kind::Undo || kind == StoreChange::Kind::Redo ||
        kind == StoreChange::Kind::Reset) {
        change.State = ListLocked(id).get();
        change.Pending = PendingFlag(id).load(std::memory_order_relaxed);
    }
    changed_(change);
}

// The order is: close a left-over stroke, write the history, then change the list. Example: three
// strokes and a pending clean, then a pen stroke. Done becomes Stroke, Stroke, Stroke, Clean,
// Stroke, the three records sit in the Clean step and the list holds one. Two undos remove the new
// stroke and bring the three back.
std::int32_t StrokeStore::BeginStrokeLocked(StrokeListId id, StrokeRecord&& record, bool pen,
                                            std::vector<HistoryStep>& dropped) {
    // A stroke that never ended (a redraw took the pen's context) ends as the next begins.
    if (const std::unique_ptr<StrokeList>& list = ListLocked(id);
        list && !list->Records.empty() && !list->Records.back().Closed) {
        list->Records.back().Closed = true;
        ReportLocked(StoreChange::Kind::StrokeFinished, id, &list->Records.back());
    }
    // Only a pen stroke carries out a pending clean; an eraser stroke leaves the flag set and
    // joins the records already listed.
    const bool cleaned = pen && PendingFlag(id).load(std::memory_order_relaxed);
    if (!NoteNewStrokeLocked(id, cleaned ? &ListLocked(id) : nullptr, dropped))
        return 0;
    if (cleaned) {
        // The freed records went to the clean's step of the history, to come back on undo.
        PendingFlag(id).store(false, std::memory_order_relaxed);
        // The counter covers coverage of listed records only. The records moved into the Clean
        // step no longer count; UndoLocked adds them up again if they return.
        CoverageBytesLocked(id) = 0;
    }
    const std::int32_t result = BeginLocked(id, std::move(record));
    // Takes back only the Stroke step, which has no record to stand for. A Clean step pushed
    // before it stays, as it now owns the freed records.
    if (!result)
        HistoryLocked(id).Done.pop_back();
    else
        ReportLocked(StoreChange::Kind::StrokeBegun, id);
    return result;
}

std::int32_t StrokeStore::PenStrokeStep(StrokeOp op, std::uint32_t color, std::int32_t width,
                                        std::int32_t transparency, std::int32_t x, std::int32_t y) {
    if (op != StrokeOp::StrokeBegin)
        return AppendOrEnd(StrokeKind::Pen, op, x, y);
    // The record and its first point are built before the lock is taken, so a failed allocation
    // here changes nothing in the store.
    StrokeRecord record;
    record.Kind = StrokeKind::Pen;
    record.Color = color;
    record.Width = width;
    record.Transparency = transparency;
    try {
        record.Points.push_back({x, y});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::vector<HistoryStep> dropped; // freed outside the lock
    std::int32_t result = 0;
    {
        // This block ends the lock before EnableRedraw runs, so that hook may call the store
        // without deadlock.
        std::lock_guard lock(lock_);
        result = BeginStrokeLocked(ActiveListUnlocked(), std::move(record), true, dropped);
    }
    if (result && hooks_.EnableRedraw)
        hooks_.EnableRedraw();
    return result;
}

// Colour and transparency keep their defaults, as an eraser record has no use for them. The redraw
// hook is not called.
std::int32_t StrokeStore::EraserStrokeStep(StrokeOp op, std::int32_t width, std::int32_t x,
                                           std::int32_t y) {
    if (op != StrokeOp::StrokeBegin)
        return AppendOrEnd(StrokeKind::Eraser, op, x, y);
    StrokeRecord record;
    record.Kind = StrokeKind::Eraser;
    record.Width = width;
    try {
        record.Points.push_back({x, y});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::vector<HistoryStep> dropped; // freed outside the lock
    std::lock_guard lock(lock_);
    return BeginStrokeLocked(ActiveListUnlocked(), std::move(record), false, dropped);
}

std::int32_t StrokeStore::AddFinishedStroke(StrokeListId id, StrokeRecord record) {
    if (record.Points.empty())
        return 0;
    record.Closed = true;
    record.Coverage.reset();
    const bool pen = record.Kind == StrokeKind::Pen;
    std::vector<HistoryStep> dropped; // freed outside the lock
    std::lock_guard lock(lock_);
    // Without the begun-and-finished pair the journal would not see it as one stroke.
    record.Closed = false;
    const std::int32_t result = BeginStrokeLocked(id, std::move(record), pen, dropped);
    if (result) {
        // Looked up again after the call, which may have created the list or moved its records to
        // a larger block.
        StrokeRecord& last = ListLocked(id)->Records.back();
        last.Closed = true;
        ReportLocked(StoreChange::Kind::StrokeFinished, id, &last);
    }
    return result;
}

void StrokeStore::ReportState() {
    std::lock_guard lock(lock_);
    // Both reports share one hold of the lock, so no stroke can slip in between them. A list that
    // does not exist is reported with a null State.
    ReportLocked(StoreChange::Kind::Reset, StrokeListId::Desktop);
    ReportLocked(StoreChange::Kind::Reset, StrokeListId::Canvas);
}

bool StrokeStore::NoteNewStrokeLocked(StrokeListId id, std::unique_ptr<StrokeList>* freed,
                                      std::vector<HistoryStep>& dropped) {
    ListHistory& h = HistoryLocked(id);
    try {
        // Room for both possible steps, a Clean and a Stroke, is reserved before anything moves.
        // The pushes below then cannot reallocate, so the freed records cannot be lost halfway.
        h.Done.reserve(h.Done.size() + 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (freed != nullptr && *freed) {
        HistoryStep clean{HistoryStep::Kind::Clean, std::move((*freed)->Records)};
        freed->reset();
        h.Done.push_back(std::move(clean));
    }
    h.Done.push_back({HistoryStep::Kind::Stroke, {}});
    // A new stroke ends the redo history. The swap hands the old steps to the caller, who frees
    // them after the lock.
    dropped.swap(h.Undone);
    return true;
}

// Works on the last record of the list that is active now; the stroke kind is not looked at. An
// append needs an open record, while ending a closed one still returns 1.
std::int32_t StrokeStore::AppendOrEnd(StrokeKind, StrokeOp op, std::int32_t x, std::int32_t y) {
    std::lock_guard lock(lock_);
    const StrokeListId id = ActiveListUnlocked();
    std::unique_ptr<StrokeList>& list = ListLocked(id);
    if (!list || list->Records.empty())
        return 0;
    StrokeRecord& last = list->Records.back();
    if (op == StrokeOp::StrokeEnd) {
        // Remembers whether this call is the one that closes the record, so StrokeFinished is not
        // reported twice for one stroke.
        const bool ending = !last.Closed;
        last.Closed = true;
        try {
            // Giving memory back may itself need an allocation. A failure is ignored, because the
            // points are complete either way.
            last.Points.shrink_to_fit(); // no more points: give back the growth reserve
        } catch (const std::bad_alloc&) {
        }
        if (ending)
            ReportLocked(StoreChange::Kind::StrokeFinished, id, &last);
        return 1;
    }
    if (op != StrokeOp::StrokeAppend || last.Closed)
        return 0;
    try {
        last.Points.push_back({x, y});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

namespace {

// An open last record means a stroke is in progress. Undo and redo refuse then, as they would move
// a record that the pen or eraser is still adding points to.
bool DrawingOn(const std::unique_ptr<StrokeList>& list) {
    return list && !list->Records.empty() && !list->Records.back().Closed;
}

std::size_t CoverageOf(const std::vector<StrokeRecord>& records) {
    std::size_t bytes = 0;
    for (const StrokeRecord& r : records)
        if (r.Coverage)
            bytes += r.Coverage->Bytes();
    return bytes;
}

} // namespace

// Copies field by field to leave the coverage out. The points come last as the only part that can
// throw.
void StrokeStore::NoteStroke(HistoryChange& change, const StrokeRecord& record) {
    change.StepKind = HistoryChange::Kind::Stroke;
    change.Record.Kind = record.Kind;
    change.Record.Color = record.Color;
    change.Record.Width = record.Width;
    change.Record.Transparency = record.Transparency;
    change.Record.Closed = record.Closed;
    change.Record.Points = record.Points; // may throw: the caller's step then changes nothing
}

bool StrokeStore::Undo(StrokeListId id, HistoryChange* change) {
    std::shared_ptr<const RecordCoverage> gone; // freed outside the lock
    // Filled here first, so the caller's `change` is left as it was when there is nothing to undo.
    HistoryChange made;
    std::lock_guard lock(lock_);
    if (!UndoLocked(id, made, gone))
        return false;
    if (change)
        *change = made;
    ReportLocked(StoreChange::Kind::Undo, id);
    return true;
}

bool StrokeStore::Redo(StrokeListId id, HistoryChange* change) {
    HistoryChange made;
    std::lock_guard lock(lock_);
    if (!RedoLocked(id, made))
        return false;
    if (change)
        *change = made;
    ReportLocked(StoreChange::Kind::Redo, id);
    return true;
}

// Takes back, in this order, a pending clean, the last stroke, or a clean that a pen stroke
// carried out. Whatever can run out of memory comes before the first change in each branch, so a
// false return leaves list, flag and history as they were.
bool StrokeStore::UndoLocked(StrokeListId id, HistoryChange& change,
                             std::shared_ptr<const RecordCoverage>& gone) {
    std::unique_ptr<StrokeList>& list = ListLocked(id);
    ListHistory& h = HistoryLocked(id);
    if (DrawingOn(list))
        return false;
    try {
        // Reserved up front so that the pushes onto Undone below cannot fail after the list or
        // flag has changed.
        h.Undone.reserve(h.Undone.size() + 1);
        if (PendingFlag(id).load(std::memory_order_relaxed)) {
            PendingFlag(id).store(false, std::memory_order_relaxed);
            h.Undone.push_back({HistoryStep::Kind::PendingClean, {}});
            change.StepKind = HistoryChange::Kind::PendingClean;
            return true;
        }
        if (h.Done.empty())
            return false;
        HistoryStep& step = h.Done.back();
        if (step.StepKind == HistoryStep::Kind::Stroke) {
            if (!list)
                return false; // cannot happen: every Stroke step has its record
            HistoryStep undone{HistoryStep::Kind::Stroke, {}};
            undone.Records.reserve(1);
            StrokeRecord& last = list->Records.back();
            NoteStroke(change, last);
            if (last.Coverage) {
                // The size must be taken off the counter before the pointer is moved away. The
                // coverage itself goes out through `gone`, for Undo to release after the lock.
                CoverageBytesLocked(id) -= last.Coverage->Bytes();
                gone = std::move(last.Coverage);
            }
            undone.Records.push_back(std::move(last));
            list->Records.pop_back();
            // The renumbering matters because an index can be used again. Say a cursor stands at 5
            // after five records: undo leaves four, and a new stroke becomes record 4. Under the
            // old serial the cursor would skip it, and coverage made for the old record 4 could be
            // attached to the new one.
            if (list->Records.empty())
                list.reset();
            else
                list->Serial = ++lastSerial_; // followers of the list start again
            h.Undone.push_back(std::move(undone));
        } else {
            // Everything drawn after the clean is undone already: the list is empty.
            auto restored = std::make_unique<StrokeList>();
            restored->Serial = ++lastSerial_;
            restored->Records = std::move(step.Records);
            // Counted afresh, because carrying out the clean set the counter to 0 while the
            // records kept their coverage.
            CoverageBytesLocked(id) = CoverageOf(restored->Records);
            list = std::move(restored);
            // The step is empty since the records are back in the list; a redo collects them from
            // there.
            h.Undone.push_back({HistoryStep::Kind::Clean, {}});
            change.StepKind = HistoryChange::Kind::Clean;
        }
        // Removed last: `step` refers to this element and its records are used above.
        h.Done.pop_back();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Mirrors UndoLocked: takes the most recently undone step, applies it and moves it back to Done. A
// pending clean only sets the flag again and adds nothing to Done.
bool StrokeStore::RedoLocked(StrokeListId id, HistoryChange& change) {
    std::unique_ptr<StrokeList>& list = ListLocked(id);
    ListHistory& h = HistoryLocked(id);
    if (h.Undone.empty() || DrawingOn(list))
        return false;
    try {
        HistoryStep& step = h.Undone.back();
        switch (step.StepKind) {
        case HistoryStep::Kind::PendingClean:
            PendingFlag(id).store(true, std::memory_order_relaxed);
            change.StepKind = HistoryChange::Kind::PendingClean;
            break;
        case HistoryStep::Kind::Stroke: {
            h.Done.reserve(h.Done.size() + 1);
            if (!list) {
                auto created = std::make_unique<StrokeList>();
                created->Records.reserve(1);
                list = std::move(created);
            }
            list->Records.push_back(std::move(step.Records.front()));
            // A list created just above gets its number here. An existing one is renumbered, so
            // followers look at it from the first record.
            list->Serial = ++lastSerial_;
            NoteStroke(change, list->Records.back());
            h.Done.push_back({HistoryStep::Kind::Stroke, {}});
            break;
        }
        // Moves the listed records back into a Clean step of Done, where the next undo will find
        // them. The list is then gone, ready for the stroke that followed the clean to be redone
        // into a new one.
        case HistoryStep::Kind::Clean: {
            h.Done.reserve(h.Done.size() + 1);
            HistoryStep clean{HistoryStep::Kind::Clean, {}};
            if (list)
                clean.Records = std::move(list->Records);
            list.reset();
            CoverageBytesLocked(id) = 0;
            h.Done.push_back(std::move(clean));
            change.StepKind = HistoryChange::Kind::Clean;
            break;
        }
        }
        h.Undone.pop_back();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Tests the same conditions as UndoLocked without changing anything. Another thread may begin a
// stroke right after the lock is released, so the result of Undo itself still has to be checked.
bool StrokeStore::CanUndo(StrokeListId id) const {
    std::lock_guard lock(lock_);
    const std::unique_ptr<StrokeList>& list = id == StrokeListId::Canvas ? canvas_ : desktop_;
    return !DrawingOn(list) &&
           (PendingFlag(id).load(std::memory_order_relaxed) ||
            !history_[id == StrokeListId::Canvas ? 1 : 0].Done.empty());
}

bool StrokeStore::CanRedo(StrokeListId id) const {
    std::lock_guard lock(lock_);
    const std::unique_ptr<StrokeList>& list = id == StrokeListId::Canvas ? canvas_ : desktop_;
    return !DrawingOn(list) && !history_[id == StrokeListId::Canvas ? 1 : 0].Undone.empty();
}

// Attaches coverage by record index, which is sound only under the serial of the copy it was made
// from. Strokes appended since then do not matter, as they leave earlier indices and the serial
// alone.
std::size_t StrokeStore::KeepCoverage(StrokeListId list, std::uint64_t serial,
                                      std::vector<MadeCoverage>& made, std::size_t budget) {
    std::lock_guard lock(lock_);
    std::unique_ptr<StrokeList>& l = ListLocked(list);
    if (!l || l->Serial != serial)
        return 0;
    std::size_t& bytes = CoverageBytesLocked(list);
    const std::size_t other = CoverageBytesLocked(
        list == StrokeListId::Canvas ? StrokeListId::Desktop : StrokeListId::Canvas);
    std::size_t kept = 0;
    for (MadeCoverage& m : made) {
        // Checked before each entry, so the total can pass the budget by one entry. With a budget
        // of 100 and 90 held, an entry of 30 is kept, making 120, and the next one stops the loop.
        if (bytes + other >= budget)
            break;
        if (!m.Coverage || m.Index >= l->Records.size())
            continue;
        StrokeRecord& r = l->Records[m.Index];
        if (m.Index + 1 == l->Records.size() && !r.Closed)
            continue;
        bytes += m.Coverage->Bytes();
        if (r.Coverage)
            bytes -= r.Coverage->Bytes();
        // The swap leaves the replaced coverage in the caller's entry, so it is not freed under
        // the lock.
        std::swap(r.Coverage, m.Coverage);
        ++kept;
    }
    return kept;
}

std::size_t StrokeStore::CoverageBytes() const {
    std::lock_guard lock(lock_);
    return coverageBytes_[0] + coverageBytes_[1];
}

void StrokeStore::ForgetCoverageNotFor(std::int32_t width, std::int32_t height) {
    std::vector<std::shared_ptr<const RecordCoverage>> gone; // freed outside the lock
    std::lock_guard lock(lock_);
    for (const StrokeListId id : {StrokeListId::Desktop, StrokeListId::Canvas}) {
        std::unique_ptr<StrokeList>& l = ListLocked(id);
        if (!l)
            continue;
        for (StrokeRecord& r : l->Records) {
            if (!r.Coverage ||
                (r.Coverage->SurfaceWidth == width && r.Coverage->SurfaceHeight == height))
                continue;
            CoverageBytesLocked(id) -= r.Coverage->Bytes();
            // If `gone` cannot grow, the pointer has not been moved and the reset below drops it
            // under the lock. After a successful move that reset does nothing.
            try {
                gone.push_back(std::move(r.Coverage));
            } catch (const std::bad_alloc&) {
            }
            r.Coverage.reset();
        }
    }
}

std::size_t StrokeStore::BytesHeld() const {
    std::lock_guard lock(lock_);
    std::size_t bytes = 0;
    for (const std::unique_ptr<StrokeList>* l : {&desktop_, &canvas_}) {
        if (!*l)
            continue;
        // Capacity is counted because it is what is really allocated: a record with room for 128
        // points adds 1024 bytes even if it holds 70. Coverage and the records kept in history
        // steps are not part of this sum.
        bytes += sizeof(StrokeList) + (*l)->Records.capacity() * sizeof(StrokeRecord);
        for (const StrokeRecord& r : (*l)->Records)
            bytes += r.Points.capacity() * sizeof(StrokePoint);
    }
    return bytes;
}

} // namespace brivanta
