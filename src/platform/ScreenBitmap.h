// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace brivanta {

/// A read-only view of screen pixels where they lie (an XImage, a QImage of the screen).
/// Pixels are 32-bit values 0xXXRRGGBB (the top byte is ignored), top row first; a row starts
/// StrideBytes after the one above it. DpiX and DpiY are the screen's dots per inch.
struct ScreenBitmap {
    const std::uint32_t* Pixels = nullptr;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::ptrdiff_t StrideBytes = 0;
    std::int32_t DpiX = 96;
    std::int32_t DpiY = 96;

    /// No pixels to save.
    bool Empty() const noexcept { return !Pixels || Width <= 0 || Height <= 0; }

    std::uint32_t At(std::int32_t x, std::int32_t y) const noexcept {
        const auto* row = reinterpret_cast<const unsigned char*>(Pixels) + y * StrideBytes;
        return reinterpret_cast<const std::uint32_t*>(row)[x];
    }
};

} // namespace brivanta
