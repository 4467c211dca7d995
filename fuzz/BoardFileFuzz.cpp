// SPDX-License-Identifier: GPL-3.0-or-later
// The board reader on arbitrary bytes: it never reads past what it was given, refuses with a
// reason or returns a board, and a board it returns is one the writer encodes and the reader
// reads back the same.
#include "FuzzSupport.h"

#include "annotation/BoardFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brivanta;
    const BoardReadResult r = DecodeBoard(std::span(data, size));
    FUZZ_CHECK(r.Contents.has_value() == (r.Problem == BoardProblem::None));
    FUZZ_CHECK(r.Reason.empty() == (r.Problem == BoardProblem::None));
    if (!r.Contents)
        return 0;
    const Board& board = *r.Contents;
    FUZZ_CHECK(!board.Pages.empty() && board.CurrentPage < board.Pages.size());
    const auto again = EncodeBoard(board);
    FUZZ_CHECK(again.has_value());
    const BoardReadResult back = DecodeBoard(*again);
    FUZZ_CHECK(back.Contents && SameBoard(*back.Contents, board));
    return 0;
}
