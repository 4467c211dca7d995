// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DeviceContext.h"

#include <cstddef>
#include <cstdint>

namespace brivanta {

/// Caller-owned 32-bit pixels 0xXXRRGGBB (QImage::Format_RGB32 / ARGB32, a 24-bit-depth
/// XImage), top row first, a row every StrideBytes. The buffer must outlive its users.
struct PixelBuffer {
    std::uint32_t* Bits = nullptr;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::ptrdiff_t StrideBytes = 0;
};

/// A device context drawing in software into a PixelBuffer. The raster operation works on
/// the 24 colour bits; the top byte of every pixel is kept. One-pixel pens follow GDI's
/// Bresenham lines (where the exact line passes half-way between two pixels, the one nearer
/// the start's minor coordinate wins); wider pens cover every pixel whose centre lies within
/// Width / 2 of a segment, which gives round ends and joins.
class RasterDeviceContext final : public DeviceContext {
public:
    explicit RasterDeviceContext(PixelBuffer target) noexcept : target_(target) {}

    Pen SelectPen(const Pen& pen) override;
    Pen CurrentPen() const override { return pen_; }
    RasterOp SetRop2(RasterOp op) override;
    RasterOp Rop2() const override { return rop_; }
    DevicePoint MoveTo(DevicePoint to) override;
    DevicePoint CurrentPosition() const override { return position_; }
    void LineTo(DevicePoint to) override;
    void Polyline(std::span<const DevicePoint> points) override;

private:
    void Stroke(std::span<const DevicePoint> points);

    PixelBuffer target_;
    Pen pen_{};
    RasterOp rop_ = RasterOp::CopyPen;
    DevicePoint position_{};
};

} // namespace brivanta
