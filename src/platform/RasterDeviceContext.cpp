// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RasterDeviceContext.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace brivanta {

namespace {

/// The clipped rectangle that a stroke may touch, with one mark per pixel.
class CoverageMask {
public:
    // right and bottom are exclusive. A rectangle clipped away entirely has right below left, and
    // the clamp to 0 turns that into an empty mask instead of a negative size.
    CoverageMask(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
        : left_(left), top_(top), width_(std::max<std::int64_t>(0, right - left)),
          height_(std::max<std::int64_t>(0, bottom - top)),
          marks_(static_cast<std::size_t>(width_ * height_), 0) {}

    bool Empty() const { return width_ == 0 || height_ == 0; }
    std::int64_t Left() const { return left_; }
    std::int64_t Top() const { return top_; }
    std::int64_t Right() const { return left_ + width_; }
    std::int64_t Bottom() const { return top_ + height_; }

    // Pixels outside the mask are ignored, so the segment functions need not clip the minor axis.
    // Marking a pixel twice changes nothing.
    void Mark(std::int64_t x, std::int64_t y) {
        if (x >= left_ && x < Right() && y >= top_ && y < Bottom())
            marks_[static_cast<std::size_t>((y - top_) * width_ + (x - left_))] = 1;
    }
    // Has no bounds check: x and y must lie within Left to Right and Top to Bottom, ends excluded.
    bool Marked(std::int64_t x, std::int64_t y) const {
        return marks_[static_cast<std::size_t>((y - top_) * width_ + (x - left_))] != 0;
    }

private:
    std::int64_t left_, top_, width_, height_;
    std::vector<unsigned char> marks_;
};

/// Marks a one-pixel Bresenham line from a to b without b. Step i along the major axis sits
/// at minor offset round-half-down(i * minor / major), which is what the incremental
/// algorithm produces; the closed form lets the steps outside the mask be skipped.
void MarkThinSegment(CoverageMask& mask, DevicePoint a, DevicePoint b) {
    const std::int64_t dx = std::llabs(std::int64_t{b.x} - a.x);
    const std::int64_t dy = std::llabs(std::int64_t{b.y} - a.y);
    const std::int64_t sx = b.x >= a.x ? 1 : -1;
    const std::int64_t sy = b.y >= a.y ? 1 : -1;
    const bool xMajor = dx >= dy;
    const std::int64_t major = xMajor ? dx : dy;
    const std::int64_t minor = xMajor ? dy : dx;
    // A segment of no length marks nothing, and major is a divisor below.
    if (major == 0)
        return;

    // Steps whose major coordinate lies inside the mask.
    const std::int64_t start = xMajor ? a.x : a.y;
    const std::int64_t step = xMajor ? sx : sy;
    const std::int64_t lo = xMajor ? mask.Left() : mask.Top();
    const std::int64_t hi = (xMajor ? mask.Right() : mask.Bottom()) - 1;
    // Turns the mask's range into step numbers. Going left from x = 10 over columns 0 to 7, the
    // steps inside are 10 - 7 = 3 to 10 - 0 = 10.
    std::int64_t first = step > 0 ? lo - start : start - hi;
    std::int64_t last = step > 0 ? hi - start : start - lo;
    first = std::max<std::int64_t>(first, 0);
    // Stopping at major - 1 leaves b out; in a polyline the next segment starts there, so only the
    // last point stays unmarked by its own segment.
    last = std::min<std::int64_t>(last, major - 1);

    // Coordinates span up to 2^32, so the products need more than 64 bits.
    __extension__ typedef __int128 Wide;
    for (std::int64_t i = first; i <= last; ++i) {
        // With major 4 and minor 2, steps 0 to 3 give offsets 0, 0, 1, 1: step 1 is exactly one
        // half and rounds down.
        const auto offset = static_cast<std::int64_t>((Wide{2} * minor * i + major - 1) / (Wide{2} * major));
        if (xMajor)
            mask.Mark(a.x + sx * i, a.y + sy * offset);
        else
            mask.Mark(a.x + sx * offset, a.y + sy * i);
    }
}

/// Marks every pixel whose centre lies within radius of the segment a-b.
void MarkWideSegment(CoverageMask& mask, DevicePoint a, DevicePoint b, double radius) {
    // The cast drops the fraction, so one more pixel keeps the box wide enough: radius 1.5 gives
    // 2.
    const std::int64_t reach = static_cast<std::int64_t>(radius) + 1;
    const std::int64_t left = std::max(mask.Left(), std::int64_t{std::min(a.x, b.x)} - reach);
    const std::int64_t right = std::min(mask.Right(), std::int64_t{std::max(a.x, b.x)} + reach + 1);
    const std::int64_t top = std::max(mask.Top(), std::int64_t{std::min(a.y, b.y)} - reach);
    const std::int64_t bottom = std::min(mask.Bottom(), std::int64_t{std::max(a.y, b.y)} + reach + 1);

    const double ax = a.x, ay = a.y;
    const double vx = double(b.x) - ax, vy = double(b.y) - ay;
    const double length2 = vx * vx + vy * vy;
    const double r2 = radius * radius;
    for (std::int64_t y = top; y < bottom; ++y) {
        for (std::int64_t x = left; x < right; ++x) {
            const double px = double(x) - ax, py = double(y) - ay;
            // t is the pixel's projection on the segment, 0 at a and 1 at b. Clamping it measures
            // from the nearer end beyond them, which makes round caps and joins; a segment of no
            // length becomes a disc.
            double t = length2 > 0 ? (px * vx + py * vy) / length2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const double ex = px - t * vx, ey = py - t * vy;
            // Comparing squares avoids a root. At width 3 the limit is 2.25, so a horizontal line
            // takes the rows at distance 0 and 1 (1 <= 2.25) but not 2 (4 > 2.25).
            if (ex * ex + ey * ey <= r2)
                mask.Mark(x, y);
        }
    }
}

std::uint32_t ToPixelColor(ColorRef c) {
    // Swaps the lowest and third bytes and clears the top one: 0x00112233 becomes 0x00332211.
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

} // namespace

Pen RasterDeviceContext::SelectPen(const Pen& pen) {
    const Pen old = pen_;
    pen_ = pen;
    return old;
}

RasterOp RasterDeviceContext::SetRop2(RasterOp op) {
    const RasterOp old = rop_;
    rop_ = op;
    return old;
}

DevicePoint RasterDeviceContext::MoveTo(DevicePoint to) {
    const DevicePoint old = position_;
    position_ = to;
    return old;
}

void RasterDeviceContext::LineTo(DevicePoint to) {
    // The line starts at the current position, which moves on to the end even when Stroke draws
    // nothing, so calls chain.
    const DevicePoint line[2] = {position_, to};
    Stroke(line);
    position_ = to;
}

void RasterDeviceContext::Polyline(std::span<const DevicePoint> points) {
    // Stroke reads points[0] unchecked, so an empty span must not reach it. The current position
    // is neither used nor changed.
    if (points.size() >= 2)
        Stroke(points);
}

// Works in two passes, marking the whole stroke first and combining colours afterwards. Each pixel
// thus gets the raster op once even where segments overlap; with an op such as XOR a second pass
// would undo the first.
void RasterDeviceContext::Stroke(std::span<const DevicePoint> points) {
    if (!target_.Bits || target_.Width <= 0 || target_.Height <= 0)
        return;
    const bool wide = pen_.Width > 1;
    const double radius = wide ? pen_.Width / 2.0 : 0.0;
    const std::int64_t reach = wide ? static_cast<std::int64_t>(radius) + 1 : 0;

    std::int64_t left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
    for (const DevicePoint& p : points) {
        left = std::min<std::int64_t>(left, p.x);
        right = std::max<std::int64_t>(right, p.x);
        top = std::min<std::int64_t>(top, p.y);
        bottom = std::max<std::int64_t>(bottom, p.y);
    }
    // The bounding box, grown by the pen's reach, is cut to the target, so every mask coordinate
    // is also a valid pixel of the bitmap. The + 1 makes the right and bottom ends exclusive.
    CoverageMask mask(std::max<std::int64_t>(0, left - reach), std::max<std::int64_t>(0, top - reach),
                      std::min<std::int64_t>(target_.Width, right + reach + 1),
                      std::min<std::int64_t>(target_.Height, bottom + reach + 1));
    if (mask.Empty())
        return;

    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (wide)
            MarkWideSegment(mask, points[i], points[i + 1], radius);
        else
            MarkThinSegment(mask, points[i], points[i + 1]);
    }

    const std::uint32_t pen = ToPixelColor(pen_.Color);
    auto* base = reinterpret_cast<unsigned char*>(target_.Bits);
    for (std::int64_t y = mask.Top(); y < mask.Bottom(); ++y) {
        // The stride counts bytes, so the row is found through a byte pointer before it is read as
        // 32-bit pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(base + y * target_.StrideBytes);
        for (std::int64_t x = mask.Left(); x < mask.Right(); ++x) {
            if (!mask.Marked(x, y))
                continue;
            const std::uint32_t old = row[x];
            // The raster op sees only the low 24 bits of the old pixel; its top byte is put back
            // from the old value.
            row[x] = (old & 0xFF000000u) | ApplyRasterOp(rop_, pen, old & 0x00FFFFFFu);
        }
    }
}

} // namespace brivanta
