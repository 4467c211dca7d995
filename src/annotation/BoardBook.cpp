// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/BoardBook.h"

#include <algorithm>
#include <utility>

namespace brivanta {
namespace {
// The strokes move to the store: the book keeps none of the shown page's.
std::vector<StrokeRecord> TakeOut(std::vector<StrokeRecord>& strokes) {
    std::vector<StrokeRecord> out = std::move(strokes);
    // A moved-from vector has no guaranteed content, so the clear makes the page's list surely
    // empty.
    strokes.clear();
    return out;
}
} // namespace

std::vector<StrokeRecord> BoardBook::Show(BoardBackground background) {
    if (pages_.empty()) {
        pages_.emplace_back();
        current_ = 0;
    }
    // The white or the black board: every page of it, a plain page now.
    for (BoardPage& page : pages_) {
        page.Background = background;
        page.Picture.clear();
    }
    // Returns what Keep last stored for this page; if its strokes were already handed out and not
    // kept since, the list is empty.
    return TakeOut(pages_[current_].Strokes);
}

std::optional<std::vector<StrokeRecord>> BoardBook::NewPage(std::vector<StrokeRecord>& leaving) {
    // Checked before `leaving` is moved from, so a refusal costs the caller no strokes.
    if (pages_.empty() || pages_.size() >= kBoardMaxPages)
        return std::nullopt;
    BoardPage blank;
    blank.Background = pages_[current_].Background;
    if (blank.Background == BoardBackground::Desktop)
        blank.Picture = pages_[current_].Picture;
    pages_[current_].Strokes = std::move(leaving);
    // With pages 0, 1, 2 and page 1 shown, the blank becomes page 2 and the old page 2 becomes
    // page 3.
    pages_.insert(pages_.begin() + static_cast<std::ptrdiff_t>(current_) + 1, std::move(blank));
    ++current_;
    return std::vector<StrokeRecord>{};
}

bool BoardBook::CanTurn(int step) const noexcept {
    if (pages_.empty() || step == 0)
        return false;
    // Compares before subtracting, since the unsigned index would wrap below zero: from page 0,
    // step -1 tests 0 >= 1 and fails.
    return step < 0 ? current_ >= static_cast<std::size_t>(-step)
                    : current_ + static_cast<std::size_t>(step) < pages_.size();
}

void BoardBook::Keep(std::vector<StrokeRecord> strokes) {
    if (!pages_.empty())
        pages_[current_].Strokes = std::move(strokes);
}

std::optional<std::vector<StrokeRecord>> BoardBook::Turn(int step, std::vector<StrokeRecord>& leaving) {
    if (!CanTurn(step))
        return std::nullopt;
    // Must come before current_ changes, or the strokes would land on the page being turned to.
    pages_[current_].Strokes = std::move(leaving);
    current_ = step < 0 ? current_ - static_cast<std::size_t>(-step) : current_ + static_cast<std::size_t>(step);
    return TakeOut(pages_[current_].Strokes);
}

Board BoardBook::Snapshot(const std::vector<StrokeRecord>& shown, std::int32_t width, std::int32_t height) const {
    Board board;
    board.Width = width;
    board.Height = height;
    board.Pages = pages_;
    board.CurrentPage = static_cast<std::uint32_t>(current_);
    // The book's own entry for the shown page is normally empty, so the caller's strokes replace
    // it in the copy.
    if (!board.Pages.empty())
        board.Pages[current_].Strokes = shown;
    return board;
}

std::vector<StrokeRecord> BoardBook::Replace(Board board) {
    pages_ = std::move(board.Pages);
    // An index past the end falls back to the last page: 7 with three pages gives 2.
    current_ = pages_.empty() ? 0 : std::min<std::size_t>(board.CurrentPage, pages_.size() - 1);
    return pages_.empty() ? std::vector<StrokeRecord>{} : TakeOut(pages_[current_].Strokes);
}

} // namespace brivanta
