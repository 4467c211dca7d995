#include "calibration/CalibrationTable.h"

#include "platform/Log.h"
#include "shell/ProfileFile.h"
#include "shell/SettingsStore.h"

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

void CalibrationTable::DeriveSecondaryPoints() {
    auto point = [this](int i) {
        return i < 9 ? GridPoints[static_cast<std::size_t>(i)]
                     : SecondaryPoints[static_cast<std::size_t>(i - 9)];
    };
    for (const Derivation& dv : kDerivations) {
        auto p = IntersectLines(point(dv.a), point(dv.b), point(dv.c), point(dv.d));
        if (!p) {
            const PixelPoint g1 = point(dv.g1);
            const PixelPoint g2 = point(dv.g2);
            p = PixelPoint{static_cast<std::int32_t>((std::int64_t{g1.x} + g2.x) / 2),
                           static_cast<std::int32_t>((std::int64_t{g1.y} + g2.y) / 2)};
            Log(logcat::Calibration, "lattice point " + std::to_string(dv.target) +
                                         " has no intersection; using the grid midpoint");
        }
        SecondaryPoints[static_cast<std::size_t>(dv.target)] = *p;
    }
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
            left.x = SaturateInt32(vl - ((I{LatticePoint(1, row).x} - vl) * fx) / ax - 1);
            PixelPoint& right = LatticeRef(4, row);
            const I vr = right.x;
            right.x = SaturateInt32(vr + ((vr - LatticePoint(3, row).x) * fx) / ax + 1);
        }
    } else {
        Log(logcat::Calibration, "screen too narrow for the targets; border x not extrapolated");
    }
    if (ay >= 1) {
        for (int col = 0; col < 5; ++col) {
            PixelPoint& top = LatticeRef(col, 0);
            const I vt = top.y;
            top.y = SaturateInt32(vt - ((I{LatticePoint(col, 1).y} - vt) * fy) / ay - 1);
            PixelPoint& bottom = LatticeRef(col, 4);
            const I vb = bottom.y;
            bottom.y = SaturateInt32(vb + ((vb - LatticePoint(col, 3).y) * fy) / ay + 1);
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
    const int r = c / 4;
    const int k = c % 4;
    const PixelPoint tl = LatticePoint(k, r);
    const PixelPoint tr = LatticePoint(k + 1, r);
    const PixelPoint br = LatticePoint(k + 1, r + 1);
    const PixelPoint bl = LatticePoint(k, r + 1);

    // v0 + (v1 - v0) * (t - t0) / (t1 - t0): the coordinate of an edge at t. The product is
    // the 32-bit one whenever that does not overflow; a zero denominator leaves it undefined.
    bool ok = true;
    auto edge = [&ok](std::int32_t v0, std::int32_t v1, std::int32_t t, std::int32_t t0,
                      std::int32_t t1) {
        const std::int64_t den = std::int64_t{t1} - t0;
        if (den == 0) {
            ok = false;
            return 0.0;
        }
        const double num = static_cast<double>(std::int64_t{v1} - v0) *
                           static_cast<double>(std::int64_t{t} - t0);
        return static_cast<double>(v0) + num / static_cast<double>(den);
    };
    double left = edge(tl.x, bl.x, y, tl.y, bl.y);
    double right = edge(tr.x, br.x, y, tr.y, br.y);
    double top = edge(tl.y, tr.y, x, tl.x, tr.x);
    double bottom = edge(bl.y, br.y, x, bl.x, br.x);
    if (!ok)
        return kUnknownEntry;

    const double frameRight = kCameraWidth;
    const double frameBottom = kCameraHeight;
    switch (c) {
    case 3:
        right = std::min(right, frameRight);
        top = std::max(top, 0.0);
        break;
    case 7:
    case 11:
        right = std::min(right, frameRight);
        break;
    case 12:
        left = std::max(left, 0.0);
        bottom = std::min(bottom, frameBottom);
        break;
    case 15:
        right = std::min(right, frameRight);
        bottom = std::min(bottom, frameBottom);
        break;
    default:
        break;
    }
    if (right - left == 0.0 || bottom - top == 0.0)
        return kUnknownEntry;
    // Inside a sound cell the pixel's place lies within [0, 1] of the cell's width and height.
    // A folded cell, or one stretched by a point far outside the frame, can put it many cells
    // away; such an extrapolation says nothing about the screen.
    const double u = (x - left) / (right - left);
    const double v = (y - top) / (bottom - top);
    if (!(u >= -kCellSlack && u <= 1.0 + kCellSlack && v >= -kCellSlack && v <= 1.0 + kCellSlack))
        return kUnknownEntry;

    using I = std::int64_t;
    const I w = ScreenWidth;
    const I h = ScreenHeight;
    const std::array<I, 4> baseX{0, w / 4, w / 2, 3 * (w / 4)};
    const std::array<I, 4> baseY{0, h / 4, h / 2, 3 * (h / 4)};
    const auto fx = TruncToInt((x - left) * static_cast<double>(w / 4 + 1) / (right - left));
    const auto fy = TruncToInt((y - top) * static_cast<double>(h / 4 + 1) / (bottom - top));
    if (!fx || !fy)
        return kUnknownEntry;
    I sx = baseX[static_cast<std::size_t>(k)] + *fx;
    I sy = baseY[static_cast<std::size_t>(r)] + *fy;
    switch (ProjectorPosition) {
    case projector_position::Turned:
        sx = w - sx;
        sy = h - sy;
        break;
    case projector_position::MirroredX:
        sx = w - sx;
        break;
    case projector_position::MirroredY:
        sy = h - sy;
        break;
    default:
        break;
    }
    if (!FitsInt32(sx) || !FitsInt32(sy))
        return kUnknownEntry;
    return {static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy)};
}

void CalibrationTable::ShiftByZone(PixelPoint& entry) const noexcept {
    using I = std::int64_t;
    const I w = ScreenWidth;
    const I h = ScreenHeight;
    const I x = entry.x;
    const I y = entry.y;
    switch (ProjectorPosition) {
    case projector_position::Upright:
    case projector_position::MirroredX:
        if (InRect(x, y, 0, h / 6, w, h / 3))
            entry.y = SaturateInt32(y + 3);
        else if (InRect(x, y, 0, 5 * h / 8, w / 6, h - h / 8) ||
                 InRect(x, y, w - w / 6, 5 * h / 8, w, h - h / 8))
            entry.y = SaturateInt32(y + 4);
        break;
    case projector_position::Turned:
    case projector_position::MirroredY:
        if (InRect(x, y, 0, h / 14, w, 3 * h / 7) || InRect(x, y, 0, 4 * h / 7, w, 6 * h / 7))
            entry.y = SaturateInt32(y - 4);
        break;
    default:
        break;
    }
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
        if (ProjectorPosition == projector_position::Upright)
            ExtrapolateBorderPoints();
        outcome = StorePoints();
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
    MapPass(regionPixels);

    PixelRect area{};
    calibratedBox_ = {};
    if (regionPixels > 0) {
        const PixelRect b = region_.Bounds();
        calibratedBox_ = {std::max(b.left, 0), std::max(b.top, 0), std::min(b.right, kCameraWidth),
                          std::min(b.bottom, kCameraHeight)};
        using I = std::int64_t;
        const I mx = 2 * I{Targets.ShiftX};
        const I my = 2 * I{Targets.ShiftY};
        area = {static_cast<std::int32_t>(std::clamp<I>(calibratedBox_.left - mx, 0, kCameraWidth)),
                static_cast<std::int32_t>(std::clamp<I>(calibratedBox_.top - my, 0, kCameraHeight)),
                static_cast<std::int32_t>(std::clamp<I>(calibratedBox_.right + mx, 0, kCameraWidth)),
                static_cast<std::int32_t>(
                    std::clamp<I>(calibratedBox_.bottom + my, 0, kCameraHeight))};
    }
    scanRect_ = area;

    FillBorderPass(area);
    for (std::int32_t y = area.top; y < area.bottom; ++y)
        for (std::int32_t x = area.left; x < area.right; ++x)
            ShiftByZone(At(x, y));

    scanRect_ = kFrame;
    return outcome;
}

void CalibrationTable::MapPass(std::int64_t& regionPixels) {
    std::array<PolygonRegion, 16> cells;
    for (int c = 0; c < 16; ++c)
        cells[static_cast<std::size_t>(c)] = CellPolygon(c);

    PolygonRegion::RowSpans regionSpans;
    PolygonRegion::RowSpans cellSpans;
    std::array<std::uint16_t, kCameraWidth> cellMask;
    for (std::int32_t y = 0; y < kCameraHeight; ++y) {
        const std::size_t n = region_.SpansOfRow(y, 0, kCameraWidth, regionSpans);
        if (n == 0)
            continue;
        cellMask.fill(0);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::size_t m = cells[c].SpansOfRow(y, 0, kCameraWidth, cellSpans);
            for (std::size_t s = 0; s < m; ++s)
                for (std::int32_t x = cellSpans[s].begin; x < cellSpans[s].end; ++x)
                    cellMask[static_cast<std::size_t>(x)] |= static_cast<std::uint16_t>(1u << c);
        }
        for (std::size_t s = 0; s < n; ++s) {
            for (std::int32_t x = regionSpans[s].begin; x < regionSpans[s].end; ++x) {
                // Cell c qualifies when it holds the pixel and the cell below (c + 4) does
                // not; bit c of (mask >> 4) is cell c + 4, zero for the bottom row.
                const unsigned mask = cellMask[static_cast<std::size_t>(x)];
                const unsigned qualifying = mask & ~(mask >> 4) & 0xFFFFu;
                At(x, y) = qualifying != 0 ? MapInCell(x, y, std::countr_zero(qualifying))
                                           : kUnknownEntry;
            }
            regionPixels += regionSpans[s].end - regionSpans[s].begin;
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
