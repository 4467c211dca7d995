// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/PolygonRegion.h"

#include <algorithm>

namespace brivanta {

namespace {

// Products of two 32-bit differences need 65 bits; GCC's 128-bit integer keeps the pixel
// test exact for every stored point, however far outside the frame.
__extension__ typedef __int128 Wide;

// Differences below this in magnitude multiply within 64 bits.
constexpr std::int64_t kNarrow = std::int64_t{1} << 31;

// Division rounded up for either sign of the operands. Built-in division truncates towards zero,
// which already rounds negative quotients up, so only an inexact positive one needs the extra 1: 7
// / 2 gives 4 and -7 / 2 gives -3.
template <typename T>
T CeilDiv(T num, T den) noexcept {
    T q = num / den;
    const T r = num % den;
    if (r != 0 && ((r > 0) == (den > 0)))
        ++q;
    return q;
}

} // namespace

PolygonRegion::PolygonRegion(std::vector<PixelPoint> vertices) : vertices_(std::move(vertices)) {
    // Afterwards vertices_ is empty or holds 3 to kMaxVertices points. CrossingsOfRow relies on
    // the upper limit, since an edge adds at most one entry to its fixed array.
    if (vertices_.size() > kMaxVertices)
        vertices_.resize(kMaxVertices);
    if (vertices_.size() < 3)
        vertices_.clear();
}

std::size_t PolygonRegion::CrossingsOfRow(std::int32_t y,
                                          std::array<Crossing, kMaxVertices>& out) const noexcept {
    std::size_t n = 0;
    const std::size_t count = vertices_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const PixelPoint a = vertices_[i];
        const PixelPoint b = vertices_[(i + 1) % count];
        if (a.y == b.y)
            continue;
        const bool down = a.y < b.y;
        const std::int32_t lo = down ? a.y : b.y;
        const std::int32_t hi = down ? b.y : a.y;
        // The half-open row range makes a vertex shared by two edges running the same way count
        // once, not twice.
        if (y < lo || y >= hi)
            continue;
        // The crossing lies between a.x and b.x, so the threshold fits in 64 bits. The
        // product needs the wide type only when both differences exceed 31 bits.
        const std::int64_t dy = std::int64_t{y} - a.y;
        const std::int64_t dx = std::int64_t{b.x} - a.x;
        const std::int64_t den = std::int64_t{b.y} - a.y;
        std::int64_t step = 0;
        if (dy < kNarrow && dy > -kNarrow && dx < kNarrow && dx > -kNarrow)
            step = CeilDiv(dy * dx, den);
        else
            step = static_cast<std::int64_t>(CeilDiv(Wide{dy} * Wide{dx}, Wide{den}));
        // The threshold is the crossing rounded up, so x < threshold is the same as x lying
        // strictly left of the exact crossing. The edge (0, 0) to (5, 2) crosses row 1 at 2.5 and
        // stores 3, which covers pixel 2. Walking an edge the other way gives the same threshold
        // with the opposite direction.
        out[n++] = {a.x + step, down ? 1 : -1};
    }
    return n;
}

bool PolygonRegion::Contains(std::int32_t x, std::int32_t y) const noexcept {
    std::array<Crossing, kMaxVertices> crossings;
    const std::size_t n = CrossingsOfRow(y, crossings);
    int winding = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (x < crossings[i].threshold)
            winding += crossings[i].direction;
    }
    return winding != 0;
}

std::size_t PolygonRegion::SpansOfRow(std::int32_t y, std::int32_t xBegin, std::int32_t xEnd,
                                      RowSpans& out) const noexcept {
    std::array<Crossing, kMaxVertices> crossings;
    const std::size_t n = CrossingsOfRow(y, crossings);
    std::sort(crossings.begin(), crossings.begin() + static_cast<std::ptrdiff_t>(n),
              [](const Crossing& l, const Crossing& r) { return l.threshold < r.threshold; });

    // Left of every threshold all crossings count; each threshold passed drops one.
    int winding = 0;
    for (std::size_t i = 0; i < n; ++i)
        winding += crossings[i].direction;

    std::size_t spans = 0;
    std::int64_t from = xBegin;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t to = crossings[i].threshold;
        if (winding != 0) {
            const std::int64_t b = std::max<std::int64_t>(from, xBegin);
            const std::int64_t e = std::min<std::int64_t>(to, xEnd);
            if (b < e) {
                // Overlapping parts of the polygon can split a run at a threshold where the
                // winding stays non-zero; such touching pieces are joined into one span.
                if (spans > 0 && out[spans - 1].end == b)
                    out[spans - 1].end = static_cast<std::int32_t>(e);
                else if (spans < out.size())
                    out[spans++] = {static_cast<std::int32_t>(b), static_cast<std::int32_t>(e)};
            }
        }
        // For the rectangle (2, 0), (6, 0), (6, 4), (2, 4), row 1 has thresholds 2 (direction -1)
        // and 6 (+1). Winding starts at 0, becomes 1 past 2, and yields the run [2, 6). After the
        // last threshold it is back at 0, so nothing is left to emit.
        winding -= crossings[i].direction;
        from = std::max(from, to);
    }
    return spans;
}

PixelRect PolygonRegion::Bounds() const noexcept {
    if (vertices_.empty())
        return {};
    PixelRect box{vertices_[0].x, vertices_[0].y, vertices_[0].x, vertices_[0].y};
    for (const PixelPoint& p : vertices_) {
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    // Vertices that all share one row or one column give a box without pixels, returned as the
    // zero rectangle.
    if (box.IsEmpty())
        return {};
    return box;
}

} // namespace brivanta
