// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/BoardExport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>

namespace brivanta {
namespace {

StrokeRecord Pen(std::uint32_t color, std::int32_t width, std::vector<StrokePoint> points) {
    StrokeRecord s;
    s.Color = color;
    s.Width = width;
    s.Points = std::move(points);
    s.Closed = true;
    return s;
}

// Page 1: white, a red line across with a square erased from its middle, a blue line down and
// a highlighter across that; page 2: black with a white line.
Board TwoPages() {
    Board b;
    b.Width = 640;
    b.Height = 480;
    b.Pages.resize(2);
    b.Pages[0].Background = BoardBackground::White;
    StrokeRecord eraser;
    eraser.Kind = StrokeKind::Eraser;
    eraser.Width = 10; // a square of 41 pixels
    eraser.Points = {{300, 80}}; // the square's top-left corner
    StrokeRecord highlighter = Pen(0x00FFFF, 30, {{100, 300}, {500, 300}}); // yellow
    highlighter.Transparency = 1;
    b.Pages[0].Strokes = {Pen(0x0000FF, 12, {{100, 100}, {540, 100}}), eraser,
                          Pen(0xFF0000, 8, {{300, 250}, {300, 350}}), // blue, under the highlighter
                          highlighter};
    b.Pages[1].Background = BoardBackground::Black;
    // A stroke of many points, as the pen leaves them: down, then across.
    std::vector<StrokePoint> corner;
    for (int y = 200; y <= 400; y += 10)
        corner.push_back({100, y});
    for (int x = 110; x <= 500; x += 10)
        corner.push_back({x, 400});
    b.Pages[1].Strokes = {Pen(0xFFFFFF, 12, corner)};
    return b;
}

bool Near(QRgb pixel, QRgb want, int tolerance = 40) {
    return std::abs(qRed(pixel) - qRed(want)) <= tolerance && std::abs(qGreen(pixel) - qGreen(want)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(want)) <= tolerance;
}

::testing::AssertionResult PixelIs(const QImage& image, int x, int y, QRgb want) {
    const QRgb got = image.pixel(x, y);
    if (Near(got, want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << got
                                         << ", not " << want;
}

// What a PDF reader shows: the pages rendered by poppler at one pixel a point.
TEST(BoardExport, PdfHasOnePagePerBoardPageWithTheInkWhereItWasDrawn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("board.pdf"));
    std::string error;
    ASSERT_TRUE(ExportBoardPdf(TwoPages(), QSize(640, 480), QFile::encodeName(pdf).toStdString(), &error)) << error;

    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), pdf,
                                            dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(render.waitForFinished(30000)) << "pdftoppm (poppler-utils) did not run";
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QImage first(dir.filePath(QStringLiteral("page-1.png")));
    const QImage second(dir.filePath(QStringLiteral("page-2.png")));
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("page-3.png"))));
    EXPECT_EQ(first.size(), QSize(640, 480));

    EXPECT_TRUE(PixelIs(first, 150, 100, qRgb(255, 0, 0)));    // the red line
    EXPECT_TRUE(PixelIs(first, 320, 100, qRgb(255, 255, 255))); // erased
    EXPECT_TRUE(PixelIs(first, 150, 140, qRgb(255, 255, 255))); // beside the line
    EXPECT_TRUE(PixelIs(first, 150, 300, qRgb(255, 255, 0)));   // the highlighter on white
    EXPECT_TRUE(PixelIs(first, 300, 270, qRgb(0, 0, 255)));     // blue above the highlighter
    EXPECT_TRUE(PixelIs(first, 300, 300, qRgb(0, 0, 0)));       // blue AND yellow: black
    EXPECT_TRUE(PixelIs(second, 100, 300, qRgb(255, 255, 255)));
    EXPECT_TRUE(PixelIs(second, 300, 400, qRgb(255, 255, 255)));
    EXPECT_TRUE(PixelIs(second, 300, 300, qRgb(0, 0, 0)));

    // The ink is paths, not a picture of them: the PDF holds no image.
    QProcess images;
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    ASSERT_TRUE(images.waitForFinished(30000));
    const QList<QByteArray> listed = images.readAllStandardOutput().trimmed().split('\n');
    EXPECT_EQ(listed.size(), 2) << "only pdfimages' heading: " << listed.join('\n').toStdString();
}

TEST(BoardExport, SvgIsTheShownPageAsVectorPaths) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString svg = dir.filePath(QStringLiteral("page.svg"));
    std::string error;
    const Board board = TwoPages();
    ASSERT_TRUE(ExportPageSvg(board.Pages[1], QSize(640, 480), QFile::encodeName(svg).toStdString(), &error)) << error;
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<svg"));
    EXPECT_TRUE(text.contains("<path")) << "the ink is not a vector path";
    EXPECT_FALSE(text.contains("<image")) << "the ink is not a picture";

    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    EXPECT_TRUE(PixelIs(image, 100, 300, qRgb(255, 255, 255)));
    EXPECT_TRUE(PixelIs(image, 300, 300, qRgb(0, 0, 0)));
}

TEST(BoardExport, AFailedExportLeavesNothingBehind) {
    QTemporaryDir dir;
    const std::string missing = QFile::encodeName(dir.filePath(QStringLiteral("no/such/folder/b.pdf"))).toStdString();
    std::string error;
    EXPECT_FALSE(ExportBoardPdf(TwoPages(), QSize(640, 480), missing, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ExportPageSvg(TwoPages().Pages[0], QSize(640, 480), missing, &error));
}

} // namespace
} // namespace brivanta
