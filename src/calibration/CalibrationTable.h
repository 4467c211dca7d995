// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/PolygonRegion.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brivanta {

struct SettingsStore;

/// The camera frame the mapping works in.
inline constexpr std::int32_t kCameraWidth = 640;
inline constexpr std::int32_t kCameraHeight = 480;

/// A coordinate value of -1 in a table entry means "unknown".
inline constexpr std::int32_t kUnknownCoordinate = -1;
inline constexpr PixelPoint kUnknownEntry{kUnknownCoordinate, kUnknownCoordinate};

/// `ProjectorPosition`: where the first calibration target appeared in the camera frame.
namespace projector_position {
inline constexpr std::int32_t Upright = 0;
inline constexpr std::int32_t Turned = 1;         ///< turned by 180 degrees
inline constexpr std::int32_t MirroredX = 2;      ///< mirrored left to right
inline constexpr std::int32_t MirroredY = 3;      ///< mirrored top to bottom
} // namespace projector_position

/// "Calibration Mapping": how the table's contents are made from the points.
namespace calibration_mapping {
/// Lattice lines at fixed fractions of the screen, each cell interpolated along its edges,
/// the per-zone vertical correction.
inline constexpr std::int32_t Specified = 0;
/// Lattice points at the true screen places of the targets, each cell mapped by the
/// projective transform of its corners, no zone correction; read at sub-pixel spot centres.
inline constexpr std::int32_t Precise = 1;
} // namespace calibration_mapping

/// Margin-zone codes of a camera point outside `CalibratedRegion` (mouse emulation's edge
/// actions).
namespace outside_zone {
inline constexpr std::int32_t TopOrBottom = 0; ///< in `TopZone` or `BottomZone`
inline constexpr std::int32_t Left = 1;        ///< in `LeftBand`
inline constexpr std::int32_t Middle = 2;      ///< in none of the zones
inline constexpr std::int32_t Right = 3;       ///< in `RightBand`
} // namespace outside_zone

/// The line through p1 and p2 intersected with the line through p3 and p4, each coordinate
/// truncated toward zero. Empty when the lines are parallel (or a pair of points coincides),
/// or when the intersection lies beyond the 32-bit range.
[[nodiscard]] std::optional<PixelPoint> IntersectLines(PixelPoint p1, PixelPoint p2,
                                                       PixelPoint p3, PixelPoint p4) noexcept;

/// Derives the 12 crossing points SecondaryPoints[4..15] from the grid points and the
/// cell-centre points SecondaryPoints[0..3]. A pair of parallel lines gives the midpoint of
/// the two grid points on the derived point's lattice line instead; with `log`, one line
/// names the points that took it (a debug line while the points were never calibrated).
void DeriveLatticePoints(const std::array<PixelPoint, 9>& grid,
                         std::array<PixelPoint, 16>& secondary, bool log);

/// Size and margins of the calibration targets on the screen, in screen pixels
/// ("Calibration Size", "Calibration Shift X", "Calibration Shift Y").
struct TargetGeometry {
    std::int32_t Size = 16;
    std::int32_t ShiftX = 10;
    std::int32_t ShiftY = 10;
};

/// Where a calibration is stored. Storing writes the points into SettingsPath (only when
/// IniPresent), then calls ReloadSettings, which reloads the whole settings store from the
/// file and hands it back; the table then takes its points and `ProjectorPosition` from it.
struct CalibrationStorage {
    std::string SettingsPath;
    bool IniPresent = false;
    std::function<const SettingsStore&()> ReloadSettings;
};

/// What became of the storing part of a build.
enum class StoreOutcome {
    NotRequested,  ///< BuildCalibration(false)
    NoSettingsFile, ///< no settings file in use: the calibration lives in memory only
    Stored,        ///< written and reloaded
    WriteFailed,   ///< the file could not be written; nothing was reloaded (logged)
};

/// What a tracker gets for a camera point.
enum class LookupStatus {
    Outside, ///< outside the frame or outside `CalibratedRegion`: not calibrated
    Unknown, ///< inside the region, but the table holds (-1, -1) there
    Mapped,  ///< inside the region; Point is the screen point (a coordinate may still be -1)
};

struct LookupResult {
    LookupStatus Status = LookupStatus::Outside;
    PixelPoint Point = kUnknownEntry;
};

/// The camera-to-screen mapping: the 25-point lattice, the 640 x 480 table of screen points,
/// the calibrated region and the margin zones around it.
///
/// Nothing here locks: the callers keep the frame handlers away while a build runs, and a
/// build replaces the regions as a whole.
class CalibrationTable {
public:
    /// Camera positions of the 3 x 3 grid targets, index = row * 3 + column (row 0 top).
    std::array<PixelPoint, 9> GridPoints{};
    /// [0..3] the four cell-centre targets (cell row * 2 + cell column); [4..15] derived.
    std::array<PixelPoint, 16> SecondaryPoints{};
    /// The screen size the mapping maps onto, in screen pixels.
    std::int32_t ScreenWidth = 0;
    std::int32_t ScreenHeight = 0;
    /// 0 upright, 1 turned, 2 mirrored left-right, 3 mirrored top-bottom.
    std::int32_t ProjectorPosition = projector_position::Upright;
    TargetGeometry Targets;
    /// calibration_mapping: Specified, or Precise for 1 (any other value is Specified).
    std::int32_t Mapping = calibration_mapping::Specified;
    /// The screen size the points were calibrated on ("Calibration-Screen-x", "-y"); 0 when
    /// not known, which counts as the current ScreenWidth x ScreenHeight. Only the precise
    /// mapping reads it (the specified one stretches the lattice to the current size).
    std::int32_t CalibratedWidth = 0;
    std::int32_t CalibratedHeight = 0;

    /// Starts with all points zero, the table all zero and no region or zone.
    CalibrationTable();

    /// Takes the points, `ProjectorPosition` and the target geometry from the settings.
    void LoadPoints(const SettingsStore& settings);

    void SetStorage(CalibrationStorage storage) { storage_ = std::move(storage); }

    /// Builds the mapping from the current points; with store, first extrapolates the border
    /// points and stores them (see CalibrationStorage). The build itself cannot fail.
    StoreOutcome BuildCalibration(bool store);

    /// Derives SecondaryPoints[4..15] from the grid and the cell-centre points. A pair of
    /// parallel lines gives the midpoint of the two grid points on the derived point's
    /// lattice line instead.
    void DeriveSecondaryPoints();

    /// Pushes the 16 border points of the lattice outward so that the lattice's outer edge
    /// corresponds to the screen edge. An axis whose lattice spacing on the screen is below
    /// one pixel is left as it is (logged).
    void ExtrapolateBorderPoints();

    /// The lattice point at column col and row row (0..4 each).
    [[nodiscard]] PixelPoint LatticePoint(int col, int row) const noexcept;
    /// The GridPoints or SecondaryPoints element at that lattice position.
    [[nodiscard]] PixelPoint& LatticeRef(int col, int row) noexcept;

    /// The screen point of camera pixel (x, y) interpolated in cell c (0..15, 4 * row +
    /// column), mirrored by `ProjectorPosition`. (-1, -1) when the cell is degenerate there
    /// (an edge with a zero denominator), when the pixel lies more than one cell width or
    /// height outside the cell (a folded or wildly stretched cell), or when the result does
    /// not fit in 32 bits.
    [[nodiscard]] PixelPoint MapInCell(std::int32_t x, std::int32_t y, int c) const noexcept;

    /// Adds the per-zone vertical correction to one table entry in place.
    void ShiftByZone(PixelPoint& entry) const noexcept;

    /// True when camera point (x, y) lies in the frame and inside `CalibratedRegion`.
    [[nodiscard]] bool IsCalibrated(std::int32_t x, std::int32_t y) const noexcept;

    /// The mapping for a camera point: one region test and one table read.
    [[nodiscard]] LookupResult Lookup(std::int32_t x, std::int32_t y) const noexcept;

    /// The mapping at a fractional camera point (pixel (x, y) has its centre at (x, y)): the
    /// region test at the nearest pixel, then the screen point interpolated between the four
    /// table entries around the point, rounded. When one of the four is unknown, the entry of
    /// the nearest pixel alone.
    [[nodiscard]] LookupResult LookupAt(double x, double y) const noexcept;

    /// Margin-zone code (outside_zone) of a camera point, meant for points outside the region.
    [[nodiscard]] std::int32_t ClassifyOutside(std::int32_t x, std::int32_t y) const noexcept;

    /// Table entry (x, y); coordinates outside the frame are clamped to its edge.
    [[nodiscard]] PixelPoint Entry(std::int32_t x, std::int32_t y) const noexcept;

    /// The table itself: entry (x, y) is element x * 480 + y.
    [[nodiscard]] const std::vector<PixelPoint>& LookupTable() const noexcept { return table_; }

    [[nodiscard]] const PolygonRegion& CalibratedRegion() const noexcept { return region_; }
    /// Bounding box of the region's pixels (not of its vertices) clipped to the frame;
    /// (0, 0, 0, 0) when no pixel of the frame lies in the region.
    [[nodiscard]] PixelRect CalibratedBox() const noexcept { return calibratedBox_; }
    [[nodiscard]] const PolygonRegion& TopZone() const noexcept { return topZone_; }
    [[nodiscard]] const PolygonRegion& BottomZone() const noexcept { return bottomZone_; }
    [[nodiscard]] PixelRect LeftBand() const noexcept { return leftBand_; }
    [[nodiscard]] PixelRect RightBand() const noexcept { return rightBand_; }
    /// The spot locator's scan rectangle: the fill area during a build, the whole frame after.
    [[nodiscard]] PixelRect ScanRect() const noexcept { return scanRect_; }

    /// The polygon of lattice cell c (TL, TR, BR, BL).
    [[nodiscard]] PolygonRegion CellPolygon(int c) const;

private:
    StoreOutcome StorePoints();
    /// Pass 1 over the frame's rows: counts the region's pixels in the frame and grows
    /// pixelBox by the region's pixels in those rows, inside the frame or not.
    void MapPass(std::int64_t& regionPixels, PixelRect& pixelBox);
    void FillBorderPass(const PixelRect& area);
    /// Sets CalibratedBox from pass 1's count and box and returns the fill area.
    PixelRect SetCalibratedBox(std::int64_t regionPixels, PixelRect pixelBox);
    PixelPoint& At(std::int32_t x, std::int32_t y) noexcept {
        return table_[static_cast<std::size_t>(x) * kCameraHeight + static_cast<std::size_t>(y)];
    }

    CalibrationStorage storage_;
    std::vector<PixelPoint> table_;
    PolygonRegion region_;
    PixelRect calibratedBox_{};
    PolygonRegion topZone_;
    PolygonRegion bottomZone_;
    PixelRect leftBand_{};
    PixelRect rightBand_{};
    PixelRect scanRect_{0, 0, kCameraWidth, kCameraHeight};
};

} // namespace brivanta
