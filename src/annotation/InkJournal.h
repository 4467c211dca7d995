// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/StrokeJournal.h"
#include "annotation/StrokeStore.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brivanta {

/// Replays journal records through `store` as the session made them: strokes and erases
/// drawn on their list, cleans, undos and redos. Stops at SessionEnd.
void ReplayJournal(const std::vector<JournalRecord>& records, StrokeStore& store);

/// The records of a journal that starts from `store`'s lists as they are: each list's strokes
/// in order, then a Clean where the list's clean is pending.
[[nodiscard]] std::vector<JournalRecord> JournalOfState(const StrokeStore& store);

/// The ink journal of a running session: the store's change hook (OnChange) queues a copy of
/// each change under the store's lock, and one thread of its own appends them to the file,
/// so the pen worker never waits for the disk.
///
/// The thread follows the journal's ink on a store of its own. A journal starts again (a
/// new file, written beside the old one and renamed over it, holding only the ink as it is)
/// when a clean is carried out by the next stroke, when the store reports its state anew (a
/// board change), when an undo or redo of the session left lists that a replay of the
/// journal would not (an undo back past a journal's start), and when it outgrows the ink it
/// describes (JournalNeedsCompaction).
class InkJournal {
public:
    /// Starts a new journal at `path` holding `initial` (the ink a restore brought back), in
    /// place of what was there, and its thread; nullptr with `error` set when the file cannot
    /// be made. The old file stays until the new one is whole.
    [[nodiscard]] static std::unique_ptr<InkJournal>
    Start(const std::string& path, const std::vector<JournalRecord>& initial = {},
          std::string* error = nullptr);
    ~InkJournal();
    InkJournal(const InkJournal&) = delete;
    InkJournal& operator=(const InkJournal&) = delete;

    /// The store's change hook. Any thread, under the store's lock: copies and returns.
    void OnChange(const StoreChange& change);

    /// Waits until everything queued so far is written (a stroke still being drawn, and what
    /// was queued after it, excepted).
    void Flush();
    /// A normal end: what is queued, then SessionEnd, written; the thread ends. Later
    /// changes are dropped.
    void EndSession();

    /// How many times the journal started again, and the file's bytes now.
    [[nodiscard]] std::uint64_t Restarts() const;
    [[nodiscard]] std::uint64_t Bytes() const;
    /// The last write's failure; empty when every write went through.
    [[nodiscard]] std::string LastError() const;
    const std::string& Path() const noexcept { return path_; }

private:
    struct Entry {
        enum class Kind { Record, Check, Reset, End } What = Kind::Record;
        JournalRecord Record;  ///< Record and Check: what goes to the file
        bool Complete = true;  ///< false: a stroke still being drawn
        /// Check and Reset: the list as the store has it afterwards, and its clean.
        std::vector<StrokeRecord> State;
        bool Pending = false;
    };

    InkJournal(std::string path, std::unique_ptr<JournalWriter> writer,
               const std::vector<JournalRecord>& initial);
    /// A new file beside `path` with `records`, renamed over it; nullptr with `error` set.
    static std::unique_ptr<JournalWriter> WriteNew(const std::string& path,
                                                   const std::vector<JournalRecord>& records,
                                                   std::string& error);
    void Run();
    /// Applies one entry to the followed ink; true when the file can take its record as it
    /// is, false when the journal must start again.
    bool Apply(const Entry& e);
    void Restart();
    void SetList(StrokeListId list, const std::vector<StrokeRecord>& records, bool pending);

    const std::string path_;
    std::unique_ptr<JournalWriter> writer_; // journal thread
    // The ink the journal describes; journal thread only.
    std::unique_ptr<StrokeStore> ink_;
    StrokeListId target_ = StrokeListId::Desktop; // the list ink_'s calls are for

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::list<Entry> queue_;                           // guarded by lock_
    std::optional<std::list<Entry>::iterator> open_[2]; // guarded by lock_: strokes being drawn
    std::uint64_t queued_ = 0, done_ = 0;               // guarded by lock_
    bool stop_ = false, ended_ = false;                 // guarded by lock_
    bool working_ = false; // guarded by lock_: the thread writes a batch taken off the queue
    std::uint64_t restarts_ = 0;                        // guarded by lock_
    std::string error_;                                 // guarded by lock_
    std::thread thread_;
};

} // namespace brivanta
