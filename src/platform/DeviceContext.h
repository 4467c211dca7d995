// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>

namespace brivanta {

/// A colour as 0x00BBGGRR.
using ColorRef = std::uint32_t;

/// A point in device pixels: x to the right, y down, origin at the target's top-left pixel.
struct DevicePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const DevicePoint&, const DevicePoint&) = default;
};

/// How a pen pixel P combines with the destination pixel D, bit by bit. The values are the
/// binary raster operations of GDI (value - 1 is the truth table: bit 2P+D holds the result).
enum class RasterOp : int {
    Black = 1,        ///< 0
    NotMergePen = 2,  ///< ~(P | D)
    MaskNotPen = 3,   ///< ~P & D
    NotCopyPen = 4,   ///< ~P
    MaskPenNot = 5,   ///< P & ~D
    Not = 6,          ///< ~D
    XorPen = 7,       ///< P ^ D
    NotMaskPen = 8,   ///< ~(P & D)
    MaskPen = 9,      ///< P & D: the highlighter
    NotXorPen = 10,   ///< ~(P ^ D)
    Nop = 11,         ///< D
    MergeNotPen = 12, ///< ~P | D
    CopyPen = 13,     ///< P: the default
    MergePenNot = 14, ///< P | ~D
    MergePen = 15,    ///< P | D
    White = 16,       ///< 1
};

/// Applies op to one 24-bit colour pair (the bits above 24 of the result are 0).
constexpr std::uint32_t ApplyRasterOp(RasterOp op, std::uint32_t pen, std::uint32_t dst) noexcept {
    const unsigned table = static_cast<unsigned>(op) - 1;
    std::uint32_t r = 0;
    if (table & 1u)
        r |= ~pen & ~dst;
    if (table & 2u)
        r |= ~pen & dst;
    if (table & 4u)
        r |= pen & ~dst;
    if (table & 8u)
        r |= pen & dst;
    return r & 0x00FFFFFFu;
}

/// A solid pen. Width 0 or 1 is a one-pixel line; wider pens have round ends and joins.
struct Pen {
    ColorRef Color = 0;
    std::int32_t Width = 1;
};

/// A drawing target with the current pen, raster operation and position, drawing lines as
/// GDI does. Every call uses what is selected; none of them changes the pen or operation.
/// Drawing outside the target is clipped.
class DeviceContext {
public:
    virtual ~DeviceContext() = default;

    /// Selects pen; returns the pen selected before (a black 1-pixel pen at first).
    virtual Pen SelectPen(const Pen& pen) = 0;
    virtual Pen CurrentPen() const = 0;

    /// Selects the raster operation; returns the one before (CopyPen at first).
    virtual RasterOp SetRop2(RasterOp op) = 0;
    virtual RasterOp Rop2() const = 0;

    /// Sets the current position without drawing; returns the position before ((0, 0) at first).
    virtual DevicePoint MoveTo(DevicePoint to) = 0;
    virtual DevicePoint CurrentPosition() const = 0;

    /// Draws from the current position to `to`, leaving out the pixel at `to`; the current
    /// position becomes `to`.
    virtual void LineTo(DevicePoint to) = 0;

    /// Draws the connected segments through points, each pixel at most once and the last
    /// point left out; fewer than 2 points draw nothing. The current position is not used and
    /// not changed.
    virtual void Polyline(std::span<const DevicePoint> points) = 0;
};

} // namespace brivanta
