// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OutsideTypes.h"

namespace brivanta {

/// Entry point of the image library Pictavo.
inline constexpr const char* kImageTableEntry = "PV_GetFunctionTable";

/// The image library's table slots that the program calls.
inline constexpr std::size_t kImageSlotCheckVersion = 0;
inline constexpr std::size_t kImageSlotShutdown = 1;
inline constexpr std::size_t kImageSlotCreateImageFromDib = 3;
inline constexpr std::size_t kImageSlotFreeImage = 7;
inline constexpr std::size_t kImageSlotSaveImage = 8;
inline constexpr std::size_t kImageSlotCount = 9;

/// The record the program asks the image library to accept.
inline constexpr VersionRecord kImageLibraryVersion{{2, 2, 0, 0}};

/// Pixel layout code of CreateImageFromDib: 24-bit rows, bottom row first, blue-green-red,
/// each row padded to a multiple of 4 bytes.
inline constexpr std::int32_t kImagePixelsDib24 = 6;

/// Format codes of SaveImage.
enum class ImageFormat : std::int32_t { Bmp = 0, Jpeg = 1, Tiff = 2, Png = 3 };

/// The quality member of SaveImage's pair for formats without a quality.
inline constexpr std::int32_t kImageNoQuality = -1;

/// An image made by CreateImageFromDib; opaque to the caller.
struct ImageHandleTag;
using ImageHandle = ImageHandleTag*;

extern "C" {
/// 0 = the library accepts the caller's version; anything else refuses it.
typedef std::int32_t (*ImageCheckVersionFn)(const VersionRecord* version);
/// Releases what the library holds.
typedef void (*ImageShutdownFn)(void);
/// Copies pixel rows into a new image; null when the arguments describe no image. The program
/// passes: rows, kImagePixelsDib24, 0, width, bytes per row, height, dpi x, dpi y, 1, 1,
/// dpi x | 7, 0.
typedef ImageHandle (*ImageCreateFromDibFn)(const void* rows, std::int32_t pixelLayout,
                                            std::int32_t flags, std::int32_t width,
                                            std::int32_t bytesPerRow, std::int32_t height,
                                            std::int32_t dpiX, std::int32_t dpiY,
                                            std::int32_t planes, std::int32_t frames,
                                            std::int32_t dpiXTag, std::int32_t reserved);
/// Frees an image (null is ignored).
typedef void (*ImageFreeFn)(ImageHandle image);
/// Writes image to the NUL-terminated path in format (an ImageFormat value); quality points to
/// the pair (0, quality), quality 0..100 for JPEG, -1 otherwise. Nonzero = written.
typedef std::int32_t (*ImageSaveFn)(const char* path, std::int32_t format,
                                    const std::int32_t* quality, ImageHandle image,
                                    std::int32_t reserved1, std::int32_t reserved2);
}

/// The table "PV_GetFunctionTable" returns; slots the program does not call may be null.
struct ImageFunctionTable {
    ImageCheckVersionFn CheckVersion;         // slot 0
    ImageShutdownFn Shutdown;                 // slot 1
    TableSlotFn Reserved2;
    ImageCreateFromDibFn CreateImageFromDib;  // slot 3
    TableSlotFn Reserved4[3];
    ImageFreeFn FreeImage;                    // slot 7
    ImageSaveFn SaveImage;                    // slot 8
};
static_assert(offsetof(ImageFunctionTable, CheckVersion) == kImageSlotCheckVersion * sizeof(TableSlotFn));
static_assert(offsetof(ImageFunctionTable, Shutdown) == kImageSlotShutdown * sizeof(TableSlotFn));
static_assert(offsetof(ImageFunctionTable, CreateImageFromDib) ==
              kImageSlotCreateImageFromDib * sizeof(TableSlotFn));
static_assert(offsetof(ImageFunctionTable, FreeImage) == kImageSlotFreeImage * sizeof(TableSlotFn));
static_assert(offsetof(ImageFunctionTable, SaveImage) == kImageSlotSaveImage * sizeof(TableSlotFn));
static_assert(sizeof(ImageFunctionTable) == kImageSlotCount * sizeof(TableSlotFn));

extern "C" typedef const ImageFunctionTable* (*ImageTableEntryFn)(void);

} // namespace brivanta
