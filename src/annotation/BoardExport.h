// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The boards on paper: every page of a board into a PDF, one page into an SVG, the ink as
// vector paths (pens as the redraw paints them, highlighters ANDed with what lies beneath as
// the screen's mask does, erased squares in the page's background).
#include "annotation/BoardFile.h"

#include <QSize>

#include <string>

class QPainter;

namespace brivanta {

/// The page size of a board in pixels: the screen it was drawn on, or `fallback` when the
/// board does not know it.
[[nodiscard]] QSize BoardPageSize(const Board& board, QSize fallback);

/// Paints `page` (background, then its strokes in order) on `painter`, whose coordinates are
/// the screen's pixels, over `size`.
void PaintBoardPage(QPainter& painter, const BoardPage& page, QSize size);

/// Writes every page of `board` as one page of a PDF at `path`, each `size` pixels (one pixel
/// is one point). False with the reason in `error`; nothing is left at `path` then.
[[nodiscard]] bool ExportBoardPdf(const Board& board, QSize size, const std::string& path, std::string* error);

/// Writes `page` as an SVG picture of `size` pixels at `path`. False with the reason in
/// `error`; nothing is left at `path` then.
[[nodiscard]] bool ExportPageSvg(const BoardPage& page, QSize size, const std::string& path, std::string* error);

} // namespace brivanta
