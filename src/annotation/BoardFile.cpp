// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/BoardFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <random>

namespace brivanta {
namespace {

// Turns a board into the bytes of a board file and back, and carries those bytes to and from disk.
// Writing goes from the board's fields to a flat body of little-endian numbers, which zlib packs
// behind a 24-byte header; reading runs the same way backwards. The size, version and checksum
// tests come before anything is unpacked, and each count in the body is tested against the bytes
// left before memory is taken for it. The writer and the parser walk the fields in the same order,
// so a change to one needs the same change in the other and in the length sum. Failures come back
// as values: an empty optional, a problem with its reason, or false.
constexpr std::uint8_t kMagic[8] = {'B', 'R', 'V', 'B', 'O', 'A', 'R', 'D'};
// The largest file this program reads: the packed body never grows much beyond the body.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{kBoardMaxBody} + (kBoardMaxBody >> 6) + 4096;

// Lowest byte first, whatever the machine's own order: 10000, which is 0x2710, is stored as 10 27
// 00 00.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The caller must have checked that four bytes are there. Each byte is widened to unsigned before
// its shift, as a plain byte becomes a signed int, and one of 0x80 or more shifted by 24 would
// reach its sign bit.
std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

/// The checksum of a file: CRC-32 of the version, the body length, the packed length and the
/// packed bytes, so that every changed bit of the file is seen, also one that unpacking would
/// not notice.
std::uint32_t FileCrc(std::span<const std::uint8_t> file) {
    // Bytes 8 to 15 hold the version and the body length. Bytes 16 to 19 are left out because the
    // checksum itself stands there, so the sum is the same before and after it is filled in. The
    // file must have its full header, or the offsets and the subspan run past its end.
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, file.data() + 8, 8));
    crc = static_cast<std::uint32_t>(::crc32(crc, file.data() + 20, 4));
    const auto packed = file.subspan(kBoardHeaderBytes);
    return static_cast<std::uint32_t>(::crc32(crc, packed.data(), static_cast<uInt>(packed.size())));
}

// 17 bytes in all. The length sum adds it for each stroke, and the parser uses it as the least a
// stroke can take, so it must match the fields that EncodeBoard writes before the points.
constexpr std::size_t kStrokeFixed = 1 + 4 + 4 + 4 + 4; // kind, colour, width, transparency, count

/// The unpacked body's length; empty when it would pass kBoardMaxBody.
std::optional<std::size_t> BodyBytes(const Board& board) {
    // The 16 bytes are width, height, current page and page count. One page without a picture and
    // with one stroke of two points gives 16 + 9 + 17 + 16 = 58.
    std::uint64_t n = 16;
    for (const BoardPage& page : board.Pages) {
        n += 1 + 4 + page.Picture.size() + 4;
        for (const StrokeRecord& s : page.Strokes)
            n += kStrokeFixed + 8 * std::uint64_t{s.Points.size()};
        // Tested after each page in 64 bits, so the sum is known to fit before it is narrowed and
        // before the 32-bit lengths are written.
        if (n > kBoardMaxBody)
            return std::nullopt;
    }
    return static_cast<std::size_t>(n);
}

/// Reads the body's fields in order, refusing any count that the bytes left cannot hold.
class BodyReader {
public:
    // The reader borrows the bytes, which must outlive it. A read that does not fit returns
    // nothing and leaves the position where it was.
    explicit BodyReader(std::span<const std::uint8_t> body) : body_(body) {}
    std::optional<std::uint32_t> U32() {
        if (Left() < 4)
            return std::nullopt;
        const std::uint32_t v = GetU32(body_.data() + at_);
        at_ += 4;
        return v;
    }
    std::optional<std::uint8_t> U8() {
        if (Left() < 1)
            return std::nullopt;
        return body_[at_++];
    }
    std::size_t Left() const { return body_.size() - at_; }
    // Does no check of its own: the caller must have compared n with Left() first, as a longer
    // subspan is undefined behaviour.
    std::span<const std::uint8_t> Take(std::size_t n) {
        const auto part = body_.subspan(at_, n);
        at_ += n;
        return part;
    }

private:
    std::span<const std::uint8_t> body_;
    std::size_t at_ = 0;
};

std::optional<Board> ParseBody(std::span<const std::uint8_t> body, std::string& why) {
    BodyReader in(body);
    Board board;
    // The declarators are evaluated from left to right, which is the order in the file. All four
    // have the same size and a failed read does not move on, so when the last one is there the
    // three before it are too; that is why testing pages alone is enough.
    const auto width = in.U32(), height = in.U32(), current = in.U32(), pages = in.U32();
    if (!pages) {
        why = "its page table is cut short";
        return std::nullopt;
    }
    board.Width = static_cast<std::int32_t>(*width);
    board.Height = static_cast<std::int32_t>(*height);
    board.CurrentPage = *current;
    // The current page counts from zero: with 3 pages, 0 to 2 are valid and 3 is refused. This
    // also keeps CurrentPage usable as an index into Pages.
    if (*pages == 0 || *pages > kBoardMaxPages || *current >= *pages) {
        why = "its page count (" + std::to_string(*pages) + ") or current page (" +
              std::to_string(*current) + ") is not valid";
        return std::nullopt;
    }
    // Each page takes at least 9 bytes: a count that the body cannot hold allocates nothing.
    if (*pages > in.Left() / 9) {
        why = "it lists more pages than it holds";
        return std::nullopt;
    }
    board.Pages.resize(*pages);
    for (std::uint32_t p = 0; p < *pages; ++p) {
        BoardPage& page = board.Pages[p];
        // Pages are counted from one in the message the user reads, from zero in the file.
        const std::string where = "page " + std::to_string(p + 1);
        const auto background = in.U8();
        const auto pictureBytes = in.U32();
        // A missing background byte means that nothing is left, so the length after it is missing
        // too; the first test therefore covers both reads and must come before the others. The
        // last test is what Take needs.
        if (!pictureBytes || *background > static_cast<std::uint8_t>(BoardBackground::Black) ||
            *pictureBytes > in.Left()) {
            why = where + " has no valid background";
            return std::nullopt;
        }
        page.Background = static_cast<BoardBackground>(*background);
        const auto picture = in.Take(*pictureBytes);
        page.Picture.assign(picture.begin(), picture.end());
        const auto strokes = in.U32();
        // Dividing what is left, rather than multiplying the count, cannot overflow. With 33 bytes
        // left one stroke is accepted and two are refused, before resize takes any memory.
        if (!strokes || *strokes > in.Left() / kStrokeFixed) {
            why = where + " lists more strokes than it holds";
            return std::nullopt;
        }
        page.Strokes.resize(*strokes);
        for (StrokeRecord& s : page.Strokes) {
            const auto kind = in.U8();
            const auto color = in.U32(), lineWidth = in.U32(), transparency = in.U32(), count = in.U32();
            // Having the count implies having the fields before it, so the kind can be read here.
            // Numbers other than those of a pen or an eraser stop here, before the cast to the
            // enum.
            if (!count || (*kind != static_cast<std::uint8_t>(StrokeKind::Pen) &&
                           *kind != static_cast<std::uint8_t>(StrokeKind::Eraser))) {
                why = where + " has a stroke of no known kind";
                return std::nullopt;
            }
            // A point takes 8 bytes, two numbers of 4. Once this holds, the reads in the point
            // loop below cannot come back empty, which is why they are dereferenced without a
            // test.
            if (*count > in.Left() / 8) {
                why = where + " has a stroke with more points than it holds";
                return std::nullopt;
            }
            s.Kind = static_cast<StrokeKind>(*kind);
            s.Color = *color;
            s.Width = static_cast<std::int32_t>(*lineWidth);
            s.Transparency = static_cast<std::int32_t>(*transparency);
            // The file has no field for this: a saved stroke counts as finished, so it is set for
            // each one.
            s.Closed = true;
            s.Points.resize(*count);
            for (StrokePoint& point : s.Points) {
                point.x = static_cast<std::int32_t>(*in.U32());
                point.y = static_cast<std::int32_t>(*in.U32());
            }
        }
    }
    // The pages must use up the body exactly; a remainder means that the counts and the contents
    // do not agree.
    if (in.Left() != 0) {
        why = "it has " + std::to_string(in.Left()) + " bytes after its last page";
        return std::nullopt;
    }
    return board;
}

BoardReadResult Refuse(BoardProblem problem, std::string reason) {
    BoardReadResult r;
    r.Problem = problem;
    r.Reason = std::move(reason);
    return r;
}

/// Unpacks a zlib stream that must give exactly `expected` bytes; the output grows with what
/// the stream really holds, never to a length only the header claims.
std::optional<std::vector<std::uint8_t>> Inflate(std::span<const std::uint8_t> packed, std::size_t expected) {
    // The zeroed struct gives inflateInit null allocator hooks, which make zlib use its own, and
    // no input yet.
    z_stream z{};
    if (::inflateInit(&z) != Z_OK)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    z.next_in = const_cast<Bytef*>(packed.data()); // zlib's API is not const, it does not write
    z.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        const std::size_t had = out.size();
        // The output doubles from 64 KiB on, capped one byte above the expected length. For 100000
        // expected bytes the steps are 65536 and then 34465, together 100001. The spare byte lets
        // a stream that is too long show itself, and lets one of the right length reach its end
        // mark without running out of room.
        const std::size_t grow = std::min<std::size_t>(std::max<std::size_t>(had, 1 << 16), expected + 1 - had);
        if (grow == 0)
            break;
        out.resize(had + grow);
        z.next_out = out.data() + had;
        z.avail_out = static_cast<uInt>(grow);
        rc = ::inflate(&z, Z_NO_FLUSH);
        // Cuts off the part that inflate did not fill, so that the size is the true count for the
        // next step and for the final comparison.
        out.resize(had + grow - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break; // the stream is cut short
    }
    // Three things must hold: the stream reached its own end mark, no packed bytes follow it, and
    // the length is the one the header gave.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && out.size() == expected;
    ::inflateEnd(&z);
    if (!whole)
        return std::nullopt;
    return out;
}

std::string ErrnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// A write may take just part of the bytes, so it goes on from where the last one stopped, and
// repeats one that a signal interrupted. On false, errno holds the reason; a write of zero bytes
// sets none, so one is put there for the caller's message.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// A stroke still compares equal after being written and read back, since the fields left out are
// the ones the file does not keep.
bool SameBoardStroke(const StrokeRecord& a, const StrokeRecord& b) noexcept {
    return a.Kind == b.Kind && a.Color == b.Color && a.Width == b.Width &&
           a.Transparency == b.Transparency && a.Points == b.Points;
}

bool SameBoard(const Board& a, const Board& b) noexcept {
    // The page shown counts as well: turning to another page makes the board differ even when no
    // ink changed. The equal page counts tested here allow one index to serve both boards below.
    if (a.Width != b.Width || a.Height != b.Height || a.CurrentPage != b.CurrentPage ||
        a.Pages.size() != b.Pages.size())
        return false;
    for (std::size_t p = 0; p < a.Pages.size(); ++p) {
        const BoardPage& x = a.Pages[p];
        const BoardPage& y = b.Pages[p];
        if (x.Background != y.Background || x.Picture != y.Picture || x.Strokes.size() != y.Strokes.size())
            return false;
        for (std::size_t i = 0; i < x.Strokes.size(); ++i)
            if (!SameBoardStroke(x.Strokes[i], y.Strokes[i]))
                return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> EncodeBoard(const Board& board) {
    // The same limits as in ParseBody, so that no file is written which the reader would refuse
    // for its page count or current page.
    if (board.Pages.empty() || board.Pages.size() > kBoardMaxPages || board.CurrentPage >= board.Pages.size())
        return std::nullopt;
    const std::optional<std::size_t> bodyBytes = BodyBytes(board);
    if (!bodyBytes)
        return std::nullopt;
    try {
        std::vector<std::uint8_t> body;
        body.reserve(*bodyBytes);
        // Negative numbers go through unsigned and back unchanged: -1 is stored as FF FF FF FF and
        // read as -1 again.
        PutU32(body, static_cast<std::uint32_t>(board.Width));
        PutU32(body, static_cast<std::uint32_t>(board.Height));
        PutU32(body, board.CurrentPage);
        PutU32(body, static_cast<std::uint32_t>(board.Pages.size()));
        for (const BoardPage& page : board.Pages) {
            body.push_back(static_cast<std::uint8_t>(page.Background));
            PutU32(body, static_cast<std::uint32_t>(page.Picture.size()));
            body.insert(body.end(), page.Picture.begin(), page.Picture.end());
            PutU32(body, static_cast<std::uint32_t>(page.Strokes.size()));
            for (const StrokeRecord& s : page.Strokes) {
                body.push_back(static_cast<std::uint8_t>(s.Kind));
                PutU32(body, s.Color);
                PutU32(body, static_cast<std::uint32_t>(s.Width));
                PutU32(body, static_cast<std::uint32_t>(s.Transparency));
                PutU32(body, static_cast<std::uint32_t>(s.Points.size()));
                for (const StrokePoint& point : s.Points) {
                    PutU32(body, static_cast<std::uint32_t>(point.x));
                    PutU32(body, static_cast<std::uint32_t>(point.y));
                }
            }
        }
        uLongf packedBytes = ::compressBound(static_cast<uLong>(body.size()));
        // The header's room is left at the front, so that the packed bytes land in their final
        // place. compressBound gives the most they can take; the resize below cuts the rest, and
        // without it the file's size would not match its packed length.
        std::vector<std::uint8_t> out(kBoardHeaderBytes + packedBytes);
        if (::compress2(out.data() + kBoardHeaderBytes, &packedBytes, body.data(),
                        static_cast<uLong>(body.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
            return std::nullopt;
        out.resize(kBoardHeaderBytes + packedBytes);
        std::vector<std::uint8_t> header(std::begin(kMagic), std::end(kMagic));
        PutU32(header, kBoardFileVersion);
        PutU32(header, static_cast<std::uint32_t>(body.size()));
        PutU32(header, 0); // the checksum, below
        PutU32(header, static_cast<std::uint32_t>(packedBytes));
        std::copy(header.begin(), header.end(), out.begin());
        // The header must be in place by now, as the sum covers its version and both lengths. The
        // result then goes to bytes 16 to 19, lowest byte first.
        const std::uint32_t crc = FileCrc(out);
        for (int i = 0; i < 4; ++i)
            out[16 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

BoardReadResult DecodeBoard(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return Refuse(BoardProblem::NotABoard, "it is not a Brivanta board");
    if (bytes.size() < kBoardHeaderBytes)
        return Refuse(BoardProblem::Damaged, "the board is damaged: its header is cut short");
    // The version comes before the other fields and the checksum, so a file from a later version
    // is reported as such, not as damaged.
    const std::uint32_t version = GetU32(bytes.data() + 8);
    if (version > kBoardFileVersion)
        return Refuse(BoardProblem::NewerVersion,
                      "the board was saved by a newer version of Brivanta (board version " +
                          std::to_string(version) + "; this one reads up to version " +
                          std::to_string(kBoardFileVersion) + ")");
    if (version == 0)
        return Refuse(BoardProblem::Damaged, "the board is damaged: it has no valid version");
    const std::uint32_t bodyBytes = GetU32(bytes.data() + 12);
    const std::uint32_t crc = GetU32(bytes.data() + 16);
    const std::uint32_t packedBytes = GetU32(bytes.data() + 20);
    if (bodyBytes > kBoardMaxBody)
        return Refuse(BoardProblem::TooLarge, "the board is larger than Brivanta reads (" +
                                                  std::to_string(bodyBytes) + " bytes)");
    // The subtraction cannot wrap, because the header's size was tested above. An exact match also
    // shows that the packed size fits in the 32 bits that zlib takes.
    if (packedBytes != bytes.size() - kBoardHeaderBytes)
        return Refuse(BoardProblem::Damaged,
                      packedBytes > bytes.size() - kBoardHeaderBytes
                          ? "the board is damaged: it is cut short"
                          : "the board is damaged: it has bytes after its end");
    if (FileCrc(bytes) != crc)
        return Refuse(BoardProblem::Damaged, "the board is damaged: its checksum does not match");
    // Running out of memory here is reported as too large, not as damage, since the checksum has
    // already matched.
    try {
        const std::optional<std::vector<std::uint8_t>> body = Inflate(bytes.subspan(kBoardHeaderBytes), bodyBytes);
        if (!body)
            return Refuse(BoardProblem::Damaged, "the board is damaged: its contents cannot be unpacked");
        std::string why;
        std::optional<Board> board = ParseBody(*body, why);
        if (!board)
            return Refuse(BoardProblem::Damaged, "the board is damaged: " + why);
        BoardReadResult r;
        r.Contents = std::move(board);
        return r;
    } catch (const std::bad_alloc&) {
        return Refuse(BoardProblem::TooLarge, "there is not enough memory to read the board");
    }
}

BoardReadResult ReadBoardFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Refuse(BoardProblem::Unreadable, ErrnoText(path, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        return Refuse(BoardProblem::Unreadable, S_ISDIR(st.st_mode) ? path + " is a folder" : ErrnoText(path, err));
    }
    // Refuses by the size alone before any memory is taken; the limit works out at 545263616
    // bytes.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        return Refuse(BoardProblem::TooLarge, "the board is larger than Brivanta reads");
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(st.st_size));
        std::uint8_t buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int err = errno;
                ::close(fd);
                return Refuse(BoardProblem::Unreadable, ErrnoText(path, err));
            }
            if (n == 0)
                break;
            // The size is tested again while reading, as the file may have grown since fstat; that
            // size served just to reserve memory.
            if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
                ::close(fd);
                return Refuse(BoardProblem::TooLarge, "the board is larger than Brivanta reads");
            }
            bytes.insert(bytes.end(), buf, buf + n);
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return Refuse(BoardProblem::TooLarge, "there is not enough memory to read the board");
    }
    ::close(fd);
    return DecodeBoard(bytes);
}

bool WriteBoardFile(const std::string& path, const Board& board, std::string* error) {
    // Returns false so that each failure can be reported and returned in one statement; a null
    // error drops the reason.
    const auto fail = [error](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    const std::optional<std::vector<std::uint8_t>> bytes = EncodeBoard(board);
    if (!bytes)
        return fail("the board is too large to be saved");
    // A new file beside the old one, with the mode a new document gets (0666 less the umask).
    std::random_device random;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // The temporary file lies in the same folder because rename replaces a file in one step
        // only within one file system. O_EXCL refuses a name already in use, and just that case
        // tries another number.
        temp = path + ".saving-" + std::to_string(random());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(ErrnoText(path, errno));
    }
    if (fd < 0)
        return fail(ErrnoText(path, EEXIST));
    // The bytes must be on the disk before the rename, or a power cut could leave the board's name
    // on a file without its contents. errno is saved first, since close and unlink may change it.
    if (!WriteAll(fd, *bytes) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(ErrnoText(path, err));
    }
    // A failed close skips the rename, so the old board stays under its name.
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(ErrnoText(path, err));
    }
    // The new name must survive a power cut as well as the bytes.
    const std::size_t slash = path.find_last_of('/');
    // "lesson.brivanta" gives ".", "/lesson.brivanta" gives "/", and "/home/lesson.brivanta" gives
    // "/home".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // The board already has its new name here, so a folder that cannot be opened or synced does
    // not turn the save into a failure.
    if (const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        (void)::fsync(d);
        ::close(d);
    }
    return true;
}

} // namespace brivanta
