// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/CalibrationTable.h"
#include "calibration/PolygonRegion.h"

#include <array>
#include <cstdint>
#include <vector>

namespace brivanta {

/// Where a calibration run stands: which of the 13 targets is the current one. Written only
/// by the calibration step (and cleared by a calibration start); everything drawn follows
/// from it.
struct ProcedureState {
    /// Index of the current target within its grid row, 0 to 2; keeps counting up (4 to 7)
    /// during the second phase without further use.
    std::int32_t StepColumn = 0;
    /// 0 to 2 during the first phase (the 3 x 3 grid), 3 during the second.
    std::int32_t GridRow = 0;
    /// Set after the ninth point: the four cell-centre targets are being taken.
    bool SecondPhase = false;
    /// The current cell-centre target, 0 or 1 each; CellRow 2 means all four are taken.
    std::int32_t CellColumn = 0;
    std::int32_t CellRow = 0;
    /// Points accepted in this run, 0 to 13.
    std::int32_t PointsTaken = 0;

    void Reset() noexcept { *this = ProcedureState{}; }
    friend bool operator==(const ProcedureState&, const ProcedureState&) = default;
};

/// The grid column of the current first-phase target: the middle row runs right to left.
[[nodiscard]] constexpr std::int32_t CurrentGridColumn(const ProcedureState& s) noexcept {
    return s.GridRow == 1 ? 2 - s.StepColumn : s.StepColumn;
}

/// The screen the targets are drawn on, in screen pixels: W x H, and S ("Calibration Size"),
/// sx ("Calibration Shift X"), sy ("Calibration Shift Y").
struct TargetScreen {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    TargetGeometry Geometry;
};

/// A colour as 0x00BBGGRR.
using ColourRef = std::uint32_t;
[[nodiscard]] constexpr ColourRef Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    return static_cast<ColourRef>(r) | (static_cast<ColourRef>(g) << 8) |
           (static_cast<ColourRef>(b) << 16);
}

/// The two target styles; every pen is solid and 1 pixel wide, every brush solid.
namespace target_style {
inline constexpr std::int32_t kPenWidth = 1;
inline constexpr ColourRef DonePen = Rgb(255, 255, 255);  ///< white
inline constexpr ColourRef DoneBrush = Rgb(0, 0, 0);      ///< black
inline constexpr ColourRef CurrentPen = Rgb(255, 0, 0);   ///< red
inline constexpr ColourRef CurrentBrush = Rgb(0, 255, 0); ///< green
} // namespace target_style

enum class TargetShapeKind {
    /// Rect filled with Brush and outlined with Pen; Rect.right and Rect.bottom are exclusive,
    /// so the outline's last column is right - 1 and its last row bottom - 1.
    Rectangle,
    /// A line in Pen from From to To; To itself is not painted (the last pixel is left out).
    Line,
};

/// One drawing primitive of a target, in screen pixels.
struct TargetShape {
    TargetShapeKind Kind = TargetShapeKind::Rectangle;
    PixelRect Rect{};    ///< Rectangle only
    PixelPoint From{};   ///< Line only
    PixelPoint To{};     ///< Line only, exclusive
    ColourRef Pen = 0;   ///< outline or line colour
    ColourRef Brush = 0; ///< fill colour, Rectangle only

    friend bool operator==(const TargetShape&, const TargetShape&) = default;
};

/// The grid targets for `state`, in painting order: every target before the current one in
/// the snake order in the done style, then the current one (none in the second phase). Each
/// target is a rectangle, then its horizontal line, then its vertical line. At most 9
/// rectangles and 18 lines.
[[nodiscard]] std::vector<TargetShape> DrawGridTargets(const ProcedureState& state,
                                                       const TargetScreen& screen);

/// The cell-centre targets for `state`, in painting order; empty outside the second phase.
/// The current target (a rectangle S pixels wide and high with two lines through its middle)
/// comes last, over a done-style one drawn at nearly the same place.
[[nodiscard]] std::vector<TargetShape> DrawCentreTargets(const ProcedureState& state,
                                                         const TargetScreen& screen);

/// A point in fractional pixels (camera or screen, by context); pixel (x, y) has its centre
/// at (x, y).
struct PlanePoint {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const PlanePoint&, const PlanePoint&) = default;
};

/// Where on the screen the user points for each of the 13 targets: the centre of the square
/// drawn in the current style while it is the one to take, in screen pixels.
struct TargetCentres {
    std::array<PlanePoint, 9> Grid{};  ///< grid column g, row r at index 3 * r + g
    std::array<PlanePoint, 4> Cells{}; ///< cell column i, row j at index 2 * j + i
};

/// The 13 target centres for `screen`, taken from the shapes DrawGridTargets and
/// DrawCentreTargets paint for each current target.
[[nodiscard]] TargetCentres TargetCentresOf(const TargetScreen& screen);

} // namespace brivanta
