// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/CalibrationTable.h"

#include "calibration/PreciseMapping.h"
#include "platform/Log.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace brivanta {

namespace {

constexpr std::string_view kSection = "SETTING";
constexpr PixelRect kFrame{0, 0, kCameraWidth, kCameraHeight};

// Lattice position (row, column) -> point: 0..8 are GridPoints, 9 + j is SecondaryPoints[j].
constexpr int Q(int j) { return 9 + j; }
constexpr std::array<std::array<int, 5>, 5> kLattice{{
    {0, Q(4), 1, Q(5), 2},
    {Q(6), Q(0), Q(7), Q(1), Q(8)},
    {3, Q(9), 4, Q(10), 5},
    {Q(11), Q(2), Q(12), Q(3), Q(13)},
    {6, Q(14), 7, Q(15), 8},
}};

// One derived point: the line through a, b crossed with the line through c, d. g1 and g2 are
// the two grid points on the derived point's own lattice line; their midpoint stands in when
// the lines are parallel.
struct Derivation {
    int target, a, b, c, d, g1, g2;
};
constexpr std::array<Derivation, 12> kDerivations{{
    {4, 0, 1, Q(0), Q(2), 0, 1},
    {5, 1, 2, Q(1), Q(3), 1, 2},
    {6, Q(0), Q(1), 0, 3, 0, 3},
    {7, Q(0), Q(1), 1, 4, 1, 4},
    {8, Q(0), Q(1), 2, 5, 2, 5},
    {9, 3, 4, Q(0), Q(2), 3, 4},
    {10, 4, 5, Q(1), Q(3), 4, 5},
    {11, Q(2), Q(3), 3, 6, 3, 6},
    {12, Q(2), Q(3), 4, 7, 4, 7},
    {13, Q(2), Q(3), 5, 8, 5, 8},
    {14, 6, 7, Q(0), Q(2), 6, 7},
    {15, 7, 8, Q(1), Q(3), 7, 8},
}};

bool FitsInt32(std::int64_t v) noexcept {
    return v >= std::numeric_limits<std::int32_t>::min() &&
           v <= std::numeric_limits<std::int32_t>::max();
}

std::int32_t SaturateInt32(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// (a * b) / c for c > 0, truncated toward zero like the 64-bit expression it replaces, but
// computed in 128 bits (edited profiles give 33-bit offsets times 33-bit target positions)
// and held within +-2^62 so that adding a 32-bit value cannot overflow; the callers
// saturate to 32 bits anyway.
std::int64_t ScaledStep(std::int64_t a, std::int64_t b, std::int64_t c) noexcept {
    __extension__ using Wide = __int128;
    constexpr std::int64_t kHold = std::int64_t{1} << 62;
    const Wide q = (Wide{a} * Wide{b}) / Wide{c};
    return q > kHold ? kHold : q < -kHold ? -kHold : static_cast<std::int64_t>(q);
}

// Truncates toward zero; empty when the value is not finite or lies beyond 32 bits.
std::optional<std::int64_t> TruncToInt(double v) noexcept {
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(v));
}

// How far outside its cell, in cell sizes, a pixel may lie and still be interpolated.
constexpr double kCellSlack = 1.0;

bool InFrame(PixelPoint p) noexcept { return kFrame.Contains(p.x, p.y); }

bool InRect(std::int64_t x, std::int64_t y, std::int64_t l, std::int64_t t, std::int64_t r,
            std::int64_t b) noexcept {
    return x >= l && x < r && y >= t && y < b;
}

// One edge of a lattice cell as a function of the other axis: v0 + (v1 - v0) * (t - t0) /
// (t1 - t0). The product is the 32-bit one whenever that does not overflow; a zero t1 - t0
// leaves the edge undefined.
struct CellEdge {
    double v0 = 0.0;
    double dv = 0.0;
    double den = 0.0;
    std::int64_t t0 = 0;
    bool defined = false;

    CellEdge() = default;
    CellEdge(std::int32_t from, std::int32_t to, std::int32_t tFrom, std::int32_t tTo) noexcept
        : v0(static_cast<double>(from)),
          dv(static_cast<double>(std::int64_t{to} - from)),
          den(static_cast<double>(std::int64_t{tTo} - tFrom)),
          t0(tFrom),
          defined(tTo != tFrom) {}

    [[nodiscard]] double At(std::int32_t t) const noexcept {
        return v0 + dv * static_cast<double>(std::int64_t{t} - t0) / den;
    }
};

// Everything the mapping in one cell takes from the lattice and the screen: the cell's four
// edges, its screen origin and size, its frame clamps and the mirroring.
struct CellMapping {
    CellEdge left;   // x along y
    CellEdge right;  // x along y
    CellEdge top;    // y along x
    CellEdge bottom; // y along x
    bool clampLeft = false;   // left below 0 becomes 0
    bool clampRight = false;  // right above the frame width becomes the width
    bool clampTop = false;    // top below 0 becomes 0
    bool clampBottom = false; // bottom above the frame height becomes the height
    std::int64_t baseX = 0;
    std::int64_t baseY = 0;
    double spanX = 0.0; // W/4 + 1: the far edge is one pixel past the cell's last column
    double spanY = 0.0;
    std::int64_t screenWidth = 0;
    std::int64_t screenHeight = 0;
    std::int32_t position = projector_position::Upright;
};

CellMapping MakeCellMapping(const CalibrationTable& t, int c) noexcept {
    const int r = c / 4;
    const int k = c % 4;
    const PixelPoint tl = t.LatticePoint(k, r);
    const PixelPoint tr = t.LatticePoint(k + 1, r);
    const PixelPoint br = t.LatticePoint(k + 1, r + 1);
    const PixelPoint bl = t.LatticePoint(k, r + 1);
    CellMapping m;
    m.left = CellEdge(tl.x, bl.x, tl.y, bl.y);
    m.right = CellEdge(tr.x, br.x, tr.y, br.y);
    m.top = CellEdge(tl.y, tr.y, tl.x, tr.x);
    m.bottom = CellEdge(bl.y, br.y, bl.x, br.x);
    // Only the cells on the frame's right and bottom edges, and the top-right one, are
    // clamped; the other outer cells are not.
    m.clampRight = c == 3 || c == 7 || c == 11 || c == 15;
    m.clampTop = c == 3;
    m.clampLeft = c == 12;
    m.clampBottom = c == 12 || c == 15;
    using I = std::int64_t;
    const I w = t.ScreenWidth;
    const I h = t.ScreenHeight;
    const std::array<I, 4> baseX{0, w / 4, w / 2, 3 * (w / 4)};
    const std::array<I, 4> baseY{0, h / 4, h / 2, 3 * (h / 4)};
    m.baseX = baseX[static_cast<std::size_t>(k)];
    m.baseY = baseY[static_cast<std::size_t>(r)];
    m.spanX = static_cast<double>(w / 4 + 1);
    m.spanY = static_cast<double>(h / 4 + 1);
    m.screenWidth = w;
    m.screenHeight = h;
    m.position = t.ProjectorPosition;
    return m;
}

// The mapping in one cell on one camera row: the cell's left and right edge on that row are
// worked out once, the top and bottom edge for each pixel.
class CellRow {
public:
    CellRow(const CellMapping& m, std::int32_t y) noexcept : m_(m), y_(y) {
        if (!(m.left.defined && m.right.defined && m.top.defined && m.bottom.defined))
            return;
        left_ = m.left.At(y);
        double right = m.right.At(y);
        if (m.clampLeft)
            left_ = std::max(left_, 0.0);
        if (m.clampRight)
            right = std::min(right, static_cast<double>(kCameraWidth));
        width_ = right - left_;
        sound_ = width_ != 0.0;
    }

    [[nodiscard]] PixelPoint Map(std::int32_t x) const noexcept {
        if (!sound_)
            return kUnknownEntry;
        double top = m_.top.At(x);
        double bottom = m_.bottom.At(x);
        if (m_.clampTop)
            top = std::max(top, 0.0);
        if (m_.clampBottom)
            bottom = std::min(bottom, static_cast<double>(kCameraHeight));
        const double height = bottom - top;
        if (height == 0.0)
            return kUnknownEntry;
        // Inside a sound cell the pixel's place lies within [0, 1] of the cell's width and
        // height. A folded cell, or one stretched by a point far outside the frame, can put
        // it many cells away; such an extrapolation says nothing about the screen.
        const double dx = x - left_;
        const double dy = y_ - top;
        const double u = dx / width_;
        const double v = dy / height;
        if (!(u >= -kCellSlack && u <= 1.0 + kCellSlack && v >= -kCellSlack &&
              v <= 1.0 + kCellSlack))
            return kUnknownEntry;
        const auto fx = TruncToInt(dx * m_.spanX / width_);
        const auto fy = TruncToInt(dy * m_.spanY / height);
        if (!fx || !fy)
            return kUnknownEntry;
        std::int64_t sx = m_.baseX + *fx;
        std::int64_t sy = m_.baseY + *fy;
        switch (m_.position) {
        case projector_position::Turned:
            sx = m_.screenWidth - sx;
            sy = m_.screenHeight - sy;
            break;
        case projector_position::MirroredX:
            sx = m_.screenWidth - sx;
            break;
        case projector_position::MirroredY:
            sy = m_.screenHeight - sy;
            break;
        default:
            break;
        }
        if (!FitsInt32(sx) || !FitsInt32(sy))
            return kUnknownEntry;
        return {static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy)};
    }

private:
    const CellMapping& m_;
    std::int32_t y_;
    double left_ = 0.0;
    double width_ = 0.0;
    bool sound_ = false; // all four edges defined and the cell has a width on this row
};

// The vertical corrections of ShiftByZone, with their bands worked out once from the screen
// size and the projector position.
class ZoneShift {
public:
    ZoneShift(std::int64_t w, std::int64_t h, std::int32_t position) noexcept : w_(w) {
        switch (position) {
        case projector_position::Upright:
        case projector_position::MirroredX:
            kind_ = Kind::Down;
            bandTop_ = h / 6;
            bandBottom_ = h / 3;
            cornerTop_ = 5 * h / 8;
            cornerBottom_ = h - h / 8;
            cornerLeftEnd_ = w / 6;
            cornerRightBegin_ = w - w / 6;
            break;
        case projector_position::Turned:
        case projector_position::MirroredY:
            kind_ = Kind::Up;
            bandTop_ = h / 14;
            bandBottom_ = 3 * h / 7;
            lowerTop_ = 4 * h / 7;
            lowerBottom_ = 6 * h / 7;
            break;
        default:
            break;
        }
    }

    void Apply(PixelPoint& entry) const noexcept {
        const std::int64_t x = entry.x;
        const std::int64_t y = entry.y;
        switch (kind_) {
        case Kind::Down:
            if (InRect(x, y, 0, bandTop_, w_, bandBottom_))
                entry.y = SaturateInt32(y + 3);
            else if (InRect(x, y, 0, cornerTop_, cornerLeftEnd_, cornerBottom_) ||
                     InRect(x, y, cornerRightBegin_, cornerTop_, w_, cornerBottom_))
                entry.y = SaturateInt32(y + 4);
            break;
        case Kind::Up:
            if (InRect(x, y, 0, bandTop_, w_, bandBottom_) ||
                InRect(x, y, 0, lowerTop_, w_, lowerBottom_))
                entry.y = SaturateInt32(y - 4);
            break;
        case Kind::None:
            break;
        }
    }

private:
    enum class Kind { None, Down, Up };
    Kind kind_ = Kind::None;
    std::int64_t w_;
    std::int64_t bandTop_ = 0;
    std::int64_t bandBottom_ = 0;
    std::int64_t cornerTop_ = 0;
    std::int64_t cornerBottom_ = 0;
    std::int64_t cornerLeftEnd_ = 0;
    std::int64_t cornerRightBegin_ = 0;
    std::int64_t lowerTop_ = 0;
    std::int64_t lowerBottom_ = 0;
};

// Grows box (empty: nothing yet) to hold the rectangle of pixels [l, r) x [t, b).
void Include(PixelRect& box, std::int32_t l, std::int32_t t, std::int32_t r,
             std::int32_t b) noexcept {
    if (box.IsEmpty()) {
        box = {l, t, r, b};
        return;
    }
    box = {std::min(box.left, l), std::min(box.top, t), std::max(box.right, r),
           std::max(box.bottom, b)};
}

constexpr std::int32_t kAnyXBegin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kAnyXEnd = std::numeric_limits<std::int32_t>::max();

// Grows box by the region's pixels in rows [yBegin, yEnd), however far left or right.
void IncludeRows(const PolygonRegion& region, std::int32_t yBegin, std::int32_t yEnd,
                 PixelRect& box) noexcept {
    PolygonRegion::RowSpans spans;
    for (std::int32_t y = yBegin; y < yEnd; ++y) {
        const std::size_t n = region.SpansOfRow(y, kAnyXBegin, kAnyXEnd, spans);
        if (n > 0)
            Include(box, spans[0].begin, y, spans[n - 1].end, y + 1);
    }
}

// How many rows above and below the frame the calibrated box follows the region's pixels
// exactly. Farther out it takes the box of the vertices, which can only be larger.
constexpr std::int32_t kExactBoxRows = kCameraHeight;

// Grows box by the region's pixels in the rows above and below the frame.
void IncludeRowsOutsideFrame(const PolygonRegion& region, PixelRect& box) noexcept {
    const PixelRect hull = region.Bounds();
    if (hull.IsEmpty())
        return;
    constexpr std::int32_t kAbove = -kExactBoxRows;
    constexpr std::int32_t kBelow = kCameraHeight + kExactBoxRows;
    IncludeRows(region, std::max(hull.top, kAbove), std::min(hull.bottom, 0), box);
    IncludeRows(region, std::max(hull.top, kCameraHeight), std::min(hull.bottom, kBelow), box);
    if (hull.top < kAbove)
        Include(box, hull.left, hull.top, hull.right, kAbove);
    if (hull.bottom > kBelow)
        Include(box, hull.left, kBelow, hull.right, hull.bottom);
}

// The part of pass 1 that the precise mapping shares: counts the region's pixels in the
// frame and grows pixelBox by the region's pixels in the frame's rows, inside the frame or not.
void RegionPass(const PolygonRegion& region, std::int64_t& regionPixels, PixelRect& pixelBox) {
    PolygonRegion::RowSpans spans;
    for (std::int32_t y = 0; y < kCameraHeight; ++y) {
        const std::size_t n = region.SpansOfRow(y, kAnyXBegin, kAnyXEnd, spans);
        if (n == 0)
            continue;
        Include(pixelBox, spans[0].begin, y, spans[n - 1].end, y + 1);
        for (std::size_t s = 0; s < n; ++s)
            regionPixels += std::max(0, std::min(spans[s].end, kCameraWidth) -
                                            std::max(spans[s].begin, 0));
    }
}

} // namespace

std::optional<PixelPoint> IntersectLines(PixelPoint p1, PixelPoint p2, PixelPoint p3,
                                         PixelPoint p4) noexcept {
    using I = std::int64_t;
    // The cross products are exact in 64 bits; the rest is done in double precision.
    const double c1 = static_cast<double>(I{p1.x} * p2.y) - static_cast<double>(I{p2.x} * p1.y);
    const double c2 = static_cast<double>(I{p3.x} * p4.y) - static_cast<double>(I{p4.x} * p3.y);
    const double dx34 = static_cast<double>(I{p3.x} - p4.x);
    const double dx12 = static_cast<double>(I{p1.x} - p2.x);
    const double dy21 = static_cast<double>(I{p2.y} - p1.y);
    const double dy43 = static_cast<double>(I{p4.y} - p3.y);
    const double d = dx34 * dy21 - dy43 * dx12;
    if (d == 0.0)
        return std::nullopt;
    const auto x = TruncToInt((dx34 * c1 - dx12 * c2) / d);
    const auto y = TruncToInt((dy21 * c2 - dy43 * c1) / d);
    if (!x || !y || !FitsInt32(*x) || !FitsInt32(*y))
        return std::nullopt;
    return PixelPoint{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
}

CalibrationTable::CalibrationTable()
    : table_(static_cast<std::size_t>(kCameraWidth) * kCameraHeight, PixelPoint{0, 0}) {}

void CalibrationTable::LoadPoints(const SettingsStore& settings) {
    for (std::size_t i = 0; i < GridPoints.size(); ++i)
        GridPoints[i] = {settings.GridPoints[i].x.get(), settings.GridPoints[i].y.get()};
    for (std::size_t j = 0; j < SecondaryPoints.size(); ++j)
        SecondaryPoints[j] = {settings.SecondaryPoints[j].x.get(),
                              settings.SecondaryPoints[j].y.get()};
    ProjectorPosition = settings.ProjectorPosition.get();
    Mapping = settings.CalibrationMapping.get() == calibration_mapping::Precise
                  ? calibration_mapping::Precise
                  : calibration_mapping::Specified;
    CalibratedWidth = settings.CalibrationScreenX.get();
    CalibratedHeight = settings.CalibrationScreenY.get();
    Targets = {settings.CalibrationSize.get(), settings.CalibrationShiftX.get(),
               settings.CalibrationShiftY.get()};
}

PixelPoint CalibrationTable::LatticePoint(int col, int row) const noexcept {
    const int i = kLattice[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    return i < 9 ? GridPoints[static_cast<std::size_t>(i)]
                 : SecondaryPoints[static_cast<std::size_t>(i - 9)];
}

PixelPoint& CalibrationTable::LatticeRef(int col, int row) noexcept {
    const int i = kLattice[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    return i < 9 ? GridPoints[static_cast<std::size_t>(i)]
                 : SecondaryPoints[static_cast<std::size_t>(i - 9)];
}

void DeriveLatticePoints(const std::array<PixelPoint, 9>& grid,
                         std::array<PixelPoint, 16>& secondary, bool log) {
    auto point = [&](int i) {
        return i < 9 ? grid[static_cast<std::size_t>(i)]
                     : secondary[static_cast<std::size_t>(i - 9)];
    };
    std::string fallbacks; // the derived points that took the midpoint, for the log
    for (const Derivation& dv : kDerivations) {
        auto p = IntersectLines(point(dv.a), point(dv.b), point(dv.c), point(dv.d));
        if (!p) {
            const PixelPoint g1 = point(dv.g1);
            const PixelPoint g2 = point(dv.g2);
            p = PixelPoint{static_cast<std::int32_t>((std::int64_t{g1.x} + g2.x) / 2),
                           static_cast<std::int32_t>((std::int64_t{g1.y} + g2.y) / 2)};
            fallbacks += (fallbacks.empty() ? "" : ", ") + std::to_string(dv.target);
        }
        secondary[static_cast<std::size_t>(dv.target)] = *p;
    }
    if (!log || fallbacks.empty())
        return;
    // Settings that were never calibrated hold nothing but zeros, and every point then falls
    // back: that is the state of a new installation, not a fault of its points.
    const auto zero = [](PixelPoint q) { return q.x == 0 && q.y == 0; };
    const bool uncalibrated = std::all_of(grid.begin(), grid.end(), zero) &&
                              std::all_of(secondary.begin(), secondary.begin() + 4, zero);
    const std::string line = "lattice points " + fallbacks +
                             " have no intersection; using the grid midpoints";
    if (uncalibrated)
        LogDebug(logcat::Calibration, "not calibrated yet: " + line);
    else
        Log(logcat::Calibration, line);
}

void CalibrationTable::DeriveSecondaryPoints() {
    DeriveLatticePoints(GridPoints, SecondaryPoints, true);
}

void CalibrationTable::ExtrapolateBorderPoints() {
    using I = std::int64_t;
    const I size = Targets.Size;
    const I fx = size / 2 + Targets.ShiftX;
    const I fy = size / 2 + Targets.ShiftY;
    const I ax = (I{ScreenWidth} - 2 * I{Targets.ShiftX} - size) / 4;
    const I ay = (I{ScreenHeight} - 2 * I{Targets.ShiftY} - size) / 4;

    if (ax >= 1) {
        for (int row = 0; row < 5; ++row) {
            PixelPoint& left = LatticeRef(0, row);
            const I vl = left.x;
            left.x = SaturateInt32(vl - ScaledStep(I{LatticePoint(1, row).x} - vl, fx, ax) - 1);
            PixelPoint& right = LatticeRef(4, row);
            const I vr = right.x;
            right.x = SaturateInt32(vr + ScaledStep(vr - LatticePoint(3, row).x, fx, ax) + 1);
        }
    } else {
        Log(logcat::Calibration, "screen too narrow for the targets; border x not extrapolated");
    }
    if (ay >= 1) {
        for (int col = 0; col < 5; ++col) {
            PixelPoint& top = LatticeRef(col, 0);
            const I vt = top.y;
            top.y = SaturateInt32(vt - ScaledStep(I{LatticePoint(col, 1).y} - vt, fy, ay) - 1);
            PixelPoint& bottom = LatticeRef(col, 4);
            const I vb = bottom.y;
            bottom.y = SaturateInt32(vb + ScaledStep(vb - LatticePoint(col, 3).y, fy, ay) + 1);
        }
    } else {
        Log(logcat::Calibration, "screen too low for the targets; border y not extrapolated");
    }
}

PolygonRegion CalibrationTable::CellPolygon(int c) const {
    const int r = c / 4;
    const int k = c % 4;
    return PolygonRegion({LatticePoint(k, r), LatticePoint(k + 1, r), LatticePoint(k + 1, r + 1),
                          LatticePoint(k, r + 1)});
}

PixelPoint CalibrationTable::MapInCell(std::int32_t x, std::int32_t y, int c) const noexcept {
    if (c < 0 || c > 15)
        return kUnknownEntry;
    const CellMapping m = MakeCellMapping(*this, c);
    return CellRow(m, y).Map(x);
}

void CalibrationTable::ShiftByZone(PixelPoint& entry) const noexcept {
    ZoneShift(ScreenWidth, ScreenHeight, ProjectorPosition).Apply(entry);
}

bool CalibrationTable::IsCalibrated(std::int32_t x, std::int32_t y) const noexcept {
    return kFrame.Contains(x, y) && region_.Contains(x, y);
}

LookupResult CalibrationTable::Lookup(std::int32_t x, std::int32_t y) const noexcept {
    if (!IsCalibrated(x, y))
        return {};
    const PixelPoint p = Entry(x, y);
    return {p == kUnknownEntry ? LookupStatus::Unknown : LookupStatus::Mapped, p};
}

LookupResult CalibrationTable::LookupAt(double x, double y) const noexcept {
    if (!(std::abs(x) < 1e6 && std::abs(y) < 1e6))
        return {};
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto x0 = static_cast<std::int32_t>(fx);
    const auto y0 = static_cast<std::int32_t>(fy);
    const double u = x - fx;
    const double v = y - fy;
    const std::int32_t nx = u < 0.5 ? x0 : x0 + 1;
    const std::int32_t ny = v < 0.5 ? y0 : y0 + 1;
    LookupResult nearest = Lookup(nx, ny);
    if (nearest.Status != LookupStatus::Mapped)
        return nearest;
    // Entry clamps at the frame's edge, so a point in the last column or row interpolates
    // towards itself.
    const PixelPoint e00 = Entry(x0, y0);
    const PixelPoint e10 = Entry(x0 + 1, y0);
    const PixelPoint e01 = Entry(x0, y0 + 1);
    const PixelPoint e11 = Entry(x0 + 1, y0 + 1);
    for (const PixelPoint& e : {e00, e10, e01, e11})
        if (e.x == kUnknownCoordinate || e.y == kUnknownCoordinate)
            return nearest;
    const auto mix = [u, v](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
        const double top = a + (static_cast<double>(b) - a) * u;
        const double bottom = c + (static_cast<double>(d) - c) * u;
        return std::lround(top + (bottom - top) * v);
    };
    nearest.Point = {SaturateInt32(mix(e00.x, e10.x, e01.x, e11.x)),
                     SaturateInt32(mix(e00.y, e10.y, e01.y, e11.y))};
    return nearest;
}

std::int32_t CalibrationTable::ClassifyOutside(std::int32_t x, std::int32_t y) const noexcept {
    if (topZone_.Contains(x, y) || bottomZone_.Contains(x, y))
        return outside_zone::TopOrBottom;
    if (leftBand_.Contains(x, y))
        return outside_zone::Left;
    if (rightBand_.Contains(x, y))
        return outside_zone::Right;
    return outside_zone::Middle;
}

PixelPoint CalibrationTable::Entry(std::int32_t x, std::int32_t y) const noexcept {
    const auto cx = static_cast<std::size_t>(std::clamp(x, 0, kCameraWidth - 1));
    const auto cy = static_cast<std::size_t>(std::clamp(y, 0, kCameraHeight - 1));
    return table_[cx * kCameraHeight + cy];
}

StoreOutcome CalibrationTable::StorePoints() {
    if (!storage_.IniPresent)
        return StoreOutcome::NoSettingsFile;
    ProfileFile file(storage_.SettingsPath);
    ProfileFile::Entries entries;
    entries.emplace_back("Calibration-Screen-x", std::to_string(ScreenWidth));
    entries.emplace_back("Calibration-Screen-y", std::to_string(ScreenHeight));
    for (std::size_t i = 0; i < GridPoints.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        entries.emplace_back("Calibration " + n + "-x", std::to_string(GridPoints[i].x));
        entries.emplace_back("Calibration " + n + "-y", std::to_string(GridPoints[i].y));
    }
    for (std::size_t j = 0; j < SecondaryPoints.size(); ++j) {
        const std::string n = std::to_string(j + 1);
        entries.emplace_back("Calibration_2 " + n + "-x", std::to_string(SecondaryPoints[j].x));
        entries.emplace_back("Calibration_2 " + n + "-y", std::to_string(SecondaryPoints[j].y));
    }
    // One replacement of the file, so a crash never leaves half of a calibration stored. A
    // failed write must not be followed by the reload: that would bring back the old points
    // and silently throw the new calibration away.
    if (!file.WriteStrings(kSection, entries)) {
        Log(logcat::Calibration, "cannot store the calibration in " + storage_.SettingsPath +
                                     "; it is kept in memory only");
        return StoreOutcome::WriteFailed;
    }
    if (storage_.ReloadSettings)
        LoadPoints(storage_.ReloadSettings());
    if (!file.WriteInt(kSection, "Projector Position", ProjectorPosition)) {
        Log(logcat::Calibration, "cannot store the projector position in " + storage_.SettingsPath);
        return StoreOutcome::WriteFailed;
    }
    return StoreOutcome::Stored;
}

StoreOutcome CalibrationTable::BuildCalibration(bool store) {
    if (ProjectorPosition == projector_position::Upright)
        DeriveSecondaryPoints();
    StoreOutcome outcome = StoreOutcome::NotRequested;
    if (store) {
        // The precise mapping undoes the push below with the size it was done for.
        CalibratedWidth = ScreenWidth;
        CalibratedHeight = ScreenHeight;
        if (ProjectorPosition == projector_position::Upright)
            ExtrapolateBorderPoints();
        outcome = StorePoints();
        Log(logcat::Calibration, FormatQuality(AssessCalibration(*this)));
    }

    const auto& P = GridPoints;
    const auto& Qs = SecondaryPoints;
    region_ = PolygonRegion({P[0], Qs[4], P[1], Qs[5], P[2], Qs[8], P[5], Qs[13], P[8], Qs[15],
                             P[7], Qs[14], P[6], Qs[11], P[3], Qs[6]});

    if (ProjectorPosition == projector_position::Upright) {
        topZone_ = PolygonRegion({{0, 0}, P[0], Qs[4], P[1], Qs[5], P[2], {kCameraWidth, 0}});
        bottomZone_ = PolygonRegion({P[6], Qs[14], P[7], Qs[15], P[8],
                                     {kCameraWidth, kCameraHeight}, {0, kCameraHeight}});
        leftBand_ = {0, 0, P[3].x, kCameraHeight};
        rightBand_ = {P[5].x, 0, kCameraWidth, kCameraHeight};
    }

    std::int64_t regionPixels = 0;
    PixelRect pixelBox{};
    if (Mapping == calibration_mapping::Precise) {
        // The region, its box and the scan rectangle are those of the specified mapping;
        // every entry of the table comes from the lattice.
        RegionPass(region_, regionPixels, pixelBox);
        SetCalibratedBox(regionPixels, pixelBox);
        FillPreciseTable(*this, table_);
        scanRect_ = kFrame;
        return outcome;
    }
    MapPass(regionPixels, pixelBox);

    const PixelRect area = SetCalibratedBox(regionPixels, pixelBox);
    scanRect_ = area;

    FillBorderPass(area);
    // Each entry shifts on its own, so the area is walked along the table's columns.
    const ZoneShift shift(ScreenWidth, ScreenHeight, ProjectorPosition);
    for (std::int32_t x = area.left; x < area.right; ++x)
        for (std::int32_t y = area.top; y < area.bottom; ++y)
            shift.Apply(At(x, y));

    scanRect_ = kFrame;
    return outcome;
}

PixelRect CalibrationTable::SetCalibratedBox(std::int64_t regionPixels, PixelRect pixelBox) {
    PixelRect area{};
    calibratedBox_ = {};
    if (regionPixels > 0) {
        IncludeRowsOutsideFrame(region_, pixelBox);
        calibratedBox_ = {std::max(pixelBox.left, 0), std::max(pixelBox.top, 0),
                          std::min(pixelBox.right, kCameraWidth),
                          std::min(pixelBox.bottom, kCameraHeight)};
        using I = std::int64_t;
        const I mx = 2 * I{Targets.ShiftX};
        const I my = 2 * I{Targets.ShiftY};
        area = {static_cast<std::int32_t>(std::clamp<I>(calibratedBox_.left - mx, 0, kCameraWidth)),
                static_cast<std::int32_t>(std::clamp<I>(calibratedBox_.top - my, 0, kCameraHeight)),
                static_cast<std::int32_t>(std::clamp<I>(calibratedBox_.right + mx, 0, kCameraWidth)),
                static_cast<std::int32_t>(
                    std::clamp<I>(calibratedBox_.bottom + my, 0, kCameraHeight))};
    }
    return area;
}

void CalibrationTable::MapPass(std::int64_t& regionPixels, PixelRect& pixelBox) {
    std::array<PolygonRegion, 16> cells;
    std::array<CellMapping, 16> mappings;
    for (int c = 0; c < 16; ++c) {
        cells[static_cast<std::size_t>(c)] = CellPolygon(c);
        mappings[static_cast<std::size_t>(c)] = MakeCellMapping(*this, c);
    }

    PolygonRegion::RowSpans regionSpans;
    PolygonRegion::RowSpans cellSpans;
    std::array<std::uint16_t, kCameraWidth> cellMask;
    // Cell c qualifies for a pixel when it holds the pixel and the cell below (c + 4) does
    // not; bit c of (mask >> 4) is cell c + 4, zero for the bottom row.
    auto qualifying = [&cellMask](std::int32_t x) {
        const unsigned mask = cellMask[static_cast<std::size_t>(x)];
        return mask & ~(mask >> 4) & 0xFFFFu;
    };
    for (std::int32_t y = 0; y < kCameraHeight; ++y) {
        // Unclipped, so that the pixel box also sees the runs left and right of the frame.
        const std::size_t n = region_.SpansOfRow(y, kAnyXBegin, kAnyXEnd, regionSpans);
        if (n == 0)
            continue;
        Include(pixelBox, regionSpans[0].begin, y, regionSpans[n - 1].end, y + 1);
        cellMask.fill(0);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::size_t m = cells[c].SpansOfRow(y, 0, kCameraWidth, cellSpans);
            for (std::size_t s = 0; s < m; ++s)
                for (std::int32_t x = cellSpans[s].begin; x < cellSpans[s].end; ++x)
                    cellMask[static_cast<std::size_t>(x)] |= static_cast<std::uint16_t>(1u << c);
        }
        for (std::size_t s = 0; s < n; ++s) {
            const std::int32_t begin = std::max(regionSpans[s].begin, 0);
            const std::int32_t end = std::min(regionSpans[s].end, kCameraWidth);
            if (begin >= end)
                continue;
            regionPixels += end - begin;
            // Runs of pixels that go to the same cell share the cell's row constants.
            for (std::int32_t x = begin; x < end;) {
                const unsigned q = qualifying(x);
                std::int32_t runEnd = x + 1;
                while (runEnd < end && qualifying(runEnd) == q)
                    ++runEnd;
                if (q == 0) {
                    for (; x < runEnd; ++x)
                        At(x, y) = kUnknownEntry;
                } else {
                    const CellRow row(mappings[static_cast<std::size_t>(std::countr_zero(q))], y);
                    for (; x < runEnd; ++x)
                        At(x, y) = row.Map(x);
                }
            }
        }
    }
}

void CalibrationTable::FillBorderPass(const PixelRect& a) {
    if (a.IsEmpty())
        return;
    const auto& P = GridPoints;
    const PixelRect tlr{a.left, a.top, P[0].x, P[0].y};
    const PixelRect trr{P[2].x, a.top, a.right, P[2].y};
    const PixelRect blr{a.left, P[6].y, P[6].x, a.bottom};
    const PixelRect brr{P[8].x, P[8].y, a.right, a.bottom};
    const PolygonRegion top({P[0], P[1], P[2], {P[2].x, a.top}, {P[0].x, a.top}});
    const PolygonRegion left({P[0], P[3], P[6], {a.left, P[6].y}, {a.left, P[0].y}});
    const PolygonRegion bottom({P[6], P[7], P[8], {P[8].x, a.bottom}, {P[6].x, a.bottom}});
    const PolygonRegion right({P[2], P[5], P[8], {a.right, P[8].y}, {a.right, P[2].y}});

    for (std::int32_t y = a.top; y < a.bottom; ++y) {
        for (std::int32_t x = a.left; x < a.right; ++x) {
            PixelPoint& e = At(x, y);
            if (e != kUnknownEntry)
                continue;
            if (InFrame(P[0]) && tlr.Contains(x, y)) {
                e = At(P[0].x, P[0].y);
            } else if (InFrame(P[2]) && trr.Contains(x, y)) {
                e = At(P[2].x, P[2].y);
            } else if (InFrame(P[6]) && blr.Contains(x, y)) {
                e = At(P[6].x, P[6].y);
            } else if (InFrame(P[8]) && brr.Contains(x, y)) {
                e = At(P[8].x, P[8].y);
            } else if (top.Contains(x, y)) {
                for (std::int32_t yy = y + 1; yy < kCameraHeight; ++yy) {
                    if (const std::int32_t v = At(x, yy).x; v != kUnknownCoordinate) {
                        for (std::int32_t i = y; i < yy; ++i)
                            At(x, i).x = v;
                        break;
                    }
                }
            } else if (left.Contains(x, y)) {
                for (std::int32_t xx = x + 1; xx < kCameraWidth; ++xx) {
                    if (const std::int32_t v = At(xx, y).y; v != kUnknownCoordinate) {
                        for (std::int32_t i = x; i < xx; ++i)
                            At(i, y).y = v;
                        break;
                    }
                }
            } else if (bottom.Contains(x, y)) {
                for (std::int32_t yy = y - 1; yy >= 0; --yy) {
                    if (const std::int32_t v = At(x, yy).x; v != kUnknownCoordinate) {
                        for (std::int32_t i = y; i < a.bottom; ++i)
                            At(x, i).x = v;
                        break;
                    }
                }
            } else if (right.Contains(x, y)) {
                for (std::int32_t xx = x - 1; xx >= 0; --xx) {
                    if (const std::int32_t v = At(xx, y).y; v != kUnknownCoordinate) {
                        for (std::int32_t i = x; i < a.right; ++i)
                            At(i, y).y = v;
                        break;
                    }
                }
            }
        }
    }
}

} // namespace brivanta
