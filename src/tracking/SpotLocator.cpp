// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/SpotLocator.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brivanta {

namespace {

// Two rows of the 640-pixel frame: the eraser handler's fixed step between scanned rows.
constexpr std::ptrdiff_t EraserRowStepBytes = 3840;

CameraRect CutToFrame(const CameraRect& rect, const FrameView& frame) noexcept {
    return {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, frame.W),
            std::min(rect.bottom, frame.H)};
}

// Bright at `threshold`; a pixel outside the frame is never bright, so a walk that reaches
// the frame's right edge stops there instead of reading the next memory row.
bool Bright(const FrameView& frame, std::int32_t x, std::int32_t y,
            std::uint8_t threshold) noexcept {
    return frame.Contains(x, y) && frame.Green(x, y) >= threshold;
}

// Index of the first grid pixel (0, 2, 4, ... below `count`) of one row whose green byte is
// at least `threshold`, or -1. `row` points at the blue byte of the row's first pixel; the
// row's `count` pixels lie in one run of 3 * count bytes, and nothing outside it is read.
std::int32_t ScanRowScalar(const std::uint8_t* row, std::int32_t from, std::int32_t count,
                           std::uint8_t threshold) noexcept {
    const std::uint8_t* green = row + static_cast<std::ptrdiff_t>(from) * 3 + 1;
    for (std::int32_t k = from; k < count; k += 2, green += 6) {
        if (*green >= threshold) {
            return k;
        }
    }
    return -1;
}

#if defined(__SSE2__)
// 16 pixels (48 bytes) per block, 8 of them on the grid. The grid pixels' green bytes lie at
// block offsets 1, 7, ..., 43 (period 6, which divides 48), so each of a block's three
// 16-byte loads holds them in the same lanes in every block, and the lanes of the three
// loads do not overlap. The row keeps the brightest byte per lane of each load and masks
// the grid lanes once at its end.
std::int32_t ScanRow(const std::uint8_t* row, std::int32_t count, std::uint8_t threshold) noexcept {
    constexpr std::int32_t BlockPixels = 16;
    const std::int32_t blocks = count / BlockPixels;
    __m128i first = _mm_setzero_si128();
    __m128i second = _mm_setzero_si128();
    __m128i third = _mm_setzero_si128();
    const std::uint8_t* p = row;
    for (std::int32_t b = 0; b < blocks; ++b, p += 3 * BlockPixels) {
        first = _mm_max_epu8(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        second = _mm_max_epu8(second, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        third = _mm_max_epu8(third, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    }
    const __m128i m0 = _mm_setr_epi8(0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0);
    const __m128i m1 = _mm_setr_epi8(0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1);
    const __m128i m2 = _mm_setr_epi8(0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0);
    const __m128i brightest =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(first, m0), _mm_and_si128(second, m1)),
                     _mm_and_si128(third, m2));
    // A lane reaches the threshold when the saturating threshold - lane is 0. Masked lanes
    // (0) count only for threshold 0, where every grid pixel is bright anyway; the scalar
    // pass below finds the exact pixel in either case.
    const __m128i below = _mm_subs_epu8(_mm_set1_epi8(static_cast<char>(threshold)), brightest);
    const bool blockHit =
        blocks > 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(below, _mm_setzero_si128())) != 0;
    return ScanRowScalar(row, blockHit ? 0 : blocks * BlockPixels, count, threshold);
}
#else
std::int32_t ScanRow(const std::uint8_t* row, std::int32_t count, std::uint8_t threshold) noexcept {
    return ScanRowScalar(row, 0, count, threshold);
}
#endif

std::optional<CameraPoint> ScanRows(const FrameView& frame, const CameraRect& rect,
                                    std::int32_t rowEnd, std::uint8_t threshold) noexcept {
    if (rect.left >= rect.right) {
        return std::nullopt;
    }
    const std::int32_t count = rect.right - rect.left;
    for (std::int32_t y = rect.top; y < rowEnd; y += 2) {
        const std::int32_t k = ScanRow(frame.pixels + frame.Offset(rect.left, y), count, threshold);
        if (k >= 0) {
            return CameraPoint{rect.left + k, y};
        }
    }
    return std::nullopt;
}

std::optional<CameraPoint> ScanEraserRows(const FrameView& frame, const CameraRect& rect,
                                          std::uint8_t threshold) noexcept {
    if (rect.left >= rect.right || rect.top >= rect.bottom) {
        return std::nullopt;
    }
    const auto frameBytes = static_cast<std::ptrdiff_t>(frame.ByteSize());
    const std::int32_t count = rect.right - rect.left;
    // Byte offset of the row start's first pixel; it moves back by a fixed step per row.
    auto rowStart = static_cast<std::ptrdiff_t>(frame.Offset(rect.left, rect.top));
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(count) * 3;
    for (std::int32_t y = rect.top; y < rect.bottom; y += 2, rowStart -= EraserRowStepBytes) {
        if (rowStart < 0 || rowStart + rowBytes > frameBytes) {
            break;
        }
        const std::int32_t k = ScanRow(frame.pixels + rowStart, count, threshold);
        if (k >= 0) {
            return CameraPoint{rect.left + k, y};
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<CameraPoint> CoarseScan(const FrameView& frame, const CameraRect& rect,
                                      std::uint8_t threshold, CoarseScanVariant variant) noexcept {
    const CameraRect r = CutToFrame(rect, frame);
    switch (variant) {
    case CoarseScanVariant::Mouse:
        return ScanRows(frame, r, r.bottom - 2, threshold);
    case CoarseScanVariant::Pen:
        return ScanRows(frame, r, r.bottom, threshold);
    case CoarseScanVariant::Eraser:
        if (frame.W == 640) {
            return ScanRows(frame, r, r.bottom, threshold);
        }
        return ScanEraserRows(frame, r, threshold);
    }
    return std::nullopt;
}

SpotBox LocateSpot(const FrameView& frame, const CameraRect& rect, CameraPoint hit,
                   std::uint8_t threshold) noexcept {
    const CameraRect r = CutToFrame(rect, frame);
    const std::uint8_t T = threshold;
    const std::int32_t j = hit.x;
    const std::int32_t i = hit.y;
    const std::int32_t lowestRow = r.bottom - 2;

    // Pass 1: a cross through the spot at T. Each walk tests the next pixel and moves only
    // onto a bright one.
    std::int32_t maxY = i;
    while (maxY < lowestRow && Bright(frame, j, maxY + 1, T)) {
        ++maxY;
    }
    const std::int32_t ym = i + (maxY - i) / 2;

    std::int32_t maxX = j;
    while (maxX < r.right && Bright(frame, maxX + 1, ym, T)) {
        ++maxX;
    }
    std::int32_t minX = j;
    while (minX > r.left && Bright(frame, minX - 1, ym, T)) {
        --minX;
    }
    const std::int32_t xm = minX + (maxX - minX) / 2;

    maxY = ym;
    while (maxY < lowestRow && Bright(frame, xm, maxY + 1, T)) {
        ++maxY;
    }
    std::int32_t minY = ym;
    while (minY > r.top && Bright(frame, xm, minY - 1, T)) {
        --minY;
    }
    const std::int32_t xc = minX + (maxX - minX) / 2;
    const std::int32_t yc = minY + (maxY - minY) / 2;

    // Pass 2: the window, from the hit's row (not yc - 20) down to yc + 20.
    const std::int32_t x0 = (xc - 20 <= r.left) ? r.left : xc - 20;
    const std::int32_t x1 = (xc + 20 > r.right - 2) ? r.right - 2 : xc + 20;
    const std::int32_t y0 = (i <= r.top) ? r.top : i;
    const std::int32_t y1 = (yc + 20 > lowestRow) ? lowestRow : yc + 20;

    auto t = static_cast<std::uint8_t>(T + 20); // 8-bit on purpose: 236 and above wrap
    const std::int32_t ceiling = (T >= 210) ? 230 : T + 30;

    SpotBox box;
    for (std::int32_t y = y0; y < y1; ++y) {
        bool lit = false;
        if (x0 < x1) {
            const std::uint8_t* green = frame.pixels + frame.Offset(x0, y) + 1;
            for (std::int32_t x = x0; x < x1; ++x, green += 3) {
                const std::uint8_t g = *green;
                if (g < t) {
                    continue;
                }
                if (g > t && t < ceiling) {
                    // Brighter than anything so far: only this bright counts from now on.
                    box = SpotBox{};
                    t = g;
                }
                box.maxX = std::max(box.maxX, x);
                box.minX = std::min(box.minX, x);
                lit = true;
            }
        }
        if (lit) {
            box.maxY = std::max(box.maxY, y);
            box.minY = std::min(box.minY, y);
        }
    }
    return box;
}

} // namespace brivanta
