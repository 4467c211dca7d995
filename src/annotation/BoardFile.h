// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The board file: the ink of the desktop or of the boards' pages, kept for another lesson.
// The layout is described in docs/board-file.md; this is its writer and its reader, plain
// logic without the toolkit, so that the reader can be fuzzed alone.
#include "annotation/StrokeStore.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brivanta {

/// The version this build writes, and the newest it reads.
inline constexpr std::uint32_t kBoardFileVersion = 1;
/// The header's size: magic, version, body length, checksum, packed length.
inline constexpr std::size_t kBoardHeaderBytes = 24;
/// The largest body a board may have once unpacked (about 60 million points); more is damage.
inline constexpr std::uint32_t kBoardMaxBody = 512u << 20;
/// The most pages a board may have.
inline constexpr std::uint32_t kBoardMaxPages = 10000;
/// The file name extension of boards, with its dot.
inline constexpr const char* kBoardExtension = ".brivanta";

/// What a page shows beneath its ink.
enum class BoardBackground : std::uint8_t {
    Desktop = 0, ///< the desktop (or its photograph, when the page has one)
    White = 1,
    Black = 2,
};

/// One page: its background and its strokes in the order they were drawn. Every stroke is a
/// finished one (Closed); its kind, colour, width, transparency and points are kept, a
/// redraw's coverage is not.
struct BoardPage {
    BoardBackground Background = BoardBackground::White;
    /// An encoded picture (PNG) of the desktop beneath a Desktop page; empty for none.
    /// The file keeps its bytes as they are.
    std::vector<std::uint8_t> Picture;
    std::vector<StrokeRecord> Strokes;
};

/// A board: its pages and which one was shown, and the screen size the ink was drawn on.
struct Board {
    std::int32_t Width = 0; ///< pixels; 0: not known
    std::int32_t Height = 0;
    std::uint32_t CurrentPage = 0; ///< below Pages.size()
    std::vector<BoardPage> Pages;  ///< at least one
};

/// Whether two strokes are the same as a board keeps them (kind, colour, width, transparency,
/// points; whether they are closed and their coverage do not count).
[[nodiscard]] bool SameBoardStroke(const StrokeRecord& a, const StrokeRecord& b) noexcept;
/// Whether two boards are the same as the file keeps them.
[[nodiscard]] bool SameBoard(const Board& a, const Board& b) noexcept;

/// Why a board could not be read.
enum class BoardProblem {
    None,
    NotABoard,    ///< the first bytes are not a board's
    NewerVersion, ///< written by a newer Brivanta
    Damaged,      ///< cut short, a wrong checksum, or contents that make no board
    TooLarge,     ///< larger than any board this program writes
    Unreadable,   ///< the file could not be opened or read
};

struct BoardReadResult {
    std::optional<Board> Contents; ///< set exactly when Problem is None
    BoardProblem Problem = BoardProblem::None;
    std::string Reason; ///< for the user; empty when Problem is None
};

/// The file's bytes; empty when the board breaks the format's limits (no pages, a current
/// page past the last, too many pages, a body above kBoardMaxBody) or memory ran out.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> EncodeBoard(const Board& board);
/// Reads a board from the file's bytes. Nothing is returned from a file that is not whole.
[[nodiscard]] BoardReadResult DecodeBoard(std::span<const std::uint8_t> bytes);

/// Reads the board file at `path`.
[[nodiscard]] BoardReadResult ReadBoardFile(const std::string& path);
/// Writes `board` to `path` through a new file beside it that then takes its name, so that
/// a failure or a crash leaves what was there before. False with the reason in `error`.
[[nodiscard]] bool WriteBoardFile(const std::string& path, const Board& board, std::string* error);

} // namespace brivanta
