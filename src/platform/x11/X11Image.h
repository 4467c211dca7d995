// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"

#include <memory>

struct _XImage;
using XImage = struct _XImage;
class QImage;

namespace brivanta::x11 {

struct ImageDestroyer {
    void operator()(XImage* image) const noexcept;
};
/// An image that Xlib allocated (XGetImage).
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;

/// The pixels of a screen image (any TrueColor layout) as 32-bit RGB.
QImage ToQImage(const XImage& image);

/// Writes 32-bit RGB pixels of the image's size into a screen image of any TrueColor layout.
void FromQImage(const QImage& in, XImage& image);

/// Lets `paint` paint on `picture`, the pixels of the screen area `a`, the way a surface's
/// Draw promises: in screen coordinates, clipped to `a`, without antialiasing at first.
void PaintScreenArea(QImage& picture, const ScreenArea& a, const ScreenPainter& paint);

} // namespace brivanta::x11
