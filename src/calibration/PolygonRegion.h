// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brivanta {

/// A pixel position: camera pixels (y = 0 the top picture row) or screen pixels, by context.
struct PixelPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

/// A rectangle of pixels: left and top inclusive, right and bottom exclusive. A rectangle
/// with right <= left or bottom <= top holds no pixel.
struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    [[nodiscard]] constexpr bool Contains(std::int32_t x, std::int32_t y) const noexcept {
        return x >= left && x < right && y >= top && y < bottom;
    }
    [[nodiscard]] constexpr bool IsEmpty() const noexcept { return right <= left || bottom <= top; }

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// A run of pixels [begin, end) of one row.
struct PixelSpan {
    std::int32_t begin = 0;
    std::int32_t end = 0;
};

/// A closed polygon filled with the non-zero winding rule, tested at integer pixels.
///
/// Boundary convention: an edge counts for the rows y0 <= y < y1 between its end points (the
/// upper end in, the lower end out; horizontal edges never count), and it counts for pixel
/// (x, y) when it crosses row y strictly right of x. A pixel is inside when the edges that
/// count for it wind a non-zero number of times. So pixels on a left or top edge are inside
/// and pixels on a right or bottom edge are outside, the same as sampling the polygon at
/// (x + e, y + e) for a vanishing e > 0. Two polygons that share an edge (the lattice cells)
/// therefore split the pixels on it without overlap or gap. The arithmetic is exact for any
/// 32-bit vertex coordinates.
class PolygonRegion {
public:
    static constexpr std::size_t kMaxVertices = 16;
    static constexpr std::size_t kMaxSpans = kMaxVertices / 2 + 1;
    using RowSpans = std::array<PixelSpan, kMaxSpans>;

    /// The empty region: it contains no pixel.
    PolygonRegion() = default;

    /// The polygon through the vertices in order, closed back to the first. Up to
    /// kMaxVertices vertices; further ones are ignored. Fewer than three give the empty region.
    explicit PolygonRegion(std::vector<PixelPoint> vertices);

    [[nodiscard]] bool Contains(std::int32_t x, std::int32_t y) const noexcept;

    /// The runs of row y inside the region, clipped to [xBegin, xEnd), left to right, written
    /// to out; returns how many.
    std::size_t SpansOfRow(std::int32_t y, std::int32_t xBegin, std::int32_t xEnd,
                           RowSpans& out) const noexcept;

    /// Bounding box of the vertices (right and bottom exclusive, as the pixel convention
    /// leaves the right and bottom edges out); (0, 0, 0, 0) when the polygon has no area.
    [[nodiscard]] PixelRect Bounds() const noexcept;

    [[nodiscard]] const std::vector<PixelPoint>& Vertices() const noexcept { return vertices_; }

private:
    struct Crossing {
        std::int64_t threshold; ///< the edge counts for pixels x < threshold
        int direction;          ///< +1 downward edge, -1 upward edge
    };
    std::size_t CrossingsOfRow(std::int32_t y,
                               std::array<Crossing, kMaxVertices>& out) const noexcept;

    std::vector<PixelPoint> vertices_;
};

} // namespace brivanta
