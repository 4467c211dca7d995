// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/StrokeJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace brivanta {
namespace {

// Keeps ink as a binary journal: a magic number and a version, then one frame per record holding
// its length, a checksum and the payload. Writing turns a JournalRecord into a frame in memory,
// and JournalWriter appends it under a lock and syncs it to disk. Reading walks the frames from
// the front and stops at the first one that is cut short or does not check out, so everything
// before that point is still returned. The encoder, the decoder and the size calculation each
// spell out the same byte layout and have to change together.
constexpr std::uint8_t kMagic[8] = {'B', 'R', 'V', 'J', 'R', 'N', 'L', '\n'};
constexpr std::size_t kFrameBytes = 8;        // length and checksum
// Offsets within a stroke's payload: kind 0, list 1, colour 2, width 6, flags 10, count 11, points
// from 15. An eraser record has its width at 2, its count at 6 and its points from 10.
// DecodePayload uses these offsets as plain numbers.
constexpr std::size_t kStrokeFixed = 2 + 13;  // kind, list; colour, width, flags, count
constexpr std::size_t kEraseFixed = 2 + 8;    // kind, list; width, count

// Lowest byte first whatever the machine's own order, so 0x01020304 is stored as 04 03 02 01.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The caller must have checked that four bytes are there. Each byte is widened to unsigned before
// its shift, because a top byte of 0x80 or more would not fit a signed int once shifted by 24.
std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Passing an earlier result as `crc` continues it, so two separate pieces give the same checksum
// as if they lay side by side. The length field and the payload are joined this way, skipping the
// checksum field between them.
std::uint32_t Crc(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
    // zlib takes a uInt length; payloads are far below its limit (kJournalMaxPayload).
    return static_cast<std::uint32_t>(::crc32(crc, p, static_cast<uInt>(n)));
}

// Must match what EncodeJournalRecord pushes, byte for byte, since the length field is written
// from this before the payload exists. A stroke of 3 points takes 15 + 8 * 3 = 39 bytes, an undo
// just its kind and list.
std::size_t PayloadBytes(const JournalRecord& r) noexcept {
    switch (r.Kind) {
    case JournalRecordKind::Stroke:
        return kStrokeFixed + 8 * r.Points.size();
    case JournalRecordKind::Erase:
        return kEraseFixed + 8 * r.Points.size();
    default:
        return 2;
    }
}

/// Decodes one payload; nullopt when its contents do not make a record.
std::optional<JournalRecord> DecodePayload(const std::uint8_t* p, std::size_t n) {
    if (n < 2 || p[1] > 1)
        return std::nullopt;
    JournalRecord r;
    r.Kind = static_cast<JournalRecordKind>(p[0]);
    r.List = p[1] == 1 ? StrokeListId::Canvas : StrokeListId::Desktop;
    std::size_t at = 2;
    switch (r.Kind) {
    case JournalRecordKind::Stroke:
        // The size is tested first because p[10] is read right after it. A flag bit other than the
        // highlighter's makes the record invalid instead of being dropped silently.
        if (n < kStrokeFixed || (p[10] & ~1u) != 0)
            return std::nullopt;
        r.Color = GetU32(p + 2);
        r.Width = static_cast<std::int32_t>(GetU32(p + 6));
        r.Highlighter = (p[10] & 1u) != 0;
        at = 11;
        break;
    case JournalRecordKind::Erase:
        if (n < kEraseFixed)
            return std::nullopt;
        r.Width = static_cast<std::int32_t>(GetU32(p + 2));
        at = 6;
        break;
    case JournalRecordKind::Clean:
    case JournalRecordKind::Undo:
    case JournalRecordKind::Redo:
        // These kinds carry nothing beyond kind and list, so even one extra byte refuses the
        // record.
        return n == 2 ? std::optional(r) : std::nullopt;
    case JournalRecordKind::SessionEnd:
        return n == 2 && r.List == StrokeListId::Desktop ? std::optional(r) : std::nullopt;
    default:
        return std::nullopt;
    }
    const std::uint32_t count = GetU32(p + at);
    at += 4;
    // The count must account for exactly the bytes that remain: with n = 39 and at = 15, 24 bytes
    // are left and only a count of 3 passes. Dividing the bytes instead of multiplying the count
    // cannot overflow, and it bounds the resize below by data that is really present.
    if ((n - at) / 8 != count || (n - at) % 8 != 0)
        return std::nullopt;
    r.Points.resize(count);
    for (std::uint32_t i = 0; i < count; ++i, at += 8)
        r.Points[i] = {static_cast<std::int32_t>(GetU32(p + at)),
                       static_cast<std::int32_t>(GetU32(p + at + 4))};
    return r;
}

std::string ErrnoText(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

/// mkdir -p with mode 0700 for what it makes.
bool MakeDirectories(const std::string& dir, std::string* error) {
    // Starting the search at 1 skips the root slash, so "/home/u/x" makes "/home", "/home/u" and
    // then "/home/u/x". On the last round `slash` is npos and substr yields the whole path. A part
    // that already exists counts as made.
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = ErrnoText(part, errno);
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

} // namespace

// Every kind other than the eraser becomes a stroke. An eraser's colour and highlighter flag stay
// at their defaults, as its payload has no room for them, and any nonzero transparency is reduced
// to the single highlighter flag.
JournalRecord JournalRecordOf(const StrokeRecord& stroke, StrokeListId list) {
    JournalRecord r;
    r.Kind = stroke.Kind == StrokeKind::Eraser ? JournalRecordKind::Erase : JournalRecordKind::Stroke;
    r.List = list;
    r.Width = stroke.Width;
    if (r.Kind == JournalRecordKind::Stroke) {
        r.Color = stroke.Color;
        r.Highlighter = stroke.Transparency != 0;
    }
    r.Points = stroke.Points;
    return r;
}

std::vector<std::uint8_t> EncodeJournalHeader() {
    std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
    PutU32(out, kJournalVersion);
    return out;
}

std::size_t JournalRecordBytes(const JournalRecord& record) noexcept {
    return kFrameBytes + PayloadBytes(record);
}

// The frame is built in one buffer: length, a zero placeholder for the checksum, then the payload.
// The checksum can only be patched in at bytes 4 to 7 once the payload is complete.
std::vector<std::uint8_t> EncodeJournalRecord(const JournalRecord& r) {
    std::vector<std::uint8_t> out;
    out.reserve(JournalRecordBytes(r));
    PutU32(out, static_cast<std::uint32_t>(PayloadBytes(r)));
    PutU32(out, 0); // the checksum, filled in below
    out.push_back(static_cast<std::uint8_t>(r.Kind));
    // A session end belongs to neither list, and DecodePayload refuses one marked as canvas, so
    // its list byte is 0 whatever the record says.
    out.push_back(r.List == StrokeListId::Canvas && r.Kind != JournalRecordKind::SessionEnd ? 1 : 0);
    if (r.Kind == JournalRecordKind::Stroke) {
        PutU32(out, r.Color);
        PutU32(out, static_cast<std::uint32_t>(r.Width));
        out.push_back(r.Highlighter ? 1 : 0);
    } else if (r.Kind == JournalRecordKind::Erase) {
        PutU32(out, static_cast<std::uint32_t>(r.Width));
    }
    if (r.Kind == JournalRecordKind::Stroke || r.Kind == JournalRecordKind::Erase) {
        PutU32(out, static_cast<std::uint32_t>(r.Points.size()));
        for (const StrokePoint& p : r.Points) {
            PutU32(out, static_cast<std::uint32_t>(p.x));
            PutU32(out, static_cast<std::uint32_t>(p.y));
        }
    }
    std::uint32_t crc = Crc(out.data(), 4);
    crc = Crc(out.data() + kFrameBytes, out.size() - kFrameBytes, crc);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return out;
}

JournalContents ReadJournal(std::span<const std::uint8_t> bytes) {
    JournalContents c;
    // Only as many magic bytes as the file has are compared, so a file cut off after "BRV" is
    // reported as a torn journal and not as a foreign file. An empty file counts as complete, with
    // no records.
    const std::size_t magicSeen = std::min(bytes.size(), sizeof kMagic);
    if (magicSeen > 0 && std::memcmp(bytes.data(), kMagic, magicSeen) != 0) {
        c.End = JournalEnd::NotAJournal;
        c.Problem = "not an ink journal";
        return c;
    }
    if (bytes.size() < kJournalHeaderBytes) {
        c.End = bytes.empty() ? JournalEnd::Complete : JournalEnd::TornTail;
        if (!bytes.empty())
            c.Problem = "the journal's header is cut short";
        return c;
    }
    const std::uint32_t version = GetU32(bytes.data() + 8);
    // Decided before any frame is looked at, since a newer version may lay out its records
    // differently.
    if (version > kJournalVersion) {
        c.End = JournalEnd::NewerVersion;
        c.Problem = "the ink journal was written by a newer version of Brivanta (journal version " +
                    std::to_string(version) + ", this one reads up to " +
                    std::to_string(kJournalVersion) + ")";
        return c;
    }
    if (version == 0) {
        c.End = JournalEnd::NotAJournal;
        c.Problem = "the ink journal has no valid version";
        return c;
    }
    std::size_t at = kJournalHeaderBytes;
    // From here on ValidBytes marks the end of the last good record, moving only after a record
    // has been accepted. With a 12-byte header, one 10-byte undo and 3 stray bytes, it ends at 22
    // and the tail is reported as torn.
    c.ValidBytes = at;
    while (at < bytes.size()) {
        const std::size_t left = bytes.size() - at;
        if (left < kFrameBytes) {
            c.End = JournalEnd::TornTail;
            break;
        }
        const std::uint32_t length = GetU32(bytes.data() + at);
        // Checked before the length is compared with the bytes left, so that an impossible length
        // is reported as damage and not as a record cut short. Two bytes, kind and list, are the
        // least a payload can have.
        if (length > kJournalMaxPayload || length < 2) {
            c.End = JournalEnd::Damaged;
            break;
        }
        if (left - kFrameBytes < length) {
            c.End = JournalEnd::TornTail;
            break;
        }
        const std::uint8_t* payload = bytes.data() + at + kFrameBytes;
        const std::uint32_t crc = Crc(payload, length, Crc(bytes.data() + at, 4));
        std::optional<JournalRecord> record;
        if (crc == GetU32(bytes.data() + at + 4)) {
            try {
                record = DecodePayload(payload, length);
            } catch (const std::bad_alloc&) {
                c.End = JournalEnd::Damaged;
                c.Problem = "out of memory reading the ink journal";
                return c;
            }
        }
        // Reached by a wrong checksum as well as by a payload that matches its checksum but makes
        // no record. Reading stops here, as the length that would lead to the next frame cannot be
        // relied on.
        if (!record) {
            c.End = JournalEnd::Damaged;
            break;
        }
        c.Records.push_back(std::move(*record));
        at += kFrameBytes + length;
        c.ValidBytes = at;
    }
    if (c.End == JournalEnd::TornTail)
        c.Problem = "the journal's last record is cut short";
    else if (c.End == JournalEnd::Damaged)
        c.Problem = "the journal is damaged at byte " + std::to_string(c.ValidBytes);
    return c;
}

// Empty only when the file could not be opened or read. Trouble with the contents is reported
// through End and Problem of the result, next to the records read before it.
std::optional<JournalContents> ReadJournalFile(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = ErrnoText(path, errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = ErrnoText(path, errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    return ReadJournal(bytes);
}

// A variable that is unset, empty or relative is passed over, so a relative XDG_STATE_HOME falls
// back to HOME. Trailing slashes are dropped and "/" becomes an empty string, which keeps the
// joined path from starting with two slashes.
std::optional<std::string> JournalDirectory(const std::function<const char*(const char*)>& getenv) {
    const auto absolute = [&](const char* name) -> std::optional<std::string> {
        const char* v = getenv(name);
        if (v == nullptr || *v != '/')
            return std::nullopt;
        std::string s(v);
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s == "/" ? std::string() : s;
    };
    if (const auto state = absolute("XDG_STATE_HOME"))
        return *state + "/brivanta";
    if (const auto home = absolute("HOME"))
        return *home + "/.local/state/brivanta";
    return std::nullopt;
}

std::optional<std::string> JournalPath(const std::function<const char*(const char*)>& getenv) {
    const auto dir = JournalDirectory(getenv);
    if (!dir)
        return std::nullopt;
    return *dir + "/ink.journal";
}

JournalWriter::~JournalWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Starts an empty journal: O_TRUNC discards what the path held, so an earlier journal has to be
// read before this call. A symbolic link as the last part of the path is refused.
std::unique_ptr<JournalWriter> JournalWriter::Create(const std::string& path, std::string* error) {
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash), error))
        return nullptr;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = ErrnoText(path, errno);
        return nullptr;
    }
    // The writer owns the descriptor from here, so the early return below closes it through the
    // destructor.
    std::unique_ptr<JournalWriter> w(new JournalWriter(fd, 0));
    if (!w->WriteAll(EncodeJournalHeader()) || ::fdatasync(fd) != 0) {
        if (error)
            *error = w->error_.empty() ? ErrnoText(path, errno) : w->error_;
        return nullptr;
    }
    w->bytes_ = kJournalHeaderBytes;
    // The new file's name must survive a power cut as well as its bytes.
    if (slash != std::string::npos) {
        const int dir = ::open(slash == 0 ? "/" : path.substr(0, slash).c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
    }
    return w;
}

// Goes on after short writes and interrupted calls. On failure part of the bytes may already be in
// the file, and removing them is left to the caller, which also holds the lock once the writer is
// shared.
bool JournalWriter::WriteAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = ErrnoText("writing the ink journal", n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Encoding happens before the lock is taken, so a long stroke does not hold up other threads.
// False does not prove that the record is absent: after a failed sync it is in the file and
// counted, and appending it again would store it twice.
bool JournalWriter::Append(const JournalRecord& record) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = EncodeJournalRecord(record);
    } catch (const std::bad_alloc&) {
        std::lock_guard lock(lock_);
        error_ = "out of memory writing the ink journal";
        return false;
    }
    std::lock_guard lock(lock_);
    if (!WriteAll(bytes)) {
        // A part of the record may be in the file: cut it off, so that what follows is read.
        if (::ftruncate(fd_, static_cast<off_t>(bytes_)) == 0)
            (void)::lseek(fd_, static_cast<off_t>(bytes_), SEEK_SET);
        return false;
    }
    if (::fdatasync(fd_) != 0) {
        error_ = ErrnoText("syncing the ink journal", errno);
        bytes_ += bytes.size(); // written, if perhaps not yet on the disk
        return false;
    }
    bytes_ += bytes.size();
    return true;
}

// Encodes all records into one buffer and syncs once, instead of once per record. A failed write
// is cut back to the length before the first of them.
bool JournalWriter::AppendAll(std::span<const JournalRecord> records) {
    std::vector<std::uint8_t> bytes;
    try {
        for (const JournalRecord& r : records) {
            const std::vector<std::uint8_t> one = EncodeJournalRecord(r);
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
    } catch (const std::bad_alloc&) {
        std::lock_guard lock(lock_);
        error_ = "out of memory writing the ink journal";
        return false;
    }
    std::lock_guard lock(lock_);
    if (!WriteAll(bytes)) {
        if (::ftruncate(fd_, static_cast<off_t>(bytes_)) == 0)
            (void)::lseek(fd_, static_cast<off_t>(bytes_), SEEK_SET);
        return false;
    }
    // Counted before the sync, because the records are in the file even if syncing fails, and a
    // later cut must not remove them.
    bytes_ += bytes.size();
    if (::fdatasync(fd_) != 0) {
        error_ = ErrnoText("syncing the ink journal", errno);
        return false;
    }
    return true;
}

// The length includes the header, so a fresh journal does not report 0.
std::uint64_t JournalWriter::Bytes() const {
    std::lock_guard lock(lock_);
    return bytes_;
}

// Returns a copy made under the lock. A later success does not clear the text, so it tells of the
// last failure and not of the last call.
std::string JournalWriter::LastError() const {
    std::lock_guard lock(lock_);
    return error_;
}

} // namespace brivanta
