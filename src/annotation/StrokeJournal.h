// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/StrokeStore.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brivanta {

/// The ink journal: every finished stroke, erase, clean, undo and redo of a session, appended
/// as it happens, so that the ink can be brought back after a crash.
///
/// File layout (all integers little-endian):
///   header   8 bytes magic "BRVJRNL\n", u32 version (kJournalVersion)
///   record   u32 payload length, u32 CRC-32 (zlib's) of the length's 4 bytes and the payload,
///            then the payload: u8 kind, u8 list (0 desktop, 1 canvas), and by kind
///              Stroke   u32 colour 0x00BBGGRR, i32 width, u8 flags (bit 0: highlighter),
///                       u32 point count, count x (i32 x, i32 y)
///              Erase    i32 pen width (the squares' side follows, see EraserSquareSide),
///                       u32 point count, count x (i32 x, i32 y): the squares' centres
///              Clean, Undo, Redo, SessionEnd: nothing more
/// Each record goes to the file in one write. A crash at any byte therefore leaves a whole
/// prefix of records and at most one torn record, which the reader drops: a record whose
/// length reaches past the end, or whose checksum does not match, ends the journal.

inline constexpr std::uint32_t kJournalVersion = 1;
inline constexpr std::size_t kJournalHeaderBytes = 12;
/// The largest payload a record may have (about 8 million points); a longer length is damage.
inline constexpr std::uint32_t kJournalMaxPayload = 64u << 20;

enum class JournalRecordKind : std::uint8_t {
    Stroke = 1,     ///< a finished pen or highlighter stroke
    Erase = 2,      ///< a finished eraser stroke
    Clean = 3,      ///< CleanScreen on the list
    Undo = 4,       ///< the list's last step was undone
    Redo = 5,       ///< the list's last undone step was done again
    SessionEnd = 6, ///< a normal exit: nothing is to be restored
};

/// One record of the journal. Stroke uses every field; Erase List, Width and Points; the
/// others only List (SessionEnd not even that: it is written with the desktop list).
struct JournalRecord {
    JournalRecordKind Kind = JournalRecordKind::Stroke;
    StrokeListId List = StrokeListId::Desktop;
    std::uint32_t Color = 0; ///< 0x00BBGGRR
    std::int32_t Width = 0;  ///< pixels
    bool Highlighter = false;
    std::vector<StrokePoint> Points;
    friend bool operator==(const JournalRecord&, const JournalRecord&) = default;
};

/// The record of a finished stroke of the store (pen or eraser) on `list`.
[[nodiscard]] JournalRecord JournalRecordOf(const StrokeRecord& stroke, StrokeListId list);

/// The file's first bytes.
[[nodiscard]] std::vector<std::uint8_t> EncodeJournalHeader();
/// The record's bytes as they go to the file (length, checksum, payload).
[[nodiscard]] std::vector<std::uint8_t> EncodeJournalRecord(const JournalRecord& record);
/// The size of EncodeJournalRecord(record), without encoding it.
[[nodiscard]] std::size_t JournalRecordBytes(const JournalRecord& record) noexcept;

enum class JournalEnd {
    Complete,     ///< every byte belonged to a whole record
    TornTail,     ///< the last record was cut short (a crash while writing it): dropped
    Damaged,      ///< a record's checksum or contents were wrong: it and all after it dropped
    NotAJournal,  ///< the magic is wrong: nothing read
    NewerVersion, ///< written by a newer Brivanta: nothing read
};

struct JournalContents {
    std::vector<JournalRecord> Records; ///< the whole records before the end, in order
    JournalEnd End = JournalEnd::Complete;
    /// Bytes of the header and of Records: where a writer that goes on with this file must
    /// cut it. 0 when nothing was read.
    std::size_t ValidBytes = 0;
    /// For the user or the log; empty when End is Complete.
    std::string Problem;
    /// True when the last record read is SessionEnd: the session ended normally.
    [[nodiscard]] bool Ended() const noexcept {
        return !Records.empty() && Records.back().Kind == JournalRecordKind::SessionEnd;
    }
};

/// Reads a journal's bytes. A file shorter than its header (a crash before the header was
/// written) reads as an empty journal with End TornTail, or Complete when it is empty.
[[nodiscard]] JournalContents ReadJournal(std::span<const std::uint8_t> bytes);
/// Reads the journal file at `path`; nullopt with `error` set when it cannot be read (a
/// missing file among them).
[[nodiscard]] std::optional<JournalContents> ReadJournalFile(const std::string& path,
                                                             std::string* error = nullptr);

/// The directory of the journal: "$XDG_STATE_HOME/brivanta" when XDG_STATE_HOME is an
/// absolute path, else "$HOME/.local/state/brivanta"; nullopt when neither is set to an
/// absolute path. `getenv` is the environment (std::getenv in the program).
[[nodiscard]] std::optional<std::string>
JournalDirectory(const std::function<const char*(const char*)>& getenv);
/// The journal file in that directory.
[[nodiscard]] std::optional<std::string>
JournalPath(const std::function<const char*(const char*)>& getenv);

/// Whether a journal of `journalBytes` should be rewritten as the ink it describes: once it
/// is more than kJournalCompactionFactor times what a fresh journal of the remaining ink takes
/// (`inkBytes`: the header and one Stroke or Erase record per stroke kept), and at least
/// kJournalCompactionFloor long, so that a small journal is never rewritten over and over
/// (after everything was undone the ink takes nothing).
inline constexpr std::uint64_t kJournalCompactionFactor = 4;
inline constexpr std::uint64_t kJournalCompactionFloor = 256 * 1024;
[[nodiscard]] constexpr bool JournalNeedsCompaction(std::uint64_t journalBytes,
                                                    std::uint64_t inkBytes) noexcept {
    return journalBytes >= kJournalCompactionFloor &&
           journalBytes / kJournalCompactionFactor > inkBytes;
}

/// Appends records to a journal file.
///
/// Threads: any one thread, or several: each Append is whole under the writer's own lock. It
/// blocks on the disk, so it belongs on a thread of its own (never the pen worker).
///
/// Durability: each record is written with one write() and then fdatasync()'d. Records come at
/// the pace of a hand (a few a second at most), so a sync each costs nothing anybody waits
/// for, and a power cut, not only a crash or a kill, loses at most the record being written.
class JournalWriter {
public:
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;
    ~JournalWriter();

    /// Starts a new journal at `path` (replacing what was there), making its directory (mode
    /// 0700) when missing. nullptr with `error` set on failure.
    [[nodiscard]] static std::unique_ptr<JournalWriter> Create(const std::string& path,
                                                               std::string* error = nullptr);

    /// Appends one record. False (with the reason in LastError) when it could not be written
    /// whole; the file is then cut back to the records before it, so that the next record
    /// does not follow a torn one.
    [[nodiscard]] bool Append(const JournalRecord& record);
    /// Appends several records with one write and one sync (a new journal's ink).
    [[nodiscard]] bool AppendAll(std::span<const JournalRecord> records);
    /// Bytes in the file: the header and every record appended.
    [[nodiscard]] std::uint64_t Bytes() const;
    [[nodiscard]] std::string LastError() const;

private:
    JournalWriter(int fd, std::uint64_t bytes) : fd_(fd), bytes_(bytes) {}
    bool WriteAll(std::span<const std::uint8_t> bytes);

    mutable std::mutex lock_;
    int fd_ = -1;
    std::uint64_t bytes_ = 0; // guarded by lock_
    std::string error_;       // guarded by lock_
};

} // namespace brivanta
