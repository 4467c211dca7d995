#include "annotation/StrokeStore.h"

#include <algorithm>
#include <new>

namespace brivanta {

void StrokeStore::SetHooks(Hooks hooks) {
    std::lock_guard lock(lock_);
    hooks_ = std::move(hooks);
}

std::unique_ptr<StrokeList>& StrokeStore::ListLocked(StrokeListId id) {
    return id == StrokeListId::Canvas ? canvas_ : desktop_;
}

StrokeListId StrokeStore::ActiveListUnlocked() const {
    return hooks_.CanvasListActive && hooks_.CanvasListActive() ? StrokeListId::Canvas
                                                                : StrokeListId::Desktop;
}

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
    return desktop_ != nullptr ||
           (canvas_ != nullptr && ActiveListUnlocked() == StrokeListId::Canvas);
}

std::optional<StrokeList> StrokeStore::CopyList(StrokeListId list) const {
    std::lock_guard lock(lock_);
    const std::unique_ptr<StrokeList>& l = list == StrokeListId::Canvas ? canvas_ : desktop_;
    if (!l)
        return std::nullopt;
    try {
        return *l;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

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
    std::size_t i = l->Serial == from.Serial ? std::min(from.Next, end) : 0;
    try {
        for (; i < end; ++i) {
            if (wanted && !wanted(records[i]))
                continue;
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
    out.Cursor = {l->Serial, i};
    return out;
}

void StrokeStore::SetClearPending(bool on) {
    std::lock_guard lock(lock_);
    PendingFlag(on ? ShownListUnlocked() : ActiveListUnlocked())
        .store(on, std::memory_order_relaxed);
}

bool StrokeStore::ClearPending() const {
    std::lock_guard lock(lock_);
    return PendingFlag(ActiveListUnlocked()).load(std::memory_order_relaxed);
}

void StrokeStore::FreeStrokeList(StrokeListId list) {
    std::unique_ptr<StrokeList> gone;
    {
        std::lock_guard lock(lock_);
        gone = std::move(ListLocked(list));
        CoverageBytesLocked(list) = 0;
        PendingFlag(list).store(false, std::memory_order_relaxed);
    }
    // The records are freed here, outside the lock: a worker never waits for that.
}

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
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

std::int32_t StrokeStore::PenStrokeStep(StrokeOp op, std::uint32_t color, std::int32_t width,
                                        std::int32_t transparency, std::int32_t x, std::int32_t y) {
    if (op != StrokeOp::StrokeBegin)
        return AppendOrEnd(StrokeKind::Pen, op, x, y);
    std::unique_ptr<StrokeList> freed;
    std::int32_t result = 0;
    {
        std::lock_guard lock(lock_);
        const StrokeListId active = ActiveListUnlocked();
        if (PendingFlag(active).exchange(false, std::memory_order_relaxed)) {
            freed = std::move(ListLocked(active)); // the list this stroke goes into, alone
            CoverageBytesLocked(active) = 0;
        }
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
        result = BeginLocked(active, std::move(record));
    }
    if (result && hooks_.EnableRedraw)
        hooks_.EnableRedraw();
    return result;
}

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
    std::lock_guard lock(lock_);
    return BeginLocked(ActiveListUnlocked(), std::move(record));
}

std::int32_t StrokeStore::AppendOrEnd(StrokeKind, StrokeOp op, std::int32_t x, std::int32_t y) {
    std::lock_guard lock(lock_);
    std::unique_ptr<StrokeList>& list = ListLocked(ActiveListUnlocked());
    if (!list || list->Records.empty())
        return 0;
    StrokeRecord& last = list->Records.back();
    if (op == StrokeOp::StrokeEnd) {
        last.Closed = true;
        try {
            last.Points.shrink_to_fit(); // no more points: give back the growth reserve
        } catch (const std::bad_alloc&) {
        }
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
        bytes += sizeof(StrokeList) + (*l)->Records.capacity() * sizeof(StrokeRecord);
        for (const StrokeRecord& r : (*l)->Records)
            bytes += r.Points.capacity() * sizeof(StrokePoint);
    }
    return bytes;
}

} // namespace brivanta
