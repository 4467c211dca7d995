// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/BoardFile.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace brivanta {

/// The pages of the white or black board. The strokes of the page on the screen live in the
/// stroke store's canvas list while it is shown; the book keeps the others. Every call that
/// leaves the shown page takes that page's strokes (what the store held for it), and every
/// call that shows another one gives back the strokes the store is to hold now.
///
/// User-interface thread only.
class BoardBook {
public:
    /// No pages yet: the first ShowBoard makes one.
    [[nodiscard]] bool Empty() const noexcept { return pages_.empty(); }
    [[nodiscard]] std::size_t PageCount() const noexcept { return pages_.size(); }
    /// The page shown (0 is the first); 0 for an empty book.
    [[nodiscard]] std::size_t Current() const noexcept { return current_; }
    /// The shown page's background; White for an empty book.
    [[nodiscard]] BoardBackground CurrentBackground() const noexcept {
        return pages_.empty() ? BoardBackground::White : pages_[current_].Background;
    }

    /// Shows the board on `background`: its first page when the book is empty, else every
    /// page gets that background (the ink stays). The strokes of the shown page.
    std::vector<StrokeRecord> Show(BoardBackground background);

    /// A blank page after the shown one, on the same background, shown now; `leaving` are the
    /// strokes of the page left. Empty (nothing changed) for an empty book or at kBoardMaxPages.
    std::optional<std::vector<StrokeRecord>> NewPage(std::vector<StrokeRecord>& leaving);
    /// The next (+1) or previous (-1) page, shown now; empty (nothing changed, `leaving` left
    /// as it was) when there is none.
    std::optional<std::vector<StrokeRecord>> Turn(int step, std::vector<StrokeRecord>& leaving);

    /// Whether Turn(step) would show another page.
    [[nodiscard]] bool CanTurn(int step) const noexcept;
    /// Keeps `strokes` as the shown page's, which is no longer on the screen.
    void Keep(std::vector<StrokeRecord> strokes);

    /// The whole board, the shown page holding `shown` (copies), for saving or export.
    [[nodiscard]] Board Snapshot(const std::vector<StrokeRecord>& shown, std::int32_t width,
                                 std::int32_t height) const;
    /// Replaces the book with `board`'s pages; the strokes of its current page, now shown.
    std::vector<StrokeRecord> Replace(Board board);

private:
    std::vector<BoardPage> pages_;
    std::size_t current_ = 0;
};

} // namespace brivanta
