// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11Image.h"

#include <QImage>
#include <QPainter>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstring>

namespace brivanta::x11 {

// XDestroyImage frees the pixel data along with the structure, so an image whose data has another
// owner must not be held this way.
void ImageDestroyer::operator()(XImage* image) const noexcept {
    if (image)
        XDestroyImage(image);
}

namespace {
// The common layout of a 24-bit TrueColor screen: 32 bits per pixel, 0x00RRGGBB in the
// server's byte order. When that order is ours too, rows copy as they are into RGB32.
bool IsNativeRgb32(const XImage& image) {
    const int nativeOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    return image.bits_per_pixel == 32 && image.byte_order == nativeOrder &&
           image.red_mask == 0xFF0000 && image.green_mask == 0x00FF00 &&
           image.blue_mask == 0x0000FF;
}

int ShiftOf(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

// An 8-bit channel of a pixel value, scaled from the mask's width.
unsigned Channel(unsigned long pixel, unsigned long mask) {
    if (!mask)
        return 0;
    // With the mask 0x07E0 the shift is 5 and max is 63, so a field of 32 gives 32 * 255 / 63 =
    // 129.
    const unsigned long v = (pixel & mask) >> ShiftOf(mask);
    const unsigned long max = mask >> ShiftOf(mask);
    return static_cast<unsigned>(v * 255 / max);
}

unsigned long Pack(unsigned c, unsigned long mask) {
    if (!mask)
        return 0;
    const unsigned long max = mask >> ShiftOf(mask);
    // Adding 127 rounds to the nearest step, which makes up for the rounding down in Channel: 129
    // with the mask 0x07E0 gives (129 * 63 + 127) / 255 = 32 again.
    return ((c * max + 127) / 255) << ShiftOf(mask);
}

} // namespace

QImage ToQImage(const XImage& image) {
    QImage out(image.width, image.height, QImage::Format_RGB32);
    if (IsNativeRgb32(image)) {
        // Rows are copied one at a time because bytes_per_line may include padding and need not
        // equal the QImage's stride.
        for (int y = 0; y < image.height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            std::memcpy(row, image.data + static_cast<long>(y) * image.bytes_per_line,
                        static_cast<std::size_t>(image.width) * 4);
            // The server leaves the pad byte undefined; RGB32 wants it 0xFF.
            for (int x = 0; x < image.width; ++x)
                row[x] |= 0xFF000000u;
        }
        return out;
    }
    auto& src = const_cast<XImage&>(image); // XGetPixel takes a non-const image
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width; ++x) {
            const unsigned long p = XGetPixel(&src, x, y);
            row[x] = qRgb(static_cast<int>(Channel(p, image.red_mask)),
                          static_cast<int>(Channel(p, image.green_mask)),
                          static_cast<int>(Channel(p, image.blue_mask)));
        }
    }
    return out;
}

// The loops run over the size of `image`, so `in` must be at least as large and hold 32-bit
// pixels, or the reads leave its rows.
void FromQImage(const QImage& in, XImage& image) {
    if (IsNativeRgb32(image)) {
        for (int y = 0; y < image.height; ++y)
            std::memcpy(image.data + static_cast<long>(y) * image.bytes_per_line, in.constScanLine(y),
                        static_cast<std::size_t>(image.width) * 4);
        return;
    }
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        for (int x = 0; x < image.width; ++x) {
            const QRgb c = row[x];
            XPutPixel(&image, x, y,
                      Pack(static_cast<unsigned>(qRed(c)), image.red_mask) |
                          Pack(static_cast<unsigned>(qGreen(c)), image.green_mask) |
                          Pack(static_cast<unsigned>(qBlue(c)), image.blue_mask));
        }
    }
}

void PaintScreenArea(QImage& picture, const ScreenArea& a, const ScreenPainter& paint) {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // With a.left at 100, screen column 130 lands in picture column 30. The clip is set after the
    // translation and is therefore given in screen coordinates too.
    painter.translate(-a.left, -a.top);
    painter.setClipRect(a.left, a.top, a.Width(), a.Height());
    paint(painter);
}

} // namespace brivanta::x11
