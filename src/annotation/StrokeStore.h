// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/TrackingMode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brivanta {

/// A point of a stroke in screen pixels: 8 bytes, x then y.
struct StrokePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const StrokePoint&, const StrokePoint&) = default;
};
static_assert(sizeof(StrokePoint) == 8);

/// `StrokeKind`: what a record holds.
enum class StrokeKind : std::int32_t { Pen = 1, Eraser = 2 };

/// The store operations of PenStrokeStep and EraserStrokeStep.
enum class StrokeOp : std::int32_t { StrokeBegin = 1, StrokeAppend = 2, StrokeEnd = 3 };

/// What a redraw keeps of a finished opaque pen record, so that later redraws need not stroke
/// and fill it again: how much of each pixel the filled outline covers (0 to 255), over the
/// rows and columns it reaches on a picture of one size, run-length encoded row by row (see
/// StrokeRedraw.cpp). Plain bytes: the store only holds it, and frees it with its record.
struct RecordCoverage {
    std::int32_t SurfaceWidth = 0; ///< the picture it was filled on
    std::int32_t SurfaceHeight = 0;
    std::int32_t Left = 0; ///< the covered rectangle, inside that picture
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Runs;
    [[nodiscard]] std::size_t Bytes() const noexcept { return sizeof(*this) + Runs.capacity(); }
};

/// Coverage a redraw made for record `Index` of its copy of a list.
struct MadeCoverage {
    std::size_t Index = 0;
    std::shared_ptr<const RecordCoverage> Coverage;
};

/// `StrokeRecord`: one pen or eraser stroke with its point block.
///
/// A pen record uses every field; an eraser record only Width (the pen width in force when it
/// began, from which the erased square's side follows) and the points. The point count is
/// Points.size(); the points are in the order they were added.
struct StrokeRecord {
    StrokeKind Kind = StrokeKind::Pen;
    std::uint32_t Color = 0;       ///< 0x00BBGGRR; pen records only
    std::int32_t Width = 0;        ///< pixels
    std::int32_t Transparency = 0; ///< nonzero: the highlighter; pen records only
    bool Closed = false;           ///< StrokeEnd was called: no point is added any more
    std::vector<StrokePoint> Points;
    /// The coverage a redraw kept for this record; shared with the redraws' copies.
    std::shared_ptr<const RecordCoverage> Coverage;
};

/// `StrokeList`: the records in the order their strokes began. A list that holds nothing
/// does not exist at all (see StrokeStore::ListExists).
struct StrokeList {
    std::vector<StrokeRecord> Records;
    /// Which list this is: the store numbers every list it creates, so that a copy can tell
    /// whether its list still exists.
    std::uint64_t Serial = 0;
};

/// Where a caller that follows a list's finished records stands: the list (by its serial)
/// and the index of its first record not yet looked at.
struct RecordCursor {
    std::uint64_t Serial = 0;
    std::size_t Next = 0;
};

/// Copies of some finished records of a list, each with its index in the list, and where the
/// next look goes on.
struct FinishedRecords {
    RecordCursor Cursor;
    std::vector<std::size_t> Indices;
    std::vector<StrokeRecord> Records;
};

/// The two lists of the stroke store.
enum class StrokeListId { Desktop, Canvas };

/// What an undo or a redo changed on a list, so that the screen can follow it.
struct HistoryChange {
    enum class Kind {
        PendingClean, ///< a clean not yet carried out came back or went (the ink stays listed)
        Stroke,       ///< a stroke's record left the list or came back to it
        Clean,        ///< a carried-out clean's ink came back or went again
    } StepKind = Kind::Stroke;
    /// Stroke only: a copy of the record (without its coverage).
    StrokeRecord Record;
};

/// A change of the store that the ink journal follows, reported under the store's lock.
struct StoreChange {
    enum class Kind {
        StrokeBegun,    ///< a pen or eraser stroke began on List (its record follows later)
        StrokeFinished, ///< the stroke begun last on List ended: Record
        Clean,          ///< CleanScreen on List (its ClearPending was set)
        Undo,           ///< an undo on List; State and Pending say what it left
        Redo,           ///< a redo on List; State and Pending say what it left
        Freed,          ///< List was freed (the program's exit, a new board)
        Reset,          ///< List is State and Pending, whatever came before (a new journal)
    } Change = Kind::StrokeBegun;
    StrokeListId List = StrokeListId::Desktop;
    const StrokeRecord* Record = nullptr; ///< StrokeFinished
    const StrokeList* State = nullptr;    ///< Undo, Redo, Reset: the list now; null: none
    bool Pending = false;                 ///< Undo, Redo, Reset: ClearPending(List) now
};

/// The side in pixels of the square that one eraser point clears, for pen width `w`:
/// 4w + 5 below 5, 80 above 30, else 2w + 21.
[[nodiscard]] constexpr std::int32_t EraserSquareSide(std::int32_t w) noexcept {
    if (w < 5)
        return 4 * w + 5;
    if (w > 30)
        return 80;
    return 2 * w + 21;
}

/// The canvas list is the active one exactly when the pen draws on the canvas layer ("Pen
/// Button Mode" 2), the canvas is open and the canvas says it is active.
[[nodiscard]] constexpr bool CanvasListActive(bool penCanvasLayer, bool canvasOpen,
                                              bool canvasActive) noexcept {
    return penCanvasLayer && canvasOpen && canvasActive;
}

/// Whether RedrawScreen (button 1082) is enabled when tracking mode `mode` is entered: only
/// for pen and eraser, and only when there is something on the desktop list to redraw.
[[nodiscard]] constexpr bool RedrawEnabledOnModeEntry(TrackingMode mode,
                                                      bool desktopListExists) noexcept {
    return mode != TrackingMode::Mouse && desktopListExists;
}

/// Whether RedrawScreen is enabled after the canvas was switched off.
[[nodiscard]] constexpr bool RedrawEnabledAfterCanvasOff(bool desktopListExists) noexcept {
    return desktopListExists;
}

/// The stroke store: the desktop list and the canvas list of every pen and eraser stroke
/// since the last clear, in order, so that a redraw can paint them again.
///
/// Threads: the pen and eraser handlers write it on their workers; the redraw, the screen
/// commands and the exit read and free it on the user-interface thread. One lock serialises
/// them, held only for the length of one store call or one copy, so neither side waits for
/// the other's drawing: a redraw works on CopyList()'s copy, never on the list itself.
class StrokeStore {
public:
    struct Hooks {
        /// The active-list rule's inputs (see CanvasListActive); empty: the desktop list.
        std::function<bool()> CanvasListActive;
        /// Enables the toolbar's RedrawScreen button (1082). Called on the pen worker, with
        /// no lock of the store held.
        std::function<void()> EnableRedraw;
        /// The canvas, with a list of its own, is on the screen (the canvas layer is open,
        /// whether or not it is on top just now): a clean or a capture is the canvas's.
        /// Empty: the active list's.
        std::function<bool()> CanvasShown;
    };
    /// Every change the ink journal follows, in the order the store made them. Called under
    /// the store's lock, on whichever thread made the change (the pen worker among them): it
    /// must copy what it keeps and return at once, and must not call the store.
    using ChangeHook = std::function<void(const StoreChange&)>;

    StrokeStore() = default;
    explicit StrokeStore(Hooks hooks) : hooks_(std::move(hooks)) {}
    StrokeStore(const StrokeStore&) = delete;
    StrokeStore& operator=(const StrokeStore&) = delete;

    /// Replaces the hooks (before the workers use the store).
    void SetHooks(Hooks hooks);
    /// Replaces the change hook (empty: none); any thread.
    void SetChangeHook(ChangeHook hook);

    /// `PenStrokeStep`: StrokeBegin begins a pen stroke with colour, width, transparency and
    /// the first point (freeing the active list first when its ClearPending is set, and enabling
    /// RedrawScreen); StrokeAppend adds (x, y) to the active list's last record; StrokeEnd
    /// closes it. 1 on success; 0 when there is no record to append to or close, when the last
    /// record is closed, or when memory ran out (nothing is changed then).
    std::int32_t PenStrokeStep(StrokeOp op, std::uint32_t color, std::int32_t width,
                               std::int32_t transparency, std::int32_t x, std::int32_t y);

    /// `EraserStrokeStep`: the same for eraser strokes; StrokeBegin takes the width and the
    /// first point and neither looks at ClearPending nor enables RedrawScreen.
    std::int32_t EraserStrokeStep(StrokeOp op, std::int32_t width, std::int32_t x, std::int32_t y);

    /// `FreeStrokeList`: frees every record of `list`; afterwards the list does not exist.
    void FreeStrokeList(StrokeListId list);

    /// Takes every record of `list` away, closed and without coverage; afterwards the list
    /// does not exist and has no history. Nothing when the list's ClearPending is set: its ink
    /// was cleaned away. (A board's page is left this way.)
    [[nodiscard]] std::vector<StrokeRecord> TakeRecords(StrokeListId list);
    /// Makes `records` (closed) the whole of `list`, with no history and ClearPending clear,
    /// and takes the pen's drawing context away. (A board's page is shown this way.)
    void PutRecords(StrokeListId list, std::vector<StrokeRecord> records);

    /// The list that the next store call writes (the active-list rule, evaluated now).
    [[nodiscard]] StrokeListId ActiveList() const;
    /// True when `list` holds at least one record.
    [[nodiscard]] bool ListExists(StrokeListId list) const;
    /// True when RedrawScreen has something to paint: the desktop list exists, or the canvas
    /// list is the active one and exists (on the canvas layer the redraw paints that list, and
    /// an annotation made there alone must not leave the button disabled).
    [[nodiscard]] bool RedrawableListExists() const;
    /// A copy of `list` for a redraw; empty when the list does not exist.
    [[nodiscard]] std::optional<StrokeList> CopyList(StrokeListId list) const;
    /// Copies of the records of `list` that can no longer grow (all but an unended last one)
    /// from `from.Next` on, those for which `wanted` says yes, with their indices, and where
    /// the next call goes on: a caller that follows the list as it grows copies each record
    /// once, whatever the list's length. `from` of another list (a serial the list no longer
    /// has) starts at the list's first record. Empty when the list does not exist. `wanted`
    /// must be quick and must not call the store.
    [[nodiscard]] std::optional<FinishedRecords>
    CopyFinishedRecords(StrokeListId list, const RecordCursor& from,
                        const std::function<bool(const StrokeRecord&)>& wanted) const;

    /// `ClearPending`: the screen was cleaned (or captured) and the next pen stroke on it
    /// starts a new annotation by freeing the list it draws into. Each list has its own.
    /// Setting it marks the list of what the screen shows (Hooks::CanvasShown): a clean or a
    /// capture on the canvas finishes the canvas's annotation, also while a dialog covers
    /// the canvas, and leaves the desktop's alone, and the other way round. Clearing it (a
    /// redraw) and asking it are the active list's: the one a redraw would paint now. It is
    /// cleared too by the pen stroke that frees the list, and with a freed list.
    void SetClearPending(bool on);
    [[nodiscard]] bool ClearPending() const;
    /// CleanScreen on `list`, whichever is shown: SetClearPending(true) for that list.
    void CleanList(StrokeListId list);
    /// The same for one list, whichever is active (the flag alone).
    void SetClearPending(StrokeListId list, bool on) noexcept {
        PendingFlag(list).store(on, std::memory_order_relaxed);
    }
    [[nodiscard]] bool ClearPending(StrokeListId list) const noexcept {
        return PendingFlag(list).load(std::memory_order_relaxed);
    }

    /// The drawing context of a stroke in progress: a redraw takes it away (TakeDrawContext),
    /// after which a pen handler that holds a context with an older epoch has lost it and
    /// begins a new stroke at its next point.
    void TakeDrawContext() noexcept { drawEpoch_.fetch_add(1, std::memory_order_acq_rel); }
    [[nodiscard]] std::uint32_t DrawContextEpoch() const noexcept {
        return drawEpoch_.load(std::memory_order_acquire);
    }

    /// `Undo`: takes back the last step on `list`, as a redraw of what remains will show it:
    /// a pending clean (the screen was cleaned, the ink is still listed: it comes back), else
    /// the last pen, highlighter or eraser stroke (an eraser's squares come back), else a
    /// clean that a pen stroke carried out (the ink it freed comes back). False, changing
    /// nothing, when there is nothing to undo or a stroke is being drawn on the list.
    /// Called on the user-interface thread; holds the lock for the length of one move of a
    /// record or of a list, never for a redraw: the caller then paints the list (nothing when
    /// ClearPending(list) is set) as RedrawScreen does.
    /// `change`, when given, says what the undo took back.
    [[nodiscard]] bool Undo(StrokeListId list, HistoryChange* change = nullptr);
    /// `Redo`: does the last undone step on `list` again. False, changing nothing, when nothing
    /// was undone since the list's last new stroke or clean, or a stroke is being drawn.
    [[nodiscard]] bool Redo(StrokeListId list, HistoryChange* change = nullptr);
    [[nodiscard]] bool CanUndo(StrokeListId list) const;
    [[nodiscard]] bool CanRedo(StrokeListId list) const;

    /// Adds a finished stroke to `list` as the pen or eraser would have drawn it there (a pen
    /// stroke carries out a pending clean of the list first), whichever list is active: a
    /// journal's replay. 1 on success, 0 when memory ran out or the record has no point.
    std::int32_t AddFinishedStroke(StrokeListId list, StrokeRecord record);

    /// Reports both lists as they are to Hooks::Changed (two Reset changes, under one hold
    /// of the lock), so that a journal can start again from them.
    void ReportState();

    /// Bytes held by the points and records of both lists (capacity, not size).
    [[nodiscard]] std::size_t BytesHeld() const;

    /// Keeps each of `made`'s coverage with its record of `list` for later redraws, in place of
    /// what the record kept before, in order, until the coverage kept in both lists reaches
    /// `budget` bytes. Nothing is kept when the list is no longer the one copied as `serial`,
    /// nor for a record that may still grow (the last one, not yet ended). Each entry of
    /// `made` is left holding what its record let go of, to be freed by the caller. Returns
    /// how many were kept.
    std::size_t KeepCoverage(StrokeListId list, std::uint64_t serial,
                             std::vector<MadeCoverage>& made, std::size_t budget);
    /// Bytes of the coverage kept with the records of both lists.
    [[nodiscard]] std::size_t CoverageBytes() const;
    /// Lets go of all kept coverage that was not made for a picture of `width` x `height`.
    void ForgetCoverageNotFor(std::int32_t width, std::int32_t height);

private:
    /// One step of a list's history. The strokes' own records stay in the list: a Stroke
    /// step of Done stands for one of the list's records (those after Done's last Clean, in
    /// order). A Clean step of Done holds the records that the clean freed; an Undone step
    /// holds what its undo took away (the stroke's record, nothing for a clean).
    struct HistoryStep {
        enum class Kind { Stroke, Clean, PendingClean } StepKind = Kind::Stroke;
        std::vector<StrokeRecord> Records;
    };
    struct ListHistory {
        std::vector<HistoryStep> Done;   // oldest first
        std::vector<HistoryStep> Undone; // the most recently undone last
    };
    ListHistory& HistoryLocked(StrokeListId id) { return history_[id == StrokeListId::Canvas ? 1 : 0]; }
    /// Records the start of a new stroke on `id` (and the clean that freed `freed`, if
    /// any): false when memory ran out. Leaves the dropped redo history in `dropped`.
    bool NoteNewStrokeLocked(StrokeListId id, std::unique_ptr<StrokeList>* freed,
                             std::vector<HistoryStep>& dropped);
    std::unique_ptr<StrokeList>& ListLocked(StrokeListId id);
    std::size_t& CoverageBytesLocked(StrokeListId id) {
        return coverageBytes_[id == StrokeListId::Canvas ? 1 : 0];
    }
    [[nodiscard]] StrokeListId ActiveListUnlocked() const;
    [[nodiscard]] StrokeListId ShownListUnlocked() const;
    std::int32_t BeginLocked(StrokeListId id, StrokeRecord&& record);
    std::int32_t BeginStrokeLocked(StrokeListId id, StrokeRecord&& record, bool pen,
                                   std::vector<HistoryStep>& dropped);
    void ReportLocked(StoreChange::Kind kind, StrokeListId id, const StrokeRecord* record = nullptr);
    bool UndoLocked(StrokeListId id, HistoryChange& change,
                    std::shared_ptr<const RecordCoverage>& gone);
    bool RedoLocked(StrokeListId id, HistoryChange& change);
    static void NoteStroke(HistoryChange& change, const StrokeRecord& record);
    std::int32_t AppendOrEnd(StrokeKind kind, StrokeOp op, std::int32_t x, std::int32_t y);

    Hooks hooks_;
    ChangeHook changed_; // guarded by lock_
    mutable std::mutex lock_;
    std::unique_ptr<StrokeList> desktop_; // guarded by lock_; null: the list does not exist
    std::unique_ptr<StrokeList> canvas_;  // guarded by lock_
    std::uint64_t lastSerial_ = 0;        // guarded by lock_
    ListHistory history_[2];              // desktop [0], canvas [1]; guarded by lock_
    // Bytes of the coverage kept in the desktop list [0] and the canvas list [1]; guarded by
    // lock_.
    std::size_t coverageBytes_[2] = {0, 0};
    std::atomic<bool>& PendingFlag(StrokeListId id) noexcept {
        return clearPending_[id == StrokeListId::Canvas ? 1 : 0];
    }
    const std::atomic<bool>& PendingFlag(StrokeListId id) const noexcept {
        return clearPending_[id == StrokeListId::Canvas ? 1 : 0];
    }

    // ClearPending of the desktop list [0] and the canvas list [1]. Set by the user-interface
    // thread, tested and cleared by the pen worker; they guard no other data (the lists have
    // their lock), so relaxed.
    std::atomic<bool> clearPending_[2] = {false, false};
    // Bumped by the redraw (user-interface thread), compared by the pen worker.
    std::atomic<std::uint32_t> drawEpoch_{0};
};

} // namespace brivanta
