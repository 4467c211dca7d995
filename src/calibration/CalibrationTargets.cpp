// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/CalibrationTargets.h"

#include <algorithm>

namespace brivanta {
namespace {

// Turns the state of a calibration run into rectangles and lines, and reads target positions back
// from those same shapes. DrawGridTargets and DrawCentreTargets append the done-style targets
// first and the current one last. TargetCentresOf relies on that order: it sets up a state for one
// target at a time, draws it, and takes the centre of the last rectangle. No data is kept between
// calls, and a change to the drawing arithmetic moves the reported centres with it.
struct Style {
    ColourRef Pen;
    ColourRef Brush;
};

constexpr Style kDone{target_style::DonePen, target_style::DoneBrush};
constexpr Style kCurrent{target_style::CurrentPen, target_style::CurrentBrush};

void AddRect(std::vector<TargetShape>& out, const Style& style, PixelRect rect) {
    TargetShape s;
    s.Kind = TargetShapeKind::Rectangle;
    s.Rect = rect;
    s.Pen = style.Pen;
    s.Brush = style.Brush;
    out.push_back(s);
}

void AddLine(std::vector<TargetShape>& out, const Style& style, PixelPoint from, PixelPoint to) {
    TargetShape s;
    s.Kind = TargetShapeKind::Line;
    s.From = from;
    s.To = to;
    s.Pen = style.Pen;
    s.Brush = style.Brush;
    out.push_back(s);
}

// One grid target at grid column g, row r. `lowerCross` moves the horizontal line one pixel
// down (the current target of the middle row).
void AddGridTarget(std::vector<TargetShape>& out, const TargetScreen& screen, const Style& style,
                   std::int32_t g, std::int32_t r, bool lowerCross) {
    const std::int32_t S = screen.Geometry.Size;
    const std::int32_t sx = screen.Geometry.ShiftX;
    const std::int32_t sy = screen.Geometry.ShiftY;
    const std::int32_t hs = S / 2;
    // The gaps between neighbouring squares, once both margins and three squares are taken off.
    // Width 1920, ShiftX 100 and Size 50 give gx = (1920 - 200 - 150) / 2 = 785, so the columns
    // start at 100, 935 and 1770. An odd pixel lost in the halving widens the right or bottom
    // margin.
    const std::int32_t gx = (screen.Width - 2 * sx - 3 * S) / 2;
    const std::int32_t gy = (screen.Height - 3 * S - 2 * sy) / 2;
    const std::int32_t L = sx + g * (S + gx);
    const std::int32_t T = sy + r * (S + gy);
    const std::int32_t crossY = T + hs + (lowerCross ? 1 : 0);
    AddRect(out, style, {L, T, L + S + 1, T + S + 1});
    AddLine(out, style, {L, crossY}, {L + S, crossY});
    AddLine(out, style, {L + hs + 1, T}, {L + hs + 1, T + S});
}

struct CellSpacing {
    std::int32_t S, sx, sy, hs, c, e;
};

CellSpacing SpacingOf(const TargetScreen& screen) {
    const std::int32_t S = screen.Geometry.Size;
    const std::int32_t sx = screen.Geometry.ShiftX;
    const std::int32_t sy = screen.Geometry.ShiftY;
    return {S,
            sx,
            sy,
            S / 2,
            (screen.Width - 2 * sx - 4 * S) / 4,
            (screen.Height - 2 * sy - 4 * S) / 4};
}

void AddDoneCellTarget(std::vector<TargetShape>& out, const CellSpacing& k, std::int32_t i,
                       std::int32_t j) {
    const std::int32_t g = 2 * i + 1;
    const std::int32_t f = 2 * j + 1;
    // With sx = 100, c = 380 and hs = 25 the left edges are 506 for i = 0 and 1367 for i = 1. The
    // term 2 * hs + 1 stands for the square passed over and equals its drawn width S + 1 only when
    // S is even.
    const std::int32_t L = k.sx + g * (k.c + k.hs) + i * (2 * k.hs + 1) + 1;
    const std::int32_t T = k.sy + f * (k.e + k.hs) + j * (2 * k.hs + 1) + 1;
    AddRect(out, kDone, {L, T, L + k.S + 1, T + k.S + 1});
    AddLine(out, kDone, {L + i, T + k.hs}, {L + k.S, T + k.hs});
    AddLine(out, kDone, {L + k.hs, T}, {L + k.hs, T + k.S - 1});
}

// The current cell-centre target sits a pixel or two off the done-style square of its cell,
// further off the further right and down the cell is.
void AddCurrentCellTarget(std::vector<TargetShape>& out, const CellSpacing& k, std::int32_t row,
                          std::int32_t col) {
    // nearX, farX + 2, nearY + 1 and farY + 2 equal the corner coordinates AddDoneCellTarget
    // computes. So the top left corners coincide in column 0, while in column 1 the current square
    // starts one pixel lower and, in the lower row, also one pixel further right.
    const std::int32_t nearX = k.sx + k.c + k.hs + 1;
    const std::int32_t farX = k.sx + 3 * (k.c + k.hs) + 2 * k.hs;
    const std::int32_t nearY = k.sy + k.e + k.hs;
    const std::int32_t farY = k.sy + 3 * (k.e + k.hs) + 2 * k.hs;
    std::int32_t L = 0;
    std::int32_t T = 0;
    if (row == 0 && col == 0) {
        L = nearX;
        T = nearY + 1;
    } else if (row == 0) {
        L = farX + 2;
        T = nearY + 2;
    } else if (col == 0) {
        L = nearX;
        T = farY + 2;
    } else {
        L = farX + 3;
        T = farY + 3;
    }
    // S pixels wide, one less than the done square. Where both start at the same corner, the last
    // column and row of the done square stay visible.
    AddRect(out, kCurrent, {L, T, L + k.S, T + k.S});
    AddLine(out, kCurrent, {L, T + k.hs}, {L + k.S, T + k.hs});
    AddLine(out, kCurrent, {L + k.hs, T}, {L + k.hs, T + k.S});
}

} // namespace

std::vector<TargetShape> DrawGridTargets(const ProcedureState& state, const TargetScreen& screen) {
    std::vector<TargetShape> out;
    out.reserve(27);
    // Every target before the current one in the snake order; in the second phase
    // (grid row 3) that is all nine.
    const std::int32_t lastRow = std::min(state.GridRow, 2);
    for (std::int32_t r = 0; r <= lastRow; ++r) {
        const bool currentRow = r == state.GridRow;
        // In the current row StepColumn counts the targets already taken. GridRow 1 with
        // StepColumn 1 gives three done targets in row 0, one in row 1 at column 2, and the
        // current one at column 1.
        const std::int32_t done = currentRow ? std::clamp(state.StepColumn, 0, 3) : 3;
        for (std::int32_t n = 0; n < done; ++n) {
            const std::int32_t g = (currentRow && r == 1) ? 2 - n : n;
            AddGridTarget(out, screen, kDone, g, r, false);
        }
    }
    if (state.GridRow >= 0 && state.GridRow < 3 && state.StepColumn >= 0 && state.StepColumn < 3)
        AddGridTarget(out, screen, kCurrent, CurrentGridColumn(state), state.GridRow,
                      state.GridRow == 1);
    return out;
}

std::vector<TargetShape> DrawCentreTargets(const ProcedureState& state,
                                           const TargetScreen& screen) {
    std::vector<TargetShape> out;
    if (!state.SecondPhase)
        return out;
    out.reserve(15);
    const CellSpacing k = SpacingOf(screen);
    // Rows before the current one get both targets, the current row only its left one; the
    // current target then comes over it when it is the left one.
    const std::int32_t lastRow = std::min(state.CellRow, 1);
    for (std::int32_t j = 0; j <= lastRow; ++j) {
        const std::int32_t done = j < state.CellRow ? 2 : 1;
        for (std::int32_t i = 0; i < done; ++i)
            AddDoneCellTarget(out, k, i, j);
    }
    if (state.CellRow >= 0 && state.CellRow < 2 && state.CellColumn >= 0 && state.CellColumn < 2)
        AddCurrentCellTarget(out, k, state.CellRow, state.CellColumn);
    return out;
}

namespace {

// The centre of the last rectangle among `shapes`: the current target's square.
PlanePoint CurrentSquareCentre(const std::vector<TargetShape>& shapes) {
    // Searching from the back meets the current square first, as its two lines follow it. The - 1
    // undoes the exclusive edge: left 100 and right 151 give 125, while 506 and 556 give 530.5.
    // Without a rectangle the result is (0, 0).
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
        if (it->Kind == TargetShapeKind::Rectangle)
            return {(it->Rect.left + it->Rect.right - 1) / 2.0,
                    (it->Rect.top + it->Rect.bottom - 1) / 2.0};
    return {};
}

} // namespace

TargetCentres TargetCentresOf(const TargetScreen& screen) {
    TargetCentres out;
    for (std::int32_t r = 0; r < 3; ++r)
        for (std::int32_t g = 0; g < 3; ++g) {
            ProcedureState state;
            state.GridRow = r;
            // Inverts CurrentGridColumn: the middle row reaches column 0 at step 2, so the square
            // drawn last is the one for column g.
            state.StepColumn = r == 1 ? 2 - g : g;
            out.Grid[static_cast<std::size_t>(3 * r + g)] =
                CurrentSquareCentre(DrawGridTargets(state, screen));
        }
    for (std::int32_t j = 0; j < 2; ++j)
        for (std::int32_t i = 0; i < 2; ++i) {
            ProcedureState state;
            state.GridRow = 3;
            state.SecondPhase = true;
            state.CellRow = j;
            state.CellColumn = i;
            out.Cells[static_cast<std::size_t>(2 * j + i)] =
                CurrentSquareCentre(DrawCentreTargets(state, screen));
        }
    return out;
}

} // namespace brivanta
