// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/CalibrationTargets.h"
#include "calibration/PolygonRegion.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brivanta {

class CalibrationTable;

/// A plane projective transform (a 3 x 3 matrix acting on (x, y, 1)).
class Projective {
public:
    /// The identity.
    Projective() = default;

    /// The transform that takes the unit square's corners (0, 0), (1, 0), (1, 1), (0, 1) to
    /// q[0..3]; empty when three of the corners are collinear.
    [[nodiscard]] static std::optional<Projective> FromUnitSquare(const std::array<PlanePoint, 4>& q);

    /// The inverse; empty for a singular matrix.
    [[nodiscard]] std::optional<Projective> Inverse() const;

    /// The image of p; empty when p lies on or beyond the vanishing line (weight <= 0, with
    /// the sign chosen by the constructor so that the defining quadrilateral has weight > 0).
    [[nodiscard]] std::optional<PlanePoint> Map(PlanePoint p) const noexcept;

    /// The same transform with its sign chosen so that p has a positive weight.
    [[nodiscard]] Projective OrientedAt(PlanePoint p) const noexcept;

    [[nodiscard]] const std::array<double, 9>& Matrix() const noexcept { return m_; }

private:
    explicit Projective(const std::array<double, 9>& m) : m_(m) {}
    std::array<double, 9> m_{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

/// A lattice of camera points with the screen point each one stands for, mapped cell by cell
/// with the projective transform of the cell's four corners.
///
/// A camera point goes to the cell whose unit square it falls in (the first one when two
/// share it along an edge). A point outside every cell goes to the nearest cell, measured in
/// that cell's own unit square; the outer cells count as reaching on outward without limit,
/// so points beyond the lattice's edge extrapolate the outer cell's transform instead of
/// being pulled onto the edge.
class ProjectiveLattice {
public:
    /// `camera` and `screen` hold columns x rows points, row by row from the top; at least
    /// 2 x 2. A cell with three collinear corners on either side is left out.
    ProjectiveLattice(int columns, int rows, std::vector<PlanePoint> camera,
                      std::vector<PlanePoint> screen);

    /// The screen point of camera point p; empty when no cell maps it (every cell degenerate,
    /// p beyond their vanishing lines, or more than one cell size away from the nearest one).
    [[nodiscard]] std::optional<PlanePoint> Map(PlanePoint p) const noexcept;

    /// The cell that Map uses for p (row * (columns - 1) + column), or -1.
    [[nodiscard]] int CellOf(PlanePoint p) const noexcept;

private:
    struct Cell {
        bool sound = false;
        Projective toUnit;   // camera -> the cell's unit square
        Projective toScreen; // unit square -> screen
        bool openLeft = false, openRight = false, openTop = false, openBottom = false;
        // The camera box of the corners, reaching without limit on the open sides: no point
        // outside it lies in the cell.
        double left = 0, top = 0, right = 0, bottom = 0;
    };
    // How far outside its unit square p lies for cell (0 inside); infinite where the cell's
    // transform does not reach.
    [[nodiscard]] static double Offside(const Cell& cell, PlanePoint p) noexcept;
    int columns_;
    int rows_;
    std::vector<Cell> cells_;
};

/// The 13 points a calibration measured, in camera pixels: the grid targets P[0..8] and the
/// cell-centre targets Q[0..3] as they were before the border points were pushed outward.
struct MeasuredPoints {
    std::array<PixelPoint, 9> Grid{};
    std::array<PixelPoint, 4> Cells{};
};

/// The measured points behind a table's stored points. With `ProjectorPosition` 0 a
/// calibration stores the grid's border points pushed outward (ExtrapolateBorderPoints, with
/// the screen size of the calibration); this undoes that push exactly, so it needs the
/// stored, not the derived, secondary points only for Q[0..3]. Other positions store the
/// measured points as they are.
[[nodiscard]] MeasuredPoints RecoverMeasuredPoints(const CalibrationTable& table);

/// Radial lens curvature about the frame's centre (319.5, 239.5): camera point p stands for
/// the straightened point c + (p - c) * (1 + Kappa * |p - c|^2 / 400^2), in which the screen's
/// straight lines are straight again (400 is half the frame's diagonal). Kappa 0 is a lens
/// without curvature; a wide lens's barrel distortion needs Kappa > 0.
struct LensCurvature {
    double Kappa = 0.0;

    [[nodiscard]] PlanePoint Straighten(PlanePoint p) const noexcept;
};

/// The curvature under which the camera points best fit one projective transform of their
/// screen places (least squares in screen pixels); 0 for fewer than five usable points.
[[nodiscard]] LensCurvature FitLensCurvature(const std::vector<PlanePoint>& camera,
                                             const std::vector<PlanePoint>& screen);

/// The full 5 x 5 lattice of the precise mapping: the 13 measured camera points and the 12
/// points where their lattice lines cross (in exact arithmetic), each paired with the screen
/// place it stands for. Screen places come from the targets' centres at the calibration's
/// screen size, scaled to the table's screen size and mirrored by `ProjectorPosition`.
/// The camera side is straightened by the lens curvature fitted to the 13 points, so lattice
/// lines are straight and every cell close to projective.
struct PreciseLattice {
    LensCurvature Lens;
    std::array<PlanePoint, 25> Camera{}; ///< straightened; (column, row) at 5 * row + column
    std::array<PlanePoint, 25> Screen{};
};

[[nodiscard]] PreciseLattice MakePreciseLattice(const CalibrationTable& table);

/// The screen place of every measured point: the target centres at the calibration's screen
/// size scaled to the table's current one. Upright (not mirrored).
[[nodiscard]] TargetCentres ScaledTargetCentres(const CalibrationTable& table);

/// The screen point (rounded to whole pixels) that the precise table holds for each camera
/// pixel; entry (x, y) at x * 480 + y. Unknown (-1, -1) where the lattice maps nothing.
void FillPreciseTable(const CalibrationTable& table, std::vector<PixelPoint>& out);

/// How a calibration judges itself, in screen pixels.
struct MappingQuality {
    /// Where each mapping's table puts the four cell-centre targets' camera points, against
    /// the targets' places: how well the lattice itself stands where it was measured.
    double PlacementMean = 0.0;
    double PlacementMax = 0.0;
    /// Where the mapping's interpolation, run on the 3 x 3 grid targets alone, puts the four
    /// cell-centre points: what the camera's curvature leaves of a cell's interpolation over
    /// a cell twice the size of the real ones.
    double FitMean = 0.0;
    double FitMax = 0.0;
};

struct CalibrationQuality {
    bool Valid = false;         ///< false when the points make no usable lattice
    double FrameShare = 0.0;    ///< share of the camera frame inside CalibratedRegion, 0..1
    MappingQuality Specified;   ///< "Calibration Mapping" 0
    MappingQuality Precise;     ///< "Calibration Mapping" 1
};

/// Both mappings' self-check for the points of `table` (built or not): builds each mapping
/// on a copy.
[[nodiscard]] CalibrationQuality AssessCalibration(const CalibrationTable& table);

/// The report as one log line.
[[nodiscard]] std::string FormatQuality(const CalibrationQuality& q);

} // namespace brivanta
