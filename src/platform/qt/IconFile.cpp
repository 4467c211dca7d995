// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/IconFile.h"

#include "platform/Log.h"
#include "platform/RegularFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>

#include <optional>

namespace brivanta {
namespace {

// The toolkit would open the file itself and wait on a FIFO for good, or read a device
// without end: the bytes are read here, from a regular file only, and decoded from memory.
std::optional<QByteArray> IconBytes(const std::string& path) {
    RegularFileRead read = ReadRegularFile(path, kMaxIconFileBytes);
    if (!read.Bytes) {
        Log(logcat::Platform, "not reading the icon " + path + ": " + read.Problem);
        return std::nullopt;
    }
    return QByteArray(read.Bytes->data(), static_cast<qsizetype>(read.Bytes->size()));
}

template <typename Each> bool DecodeImages(const std::string& path, QByteArray bytes, Each each) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The name's suffix is tried first; the content decides when it is wrong.
    QImageReader reader(&buffer, QFileInfo(QString::fromStdString(path)).suffix().toLatin1());
    reader.setAutoDetectImageFormat(true);
    bool any = false;
    do {
        const QImage image = reader.read();
        if (image.isNull())
            break;
        any = true;
        if (!each(image))
            break;
    } while (reader.jumpToNextImage());
    if (!any)
        Log(logcat::Platform, "no picture in the icon " + path + ": " + reader.errorString().toStdString());
    return any;
}

} // namespace

QPixmap LoadIconPixmap(const std::string& path) {
    std::optional<QByteArray> bytes = IconBytes(path);
    QPixmap pixmap;
    if (bytes)
        DecodeImages(path, std::move(*bytes), [&pixmap](const QImage& image) {
            pixmap = QPixmap::fromImage(image);
            return false;
        });
    return pixmap;
}

QIcon LoadIconFile(const std::string& path) {
    std::optional<QByteArray> bytes = IconBytes(path);
    QIcon icon;
    if (bytes)
        DecodeImages(path, std::move(*bytes), [&icon](const QImage& image) {
            icon.addPixmap(QPixmap::fromImage(image));
            return true;
        });
    return icon;
}

} // namespace brivanta
