// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/BoardExport.h"

#include "annotation/InkPainting.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <memory>

namespace brivanta {
namespace {

QColor BackgroundColor(BoardBackground background) {
    return background == BoardBackground::Black ? QColor(Qt::black) : QColor(Qt::white);
}

// A pen stroke's line as the redraw paints it: a cardinal spline of tension 0.5 through four
// or more points, straight segments through fewer.
QPainterPath StrokePath(const std::vector<StrokePoint>& points) {
    if (points.size() >= 4)
        return CardinalSplinePath(points, 0.5);
    QPainterPath path(QPointF(points[0].x, points[0].y));
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i].x, points[i].y);
    return path;
}

void PaintBackground(QPainter& painter, const BoardPage& page, const QImage& picture, const QRectF& area) {
    if (page.Background == BoardBackground::Desktop && !picture.isNull())
        painter.drawImage(area, picture, area);
    else
        painter.fillRect(area, BackgroundColor(page.Background));
}

QString Native(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

} // namespace

QSize BoardPageSize(const Board& board, QSize fallback) {
    if (board.Width > 0 && board.Height > 0 && board.Width <= 32768 && board.Height <= 32768)
        return {board.Width, board.Height};
    return fallback;
}

void PaintBoardPage(QPainter& painter, const BoardPage& page, QSize size) {
    QImage picture;
    if (page.Background == BoardBackground::Desktop && !page.Picture.empty())
        picture.loadFromData(page.Picture.data(), static_cast<int>(page.Picture.size()));
    const std::vector<StrokeRecord>& strokes = page.Strokes;
    // What a highlighter over the background leaves: the background's colour AND the pen's
    // (a desktop's picture counts as white here).
    const std::uint32_t backgroundRef = page.Background == BoardBackground::Black ? 0x000000u : 0xFFFFFFu;

    // One stroke, its colour ANDed with `mask` (all bits: as drawn).
    const auto paintStroke = [&](const StrokeRecord& s, std::uint32_t mask) {
        if (s.Kind == StrokeKind::Eraser) {
            // Each square gives back what lay beneath the ink, as the redraw's squares do.
            const std::int32_t side = EraserSquareSide(s.Width);
            for (const StrokePoint& p : s.Points) {
                const QRectF square(p.x, p.y, side, side);
                if (mask == 0xFFFFFFu)
                    PaintBackground(painter, page, picture, square);
                else
                    painter.fillRect(square, InkColor(backgroundRef & mask));
            }
            return;
        }
        if (s.Points.size() < 2)
            return; // the redraw paints nothing of it either
        if (s.Transparency != 0) {
            painter.setPen(QPen(InkColor(backgroundRef & s.Color & mask), s.Width, Qt::SolidLine, Qt::FlatCap,
                                Qt::MiterJoin));
            QPolygonF line;
            for (const StrokePoint& p : s.Points)
                line << QPointF(p.x, p.y);
            painter.drawPolyline(line);
            return;
        }
        painter.setPen(OpaqueInkPen(s.Color & mask, s.Width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(StrokePath(s.Points));
    };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    PaintBackground(painter, page, picture, QRectF(QPointF(0, 0), QSizeF(size)));
    for (std::size_t k = 0; k < strokes.size(); ++k) {
        const StrokeRecord& s = strokes[k];
        if (s.Points.empty())
            continue;
        paintStroke(s, 0xFFFFFFu);
        if (s.Kind != StrokeKind::Pen || s.Transparency == 0 || s.Points.size() < 2)
            continue;
        // The screen keeps pen AND screen of every pixel a highlighter passes. Paper has no
        // such mix, and the PDF writer no blend modes: inside the highlighter's outline the
        // strokes beneath it are painted again in their colours ANDed with the pen's. (Each
        // of them in its own colour: where highlighters lie over highlighters over ink, the
        // lower highlighters' own mixes are left out.)
        QPainterPath line(QPointF(s.Points[0].x, s.Points[0].y));
        for (std::size_t i = 1; i < s.Points.size(); ++i)
            line.lineTo(s.Points[i].x, s.Points[i].y);
        QPainterPathStroker stroker;
        stroker.setWidth(s.Width);
        stroker.setCapStyle(Qt::FlatCap);
        stroker.setJoinStyle(Qt::MiterJoin);
        const QPainterPath outline = stroker.createStroke(line);
        const ScreenArea reach = InkArea(s.Points, s.Width);
        painter.save();
        painter.setClipPath(outline, Qt::IntersectClip);
        for (std::size_t j = 0; j < k; ++j) {
            const StrokeRecord& under = strokes[j];
            const std::int32_t grow = under.Kind == StrokeKind::Eraser ? EraserSquareSide(under.Width) : under.Width;
            if (!under.Points.empty() && !InkArea(under.Points, grow).Intersected(reach).Empty())
                paintStroke(under, s.Color);
        }
        painter.restore();
    }
    painter.restore();
}

bool ExportBoardPdf(const Board& board, QSize size, const std::string& path, std::string* error) {
    const auto fail = [error](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    if (board.Pages.empty() || size.isEmpty())
        return fail("the board has no pages");
    // Written beside and then renamed: a failed export leaves what was there.
    QSaveFile file(Native(path));
    if (!file.open(QIODevice::WriteOnly))
        return fail(path + ": " + file.errorString().toStdString());
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Brivanta"));
        writer.setTitle(QFileInfo(Native(path)).completeBaseName());
        // One screen pixel is one point.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(size), QPageSize::Point), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0)));
        QPainter painter;
        if (!painter.begin(&writer))
            return fail(path + ": the PDF could not be started");
        for (std::size_t i = 0; i < board.Pages.size(); ++i) {
            if (i > 0 && !writer.newPage())
                return fail(path + ": a page could not be added");
            PaintBoardPage(painter, board.Pages[i], size);
        }
        if (!painter.end())
            return fail(path + ": the PDF could not be finished");
    }
    if (!file.commit())
        return fail(path + ": " + file.errorString().toStdString());
    return true;
}

bool ExportPageSvg(const BoardPage& page, QSize size, const std::string& path, std::string* error) {
    const auto fail = [error](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    if (size.isEmpty())
        return fail("the page has no size");
    QSaveFile file(Native(path));
    if (!file.open(QIODevice::WriteOnly))
        return fail(path + ": " + file.errorString().toStdString());
    {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(QFileInfo(Native(path)).completeBaseName());
        svg.setDescription(QStringLiteral("A board page drawn with Brivanta"));
        QPainter painter;
        if (!painter.begin(&svg))
            return fail(path + ": the SVG could not be started");
        PaintBoardPage(painter, page, size);
        if (!painter.end())
            return fail(path + ": the SVG could not be finished");
    }
    if (!file.commit())
        return fail(path + ": " + file.errorString().toStdString());
    return true;
}

} // namespace brivanta
