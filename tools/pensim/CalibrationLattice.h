// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pensim/CameraModel.h"
#include "pensim/PensimTypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace brivanta::pensim {

/// The calibration targets' geometry, with the program's defaults for "Calibration Size",
/// "Calibration Shift X" and "Calibration Shift Y".
inline constexpr std::int32_t TargetSize = 16;
inline constexpr std::int32_t TargetShiftX = 10;
inline constexpr std::int32_t TargetShiftY = 10;

/// Screen point the user points at for grid target (column g, row r), 0..2 each: the centre
/// of its square, sx + g * (S + gx) + S/2 across and sy + r * (S + gy) + S/2 down, with the
/// gaps gx = (W - 2 sx - 3 S) / 2 and gy = (H - 3 S - 2 sy) / 2. For 1024 x 768: x 18, 512,
/// 1006 and y 18, 384, 750.
[[nodiscard]] PixelPoint GridTargetCentre(ScreenSize screen, int column, int row) noexcept;

/// Screen point the user points at for the cell-centre target (cell column i, cell row j),
/// 0..1 each: the middle of the square drawn for it while it is the current target. For
/// 1024 x 768: (262, 198), (765, 199), (262, 573), (766, 574).
[[nodiscard]] PixelPoint CellTargetCentre(ScreenSize screen, int column, int row) noexcept;

/// What a calibration stores: the nine grid points P ("Calibration 1..9"), the sixteen
/// secondary points Q ("Calibration_2 1..16"), the screen size and "Projector Position".
struct StoredCalibration {
    ScreenSize screen;
    std::int32_t projectorPosition = 0;
    std::array<PixelPoint, 9> grid{};
    std::array<PixelPoint, 16> secondary{};
};

/// "Projector Position" for a camera's picture: 0 upright, 1 turned by 180 degrees, 2 mirrored
/// left to right, 3 mirrored top to bottom (turned and mirrored).
[[nodiscard]] std::int32_t ProjectorPositionFor(bool rotate180, bool mirror) noexcept;

/// The points a calibration with a perfectly held pen would store for this camera; empty when
/// a target lies where the camera cannot see it.
///
/// Each measured point is the camera point of its target's centre (SpotCentre): P[0..8] the
/// grid targets (index row * 3 + column), Q[0..3] the cell centres (index cell row * 2 + cell
/// column). Q[4..15] are then derived by intersecting lattice lines, and the border points are
/// pushed outward by S/2 + shift over the target spacing, so that the lattice's outer edge
/// stands for the screen's edge, as the calibration does before it stores them.
///
/// For a turned or mirrored picture the lattice is laid out in camera order (lattice column 0
/// at the picture's left, row 0 at its top) and "Projector Position" says how the mapping turns
/// the screen point back: slot (column k, row r) of position 1 holds the target seen there,
/// which is the screen's target (2 - k, 2 - r) of the grid; position 2 mirrors the columns,
/// position 3 the rows. The program derives no points for positions other than 0, so all 25
/// are printed.
[[nodiscard]] std::optional<StoredCalibration> PerfectCalibration(const CameraModel& camera);

/// The calibration as "Setting.ini" lines of section "SETTING", in the order the program
/// writes them: "Calibration-Screen-x", "Calibration-Screen-y", "Calibration %d-x"/"-y" for
/// 1..9, "Calibration_2 %d-x"/"-y" for 1..16, "Projector Position"; each "key=value\n".
[[nodiscard]] std::string FormatSettingLines(const StoredCalibration& calibration);

} // namespace brivanta::pensim
