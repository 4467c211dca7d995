// SPDX-License-Identifier: GPL-3.0-or-later
// The image library: one exported entry, "PV_GetFunctionTable", returning the image table.
// Images are QImages; files are made by Qt's image writers (JPEG and TIFF come from the
// image-format plugins, found through Qt's plugin path; no application object is needed) and
// written to the disk here, all or nothing.

#include "ImageFunctionTable.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Whether every byte went out; retries what a signal or a short write left.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The bytes as the file at `path`, all or nothing: they go to a new file in the same folder,
// which replaces `path` by a rename only when every write, the sync and the close succeeded.
// A full disk or any other failure leaves the file that was there as it was, and removes
// what it had started. A replaced file keeps its permissions.
bool ReplaceFile(const std::string& path, const QByteArray& bytes) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    struct stat earlier {};
    const bool replacing = ::stat(path.c_str(), &earlier) == 0;
    if (replacing && !S_ISREG(earlier.st_mode)) {
        qWarning("Pictavo: %s is not a file", path.c_str());
        return false;
    }

    // A short name of its own: the target's name may already be as long as names can be.
    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".pictavo-%d-%08x", static_cast<int>(::getpid()),
                      static_cast<unsigned>(std::random_device{}()));
        temporary = folder + name;
        // 0666 less the umask, as a file the user makes; O_EXCL: never someone else's file.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        qWarning("Pictavo: cannot create a file beside %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }

    const char* failed = nullptr;
    int why = 0;
    const auto fail = [&](const char* step) {
        if (!failed) {
            failed = step;
            why = errno;
        }
    };
    if (!WriteAll(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())))
        fail("write");
    else if (replacing && ::fchmod(fd, earlier.st_mode & 07777) != 0)
        fail("keep the permissions of");
    else if (::fsync(fd) != 0 && errno != EINVAL) // EINVAL: a file system that cannot sync
        fail("write");
    if (::close(fd) != 0)
        fail("write");
    if (!failed && ::rename(temporary.c_str(), path.c_str()) != 0)
        fail("replace");
    if (failed) {
        qWarning("Pictavo: cannot %s %s: %s", failed, path.c_str(), std::strerror(why));
        ::unlink(temporary.c_str());
        return false;
    }
    // The new name itself on the disk; a folder that cannot be synced is no failure.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::int32_t SaveImage(const char* path, std::int32_t format, const std::int32_t* quality,
                       ImageHandle image, std::int32_t /*reserved1*/, std::int32_t /*reserved2*/) {
    const char* writerFormat = WriterFormat(format);
    if (!path || !*path || !image || !writerFormat)
        return 0;
    try {
        // The whole file is made in memory first: what reaches the disk is checked byte for
        // byte, which the toolkit's buffered writers do not report at their flush.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, writerFormat);
        if (static_cast<ImageFormat>(format) == ImageFormat::Jpeg && quality)
            writer.setQuality(std::clamp(quality[1], -1, 100));
        if (!writer.write(image->Image)) {
            qWarning("Pictavo: cannot write %s: %s", path, qPrintable(writer.errorString()));
            return 0;
        }
        buffer.close();
        return ReplaceFile(path, bytes) ? 1 : 0;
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
