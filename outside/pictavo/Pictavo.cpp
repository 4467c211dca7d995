// The image library: one exported entry, "PV_GetFunctionTable", returning the image table.
// Images are QImages; files are written by Qt's image writers (JPEG and TIFF come from the
// image-format plugins, found through Qt's plugin path; no application object is needed).

#include "ImageFunctionTable.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <new>

struct brivanta::ImageHandleTag {
    QImage Image;
};

namespace brivanta {
namespace {

constexpr double kMetresPerInch = 0.0254;

std::int32_t CheckVersion(const VersionRecord* version) {
    if (!version)
        return 1;
    return std::memcmp(version->Part, kImageLibraryVersion.Part, sizeof version->Part) == 0 ? 0 : 1;
}

void Shutdown() {}

ImageHandle CreateImageFromDib(const void* rows, std::int32_t pixelLayout, std::int32_t /*flags*/,
                               std::int32_t width, std::int32_t bytesPerRow, std::int32_t height,
                               std::int32_t dpiX, std::int32_t dpiY, std::int32_t /*planes*/,
                               std::int32_t /*frames*/, std::int32_t /*dpiXTag*/,
                               std::int32_t /*reserved*/) {
    if (!rows || pixelLayout != kImagePixelsDib24 || width <= 0 || height <= 0 ||
        std::int64_t{bytesPerRow} < std::int64_t{width} * 3)
        return nullptr;
    try {
        QImage image(width, height, QImage::Format_RGB32);
        if (image.isNull())
            return nullptr;
        const auto* bits = static_cast<const unsigned char*>(rows);
        for (std::int32_t y = 0; y < height; ++y) {
            // DIB rows run bottom-up.
            const unsigned char* src = bits + std::ptrdiff_t{height - 1 - y} * bytesPerRow;
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (std::int32_t x = 0; x < width; ++x, src += 3)
                dst[x] = qRgb(src[2], src[1], src[0]);
        }
        if (dpiX > 0)
            image.setDotsPerMeterX(qRound(dpiX / kMetresPerInch));
        if (dpiY > 0)
            image.setDotsPerMeterY(qRound(dpiY / kMetresPerInch));
        return new (std::nothrow) ImageHandleTag{std::move(image)};
    } catch (...) { // nothing may unwind into a caller that only knows the C table
        return nullptr;
    }
}

void FreeImage(ImageHandle image) { delete image; }

const char* WriterFormat(std::int32_t format) {
    switch (static_cast<ImageFormat>(format)) {
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Jpeg: return "jpeg";
    case ImageFormat::Tiff: return "tiff";
    case ImageFormat::Png: return "png";
    }
    return nullptr;
}

std::int32_t SaveImage(const char* path, std::int32_t format, const std::int32_t* quality,
                       ImageHandle image, std::int32_t /*reserved1*/, std::int32_t /*reserved2*/) {
    const char* writerFormat = WriterFormat(format);
    if (!path || !*path || !image || !writerFormat)
        return 0;
    try {
        // Written to a temporary file and renamed at the end, so a failed save never leaves
        // a truncated image or destroys the file that was there before.
        QSaveFile file(QFile::decodeName(path));
        if (!file.open(QIODevice::WriteOnly)) {
            qWarning("Pictavo: cannot create %s: %s", path, qPrintable(file.errorString()));
            return 0;
        }
        QImageWriter writer(&file, writerFormat);
        if (static_cast<ImageFormat>(format) == ImageFormat::Jpeg && quality)
            writer.setQuality(std::clamp(quality[1], -1, 100));
        if (!writer.write(image->Image)) {
            qWarning("Pictavo: cannot write %s: %s", path, qPrintable(writer.errorString()));
            file.cancelWriting();
            return 0;
        }
        return file.commit() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

constexpr ImageFunctionTable kTable = [] {
    ImageFunctionTable t{};
    t.CheckVersion = &CheckVersion;
    t.Shutdown = &Shutdown;
    t.CreateImageFromDib = &CreateImageFromDib;
    t.FreeImage = &FreeImage;
    t.SaveImage = &SaveImage;
    return t;
}();

} // namespace
} // namespace brivanta

extern "C" __attribute__((visibility("default"))) const brivanta::ImageFunctionTable* PV_GetFunctionTable() {
    return &brivanta::kTable;
}
