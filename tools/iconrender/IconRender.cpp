// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the toolbar's vector icon sources into .ico files at one size, at build time.
// usage: brivanta-iconrender SIZE OUTDIR SOURCE.svg...   (OUTDIR/<name>.ico for each source)
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Checks the arguments, then handles the sources one at a time: each is parsed, drawn on a
// transparent square image and written as an .ico. The first failure ends the run with status 1,
// leaving the icons already written in place, while bad arguments give status 2.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    bool sizeOk = false;
    const int size = args.size() > 3 ? args[1].toInt(&sizeOk) : 0;
    if (!sizeOk || size < 1 || size > 256) {
        std::fprintf(stderr, "usage: brivanta-iconrender SIZE(1..256) OUTDIR SOURCE.svg...\n");
        return 2;
    }
    const QDir out(args[2]);
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    for (qsizetype i = 3; i < args.size(); ++i) {
        QSvgRenderer svg(args[i]);
        if (!svg.isValid()) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args[i]));
            return 1;
        }
        QImage image(size, size, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so whatever the drawing leaves uncovered needs this
        // fill to be transparent.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is handed to the writer.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter, QRectF(0, 0, size, size));
        }
        // Only the last suffix is dropped: a/pen.on.svg becomes pen.on.ico. Sources sharing that
        // name overwrite each other.
        const QString target = out.filePath(QFileInfo(args[i]).completeBaseName() + ".ico");
        QImageWriter writer(target, "ico");
        if (!writer.write(image)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(target),
                         qPrintable(writer.errorString()));
            return 1;
        }
    }
    return 0;
}
