// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/StrokeRedraw.h"

#include "annotation/InkPainting.h"
#include "linedraw/LineDrawCore.h"
#include "platform/FreeMemory.h"
#include "platform/Log.h"
#include "platform/UsableCpus.h"
#include "platform/ZeroedPages.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brivanta {
namespace {

constexpr int kMaxThreads = 16;
// More bands than threads, so that the threads finish at about the same time.
constexpr int kBandsPerThread = 2;

// Where a record can change pixels, in screen pixels: the spline's control points too, since
// its curve may bulge past the points.
} // namespace

ScreenArea StrokeInkArea(const StrokeRecord& r) {
    const std::span<const StrokePoint> pts(r.Points);
    if (r.Kind == StrokeKind::Eraser) {
        ScreenArea a = InkArea(pts, 0);
        const std::int32_t s = EraserSquareSide(r.Width);
        a.right += s;
        a.bottom += s;
        return a;
    }
    ScreenArea a = InkArea(pts, r.Width);
    if (r.Transparency == 0 && pts.size() >= 4) {
        const QRectF c = CardinalSplinePath(pts, 0.5).controlPointRect();
        const std::int32_t grow = std::max(r.Width, 1) + 2;
        a.left = std::min(a.left, static_cast<std::int32_t>(c.left()) - grow);
        a.top = std::min(a.top, static_cast<std::int32_t>(c.top()) - grow);
        a.right = std::max(a.right, static_cast<std::int32_t>(c.right()) + grow + 1);
        a.bottom = std::max(a.bottom, static_cast<std::int32_t>(c.bottom()) + grow + 1);
    }
    return a;
}

namespace {

ScreenArea RecordBounds(const StrokeRecord& r) { return StrokeInkArea(r); }

// The screenshot's squares of an eraser record copied onto `target`, whose top row is screen
// row `targetTop`.
void RestoreSquares(QImage& target, std::int32_t targetTop, const QImage& source,
                    const StrokeRecord& r) {
    const std::int32_t s = EraserSquareSide(r.Width);
    const ScreenArea targetArea{0, targetTop, target.width(), targetTop + target.height()};
    const ScreenArea sourceArea{0, 0, source.width(), source.height()};
    for (const StrokePoint& p : r.Points) {
        const ScreenArea sq =
            ScreenArea{p.x, p.y, p.x + s, p.y + s}.Intersected(targetArea).Intersected(sourceArea);
        if (sq.Empty())
            continue;
        const auto bytes = static_cast<std::size_t>(sq.Width()) * 4;
        for (std::int32_t y = sq.top; y < sq.bottom; ++y)
            std::memcpy(target.scanLine(y - targetTop) + static_cast<std::ptrdiff_t>(sq.left) * 4,
                        source.constScanLine(y) + static_cast<std::ptrdiff_t>(sq.left) * 4, bytes);
    }
}

// The opaque pen's outline of a record: what the painter's stroker makes of the record's path
// at its width, ready to be filled. Pens of a pixel or less are drawn by the painter's own
// thin-line stroker and keep an empty outline.
struct Outline {
    QPainterPath Fill;
    ScreenArea Bounds;
};

QPainterPath RecordPath(std::span<const StrokePoint> pts) {
    if (pts.size() >= 4)
        return CardinalSplinePath(pts, 0.5);
    // Two or three points: straight segments through all of them. A short stroke is its start
    // dot's point and one more (or a stroke cut off by a jump); the live pen drew the segment to
    // that last point, and so must the redraw, or a cleaned and redrawn annotation loses it.
    QPainterPath path(QPointF(pts[0].x, pts[0].y));
    for (const StrokePoint& p : pts.subspan(1))
        path.lineTo(p.x, p.y);
    return path;
}

bool Outlined(const StrokeRecord& r) {
    return r.Kind == StrokeKind::Pen && r.Transparency == 0 && r.Points.size() >= 2 && r.Width > 1;
}

bool Highlighter(const StrokeRecord& r) {
    return r.Kind == StrokeKind::Pen && r.Transparency != 0 && r.Points.size() >= 2;
}

// Whether the record keeps coverage between redraws: a wide opaque pen, or a highlighter
// drawn by the built-in lines (what another line library does with the device context is not
// known, so its lines are drawn each time).
bool Keeps(const StrokeRecord& r, const LineDrawing& table) {
    return Outlined(r) || (Highlighter(r) && table.BuiltIn);
}

bool ThinOpaque(const StrokeRecord& r) {
    return r.Kind == StrokeKind::Pen && r.Transparency == 0 && r.Points.size() >= 2 && r.Width <= 1;
}

Outline MakeOutline(const StrokeRecord& r) {
    QPainterPathStroker stroker;
    stroker.setWidth(r.Width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    Outline o;
    o.Fill = stroker.createStroke(RecordPath(r.Points));
    // The anti-aliased edge touches the pixels the outline's control points reach into.
    const QRectF c = o.Fill.controlPointRect();
    o.Bounds = {static_cast<std::int32_t>(std::floor(c.left())) - 1,
                static_cast<std::int32_t>(std::floor(c.top())) - 1,
                static_cast<std::int32_t>(std::ceil(c.right())) + 2,
                static_cast<std::int32_t>(std::ceil(c.bottom())) + 2};
    return o;
}

// --- the coverage kept between redraws ---------------------------------------------------
//
// A kept coverage holds, row by row over its rectangle, runs of the form
//   count(skip + 1) count(n) count(full) n bytes
// where skip is the pixels left alone since the last run, the n bytes cover the next n pixels
// (1 to 255 each) and `full` pixels after them are covered wholly; a 0 ends the row. Counts
// are 7 bits a byte, low bits first. A record's inside, covered wholly, costs no bytes, only
// its anti-aliased edge does.

// A run of wholly covered pixels at least this long ends the bytes before it.
constexpr std::size_t kFullRun = 4;

void PutCount(std::vector<std::uint8_t>& out, std::size_t v) {
    for (; v >= 0x80; v >>= 7)
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
    out.push_back(static_cast<std::uint8_t>(v));
}

std::size_t TakeCount(const std::uint8_t*& p) {
    std::size_t v = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= static_cast<std::size_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0)
            return v;
    }
}

// One row of the scratch picture as runs, from its pixels `a`, of which only those from
// `from` to `n` can be covered: each pixel's alpha is its coverage. The covered pixels are
// cleared again; the others are left untouched, so that memory never written stays unused.
void TakeRow(std::vector<std::uint8_t>& out, std::uint32_t* a, std::size_t from, std::size_t n) {
    std::size_t done = 0; // the pixels before this are written
    std::size_t x = from;
    for (;;) {
        while (x < n && a[x] == 0)
            ++x;
        if (x == n)
            break;
        const std::size_t start = x;
        std::size_t full = 0;
        while (x < n && a[x] != 0) {
            if (a[x] >= 0xFF000000u) {
                std::size_t end = x;
                while (end < n && a[end] >= 0xFF000000u)
                    ++end;
                if (end - x >= kFullRun) {
                    full = end - x;
                    break;
                }
                x = end;
                continue;
            }
            ++x;
        }
        PutCount(out, start - done + 1);
        PutCount(out, x - start);
        PutCount(out, full);
        for (std::size_t i = start; i < x; ++i)
            out.push_back(static_cast<std::uint8_t>(a[i] >> 24));
        x += full;
        std::fill(a + start, a + x, 0u);
        done = x;
    }
    out.push_back(0);
}

// x * a / 255 on each of the four bytes of x, rounded exactly as the painter's raster engine
// does (its BYTE_MUL).
inline std::uint32_t ByteMul(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = (x & 0xFF00FFu) * a;
    t = (t + ((t >> 8) & 0xFF00FFu) + 0x800080u) >> 8;
    t &= 0xFF00FFu;
    x = ((x >> 8) & 0xFF00FFu) * a;
    x = x + ((x >> 8) & 0xFF00FFu) + 0x800080u;
    x &= 0xFF00FF00u;
    return x | t;
}

// Calls paint(pixels, coverage bytes, n, full) for each run of `c`'s rows from `top` to
// `bottom` on the 32-bit picture at `bits`: n pixels covered as the bytes say, then `full`
// pixels covered wholly.
template <typename Paint>
void ForEachRun(uchar* bits, std::ptrdiff_t stride, const RecordCoverage& c, int top, int bottom,
                Paint paint) {
    const int from = std::max(top, c.Top);
    const int to = std::min(bottom, c.Top + c.Height);
    if (from >= to || c.Width <= 0)
        return;
    const std::uint8_t* p = c.Runs.data();
    for (int y = c.Top; y < to; ++y) {
        const bool painted = y >= from;
        auto* d = reinterpret_cast<std::uint32_t*>(bits + y * stride) + c.Left;
        for (std::size_t skip; (skip = TakeCount(p)) != 0;) {
            d += skip - 1;
            const std::size_t n = TakeCount(p);
            const std::size_t full = TakeCount(p);
            if (painted)
                paint(d, p, n, full);
            p += n;
            d += n + full;
        }
    }
}

// Paints record `r` through its kept coverage `c`, rows `top` to `bottom`, as its stroking
// would: the opaque pen as the raster engine fills an opaque solid colour's spans (a pixel
// covered c of 255 becomes colour * c + pixel * (255 - c), each rounded; a wholly covered one
// the colour), the highlighter as the AND of pen and screen on every pixel its lines touch
// (the coverage marks those wholly), the alpha left as it was.
void PaintKept(uchar* bits, std::ptrdiff_t stride, const StrokeRecord& r, const RecordCoverage& c,
               int top, int bottom) {
    const std::uint32_t colour = InkColor(r.Color).rgba();
    if (r.Transparency != 0) {
        ForEachRun(
            bits, stride, c, top, bottom,
            [colour](std::uint32_t* d, const std::uint8_t*, std::size_t n, std::size_t full) {
                for (std::size_t i = 0; i < n + full; ++i)
                    d[i] &= colour;
            });
        return;
    }
    ForEachRun(bits, stride, c, top, bottom,
               [colour](std::uint32_t* d, const std::uint8_t* a, std::size_t n, std::size_t full) {
                   for (std::size_t i = 0; i < n; ++i)
                       d[i] = ByteMul(colour, a[i]) + ByteMul(d[i], 255u - a[i]);
                   std::fill(d + n, d + n + full, colour);
               });
}

// PaintKept for the part of the screen `where` that the picture at `bits` shows: the runs'
// pixels outside it are passed over.
void PaintKeptIn(uchar* bits, std::ptrdiff_t stride, const ScreenArea& where,
                 const StrokeRecord& r, const RecordCoverage& c) {
    const std::uint32_t colour = InkColor(r.Color).rgba();
    const bool highlighter = r.Transparency != 0;
    const int from = std::max(where.top, c.Top);
    const int to = std::min(where.bottom, c.Top + c.Height);
    if (from >= to || c.Width <= 0)
        return;
    // Pixels x0 to x0 + n of a run: those within the area's columns.
    const auto paint = [&](std::uint32_t* row, int x0, const std::uint8_t* a, int n, bool full) {
        const int lo = std::max(x0, where.left);
        const int hi = std::min(x0 + n, where.right);
        for (int x = lo; x < hi; ++x) {
            std::uint32_t& d = row[x - where.left];
            if (highlighter)
                d &= colour;
            else if (full)
                d = colour;
            else
                d = ByteMul(colour, a[x - x0]) + ByteMul(d, 255u - a[x - x0]);
        }
    };
    const std::uint8_t* p = c.Runs.data();
    for (int y = c.Top; y < to; ++y) {
        auto* row = y >= from ? reinterpret_cast<std::uint32_t*>(bits + (y - where.top) * stride)
                              : nullptr;
        int x = c.Left;
        for (std::size_t skip; (skip = TakeCount(p)) != 0;) {
            x += static_cast<int>(skip - 1);
            const auto n = static_cast<int>(TakeCount(p));
            const auto full = static_cast<int>(TakeCount(p));
            if (row) {
                paint(row, x, p, n, false);
                paint(row, x + n, nullptr, full, true);
            }
            p += n;
            x += n + full;
        }
    }
}

ScreenArea CoverageArea(const RecordCoverage& c) {
    return {c.Left, c.Top, c.Left + c.Width, c.Top + c.Height};
}

// The record's kept coverage when it was made for a picture of this size.
std::shared_ptr<const RecordCoverage> KeptCoverage(const StrokeRecord& r, int width, int height) {
    if (r.Coverage && r.Coverage->SurfaceWidth == width && r.Coverage->SurfaceHeight == height)
        return r.Coverage;
    return nullptr;
}

// Whether record `i` of `list` wants coverage made for a picture of this size: one that keeps
// coverage, can no longer grow (ended, or not the last) and keeps none for that size.
bool WantsCoverage(const StrokeList& list, std::size_t i, int width, int height,
                   const LineDrawing& table) {
    const StrokeRecord& r = list.Records[i];
    return Keeps(r, table) && (r.Closed || i + 1 < list.Records.size()) &&
           !KeptCoverage(r, width, height);
}

bool AnyWantsCoverage(const StrokeList& list, int width, int height, const LineDrawing& table) {
    for (std::size_t i = 0; i < list.Records.size(); ++i)
        if (WantsCoverage(list, i, width, height, table))
            return true;
    return false;
}

// For each row of `area`, the columns [first, second) that filling `path` can reach: the
// pieces' control points' bounds, and between them, grown by two pixels for the anti-aliased
// edge. A filled row lies between the leftmost and the rightmost piece that crosses it.
void RowReach(const QPainterPath& path, const ScreenArea& area,
              std::vector<std::pair<std::int32_t, std::int32_t>>& reach) {
    reach.assign(
        static_cast<std::size_t>(area.Height()),
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()});
    const auto add = [&](double x0, double y0, double x1, double y1) {
        const auto top = std::max(area.top, static_cast<std::int32_t>(std::floor(y0)) - 2);
        const auto bottom = std::min(area.bottom, static_cast<std::int32_t>(std::ceil(y1)) + 3);
        const auto left = std::max(area.left, static_cast<std::int32_t>(std::floor(x0)) - 2);
        const auto right = std::min(area.right, static_cast<std::int32_t>(std::ceil(x1)) + 3);
        for (std::int32_t y = top; y < bottom; ++y) {
            auto& r = reach[static_cast<std::size_t>(y - area.top)];
            r.first = std::min(r.first, left);
            r.second = std::max(r.second, right);
        }
    };
    const int n = path.elementCount();
    for (int i = 1; i < n;) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            ++i;
            continue;
        }
        // A line from the element before, or a curve with its two control points.
        const int last = e.isCurveTo() ? std::min(i + 2, n - 1) : i;
        double x0 = path.elementAt(i - 1).x, x1 = x0;
        double y0 = path.elementAt(i - 1).y, y1 = y0;
        for (int k = i; k <= last; ++k) {
            const QPainterPath::Element p = path.elementAt(k);
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        add(x0, y0, x1, y1);
        i = last + 1;
    }
}

// Makes the coverage of wide opaque records: each outline is filled in opaque white at its
// place on a transparent picture of the screen's size, so that the raster engine clips and
// covers it exactly as on the screen, then read off and cleared again. The picture is 32-bit
// like the screen's, so that the engine paints it with the same inline span code (an 8-bit
// picture's spans it hands to a pool of threads). Its memory is mapped zeroed and only the
// pages that outlines reach are ever touched.
class CoverageMaker {
public:
    CoverageMaker(int width, int height, const LineDrawing& table)
        : width_(width), height_(height), table_(table) {}

    // Null when there is no memory for the picture.
    std::shared_ptr<const RecordCoverage> Make(const StrokeRecord& r) {
        if (!scratch_) {
            const auto stride = static_cast<std::size_t>(width_) * 4;
            pages_ = ZeroedPages(stride * static_cast<std::size_t>(height_));
            if (!pages_.Data())
                return nullptr;
            scratch_.emplace(static_cast<uchar*>(pages_.Data()), width_, height_,
                             static_cast<qsizetype>(stride), QImage::Format_ARGB32_Premultiplied);
            painter_.emplace(&*scratch_);
            painter_->setRenderHint(QPainter::Antialiasing, true);
        }
        auto c = std::make_shared<RecordCoverage>();
        c->SurfaceWidth = width_;
        c->SurfaceHeight = height_;
        if (Highlighter(r)) {
            TakeHighlighter(r, *c);
            return c;
        }
        const Outline o = MakeOutline(r);
        const ScreenArea a = o.Bounds.Intersected({0, 0, width_, height_});
        if (o.Fill.isEmpty() || a.Empty())
            return c;
        painter_->fillPath(o.Fill, Qt::white);
        c->Left = a.left;
        c->Top = a.top;
        c->Width = a.Width();
        c->Height = a.Height();
        // Only the pixels the outline can reach are read and cleared.
        RowReach(o.Fill, a, reach_);
        rows_.clear();
        for (std::int32_t y = a.top; y < a.bottom; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(scratch_->scanLine(y)) + a.left;
            const auto [first, second] = reach_[static_cast<std::size_t>(y - a.top)];
            if (first >= second) {
                rows_.push_back(0);
                continue;
            }
            TakeRow(rows_, row, static_cast<std::size_t>(first - a.left),
                    static_cast<std::size_t>(second - a.left));
        }
        c->Runs.assign(rows_.begin(), rows_.end());
        return c;
    }

private:
    // The highlighter's lines drawn in black over white where they can reach, and every
    // pixel they turned black marked as wholly covered.
    void TakeHighlighter(const StrokeRecord& r, RecordCoverage& c) {
        const ScreenArea all{0, 0, width_, height_};
        const ScreenArea a = RecordBounds(r).Intersected(all);
        if (a.Empty())
            return;
        const auto n = static_cast<std::size_t>(a.Width());
        for (std::int32_t y = a.top; y < a.bottom; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(scratch_->scanLine(y)) + a.left;
            std::fill(row, row + n, 0x00FFFFFFu);
        }
        DrawHighlighter(*painter_, all, table_.Table, 0, r.Width, r.Points);
        c.Left = a.left;
        c.Top = a.top;
        c.Width = a.Width();
        c.Height = a.Height();
        rows_.clear();
        for (std::int32_t y = a.top; y < a.bottom; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(scratch_->scanLine(y)) + a.left;
            std::size_t done = 0;
            for (std::size_t x = 0; x < n;) {
                if (row[x] != 0) {
                    ++x;
                    continue;
                }
                const std::size_t start = x;
                while (x < n && row[x] == 0)
                    ++x;
                PutCount(rows_, start - done + 1);
                PutCount(rows_, 0);
                PutCount(rows_, x - start);
                done = x;
            }
            rows_.push_back(0);
            std::fill(row, row + n, 0u);
        }
        c.Runs.assign(rows_.begin(), rows_.end());
    }

    int width_;
    int height_;
    LineDrawing table_;
    ZeroedPages pages_;
    std::optional<QImage> scratch_;   // on pages_
    std::optional<QPainter> painter_; // ends before scratch_ and pages_ go
    std::vector<std::uint8_t> rows_;
    std::vector<std::pair<std::int32_t, std::int32_t>> reach_;
};

// One record on `painter`, which paints on `target` (screen row `targetTop` at its top) with
// screen coordinates. `outline`, when given, is the record's stroked outline.
void PaintRecord(QPainter& painter, QImage& target, std::int32_t targetTop, const QImage& source,
                 const StrokeRecord& r, const ScreenArea& clip, const LineDrawing& table,
                 const Outline* outline = nullptr) {
    if (r.Kind == StrokeKind::Eraser) {
        RestoreSquares(target, targetTop, source, r);
        return;
    }
    if (r.Kind != StrokeKind::Pen || r.Points.size() < 2)
        return;
    const std::span<const StrokePoint> pts(r.Points);
    if (r.Transparency != 0) {
        DrawHighlighter(painter, clip, table.Table, r.Color, r.Width, pts);
        return;
    }
    if (outline) {
        // The painter strokes a wide pen into exactly this outline and fills it. Bands share
        // the outline, and filling a path fills caches inside it: each band fills its own
        // copy of the elements.
        if (outline->Fill.isEmpty())
            return;
        QPainterPath own = outline->Fill;
        const QPainterPath::Element first = own.elementAt(0);
        own.setElementPositionAt(0, first.x, first.y);
        painter.fillPath(own, InkColor(r.Color));
        return;
    }
    painter.setPen(OpaqueInkPen(r.Color, r.Width));
    painter.drawPath(RecordPath(pts));
}

QImage Rgb32(const QImage& image) {
    return image.format() == QImage::Format_RGB32 ? image
                                                  : image.convertToFormat(QImage::Format_RGB32);
}

// Every record in list order with one painter over the whole picture. With `redraw`, the
// wide opaque records that keep coverage for the picture's size are painted through it, and
// the other records wholly off the picture are passed over before they are stroked; without,
// each record is replayed as it stands.
QImage ComposeInOnePass(const QImage& source, const StrokeList& list, const LineDrawing& table,
                        bool redraw) {
    QImage canvas = source.copy();
    const int width = canvas.width();
    const int height = canvas.height();
    uchar* bits = canvas.bits();
    const auto stride = static_cast<std::ptrdiff_t>(canvas.bytesPerLine());
    const ScreenArea all{0, 0, width, height};
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    for (const StrokeRecord& r : list.Records) {
        if (redraw && Keeps(r, table))
            if (const std::shared_ptr<const RecordCoverage> c = KeptCoverage(r, width, height)) {
                PaintKept(bits, stride, r, *c, 0, height);
                continue;
            }
        if (!redraw || !RecordBounds(r).Intersected(all).Empty())
            PaintRecord(painter, canvas, 0, source, r, all, table);
    }
    return canvas;
}

// How a band paints a record: through its kept coverage, by filling its outline (wide opaque
// pens without coverage), or as PaintRecord does; and where it can change pixels.
struct Prepared {
    std::shared_ptr<const RecordCoverage> Coverage;
    Outline Fill;
    ScreenArea Bounds;
};

} // namespace

QImage ComposeStrokesStraightforward(const QImage& screenshot, const StrokeList& list,
                                     const LineDrawing& table) {
    return ComposeInOnePass(Rgb32(screenshot), list, table, false);
}

QImage ComposeStrokes(const QImage& screenshot, const StrokeList& list, const LineDrawing& table,
                      int threads) {
    const QImage source = Rgb32(screenshot);
    if (list.Records.empty() || source.height() == 0)
        return source.copy();
    // One thread gains nothing from bands: each band would stroke or fill again what reaches it.
    const int workerCount = std::clamp(threads, 1, kMaxThreads);
    if (workerCount == 1)
        return ComposeInOnePass(source, list, table, true);
    // Every row is copied and painted by exactly one band below.
    QImage canvas(source.size(), QImage::Format_RGB32);
    const int width = canvas.width();
    const int height = canvas.height();
    const std::size_t count = list.Records.size();

    // First the threads share out the records as they come free: a wide opaque record without
    // kept coverage is stroked once into its outline;
    // then each thread paints its band, painting the records that reach it in list order. A
    // band waits only for a record another thread has taken and not finished yet.
    std::vector<Prepared> prepared(count);
    // ready[i]: prepared[i] is written.
    std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[count]);
    for (std::size_t i = 0; i < count; ++i)
        ready[i].store(false, std::memory_order_relaxed);
    std::atomic<std::size_t> nextToPrepare{0};
    const auto prepareRecords = [&] {
        for (std::size_t i; (i = nextToPrepare.fetch_add(1, std::memory_order_relaxed)) < count;) {
            const StrokeRecord& r = list.Records[i];
            Prepared& p = prepared[i];
            if (Keeps(r, table))
                p.Coverage = KeptCoverage(r, width, height);
            if (p.Coverage) {
                p.Bounds = CoverageArea(*p.Coverage);
            } else if (Outlined(r)) {
                p.Fill = MakeOutline(r);
                p.Bounds = p.Fill.Bounds;
            } else {
                p.Bounds = RecordBounds(r);
            }
            ready[i].store(true, std::memory_order_release);
            ready[i].notify_all();
        }
    };

    const int bands = std::clamp(workerCount * kBandsPerThread, 1, height);
    const int bandHeight = (height + bands - 1) / bands;
    uchar* canvasBits = canvas.bits(); // detached once, before any thread writes
    const auto canvasStride = static_cast<std::ptrdiff_t>(canvas.bytesPerLine());
    const auto paintBand = [&](int band) {
        const int top = band * bandHeight;
        const int bottom = std::min(height, top + bandHeight);
        if (top >= bottom)
            return;
        // The band's rows start as the screenshot's. Two views of the picture's memory paint
        // on them: the band's rows alone, where the outlines are filled and the highlighter
        // and the eraser drawn; and the whole picture clipped to the band, for the thin pens,
        // whose stroker places a line by where it crosses the picture's edges.
        const auto rowBytes = static_cast<std::size_t>(width) * 4;
        for (int y = top; y < bottom; ++y)
            std::memcpy(canvasBits + y * canvasStride, source.constScanLine(y), rowBytes);
        const ScreenArea area{0, top, width, bottom};
        QImage rows(canvasBits + top * canvasStride, width, bottom - top, canvasStride,
                    QImage::Format_RGB32);
        QImage whole(canvasBits, width, height, canvasStride, QImage::Format_RGB32);
        QPainter painter(&rows);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        painter.translate(0, -top);
        std::optional<QPainter> thin;
        for (std::size_t i = 0; i < count; ++i) {
            ready[i].wait(false, std::memory_order_acquire);
            const Prepared& p = prepared[i];
            if (p.Bounds.Intersected(area).Empty())
                continue;
            const StrokeRecord& r = list.Records[i];
            if (p.Coverage) {
                PaintKept(canvasBits, canvasStride, r, *p.Coverage, top, bottom);
                continue;
            }
            if (ThinOpaque(r)) {
                if (!thin) {
                    thin.emplace(&whole);
                    thin->setRenderHint(QPainter::Antialiasing, true);
                    thin->setBrush(Qt::NoBrush);
                    thin->setClipRect(0, top, width, bottom - top);
                }
                PaintRecord(*thin, whole, 0, source, r, area, table);
                continue;
            }
            PaintRecord(painter, rows, top, source, r, area, table,
                        Outlined(r) ? &p.Fill : nullptr);
        }
    };
    // The bands go to whichever thread is free, so that a thread the system holds back
    // leaves its share to the others.
    std::atomic<int> nextBand{0};
    const auto work = [&] {
        prepareRecords();
        for (int band; (band = nextBand.fetch_add(1, std::memory_order_relaxed)) < bands;)
            paintBand(band);
    };
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(workerCount - 1));
    for (int t = 1; t < workerCount; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads to be had: the others share the work
        }
    }
    work();
    for (std::thread& w : workers)
        w.join();
    return canvas;
}

std::vector<MadeCoverage> MakeCoverage(const StrokeList& list, int width, int height,
                                       const LineDrawing& table, std::size_t budget,
                                       const std::atomic<bool>* stop) {
    std::vector<MadeCoverage> made;
    CoverageMaker maker(width, height, table);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < list.Records.size() && bytes < budget; ++i) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        if (!WantsCoverage(list, i, width, height, table))
            continue;
        std::shared_ptr<const RecordCoverage> c = maker.Make(list.Records[i]);
        if (!c)
            break;
        bytes += c->Bytes();
        made.push_back({i, std::move(c)});
    }
    return made;
}

QImage ComposeStrokesIn(const QImage& picture, const ScreenArea& where, const StrokeList& list,
                        const LineDrawing& table, int screenWidth, int screenHeight) {
    QImage canvas = Rgb32(picture).copy();
    if (canvas.width() != where.Width() || canvas.height() != where.Height())
        return canvas;
    const QImage source = canvas.copy(); // what the eraser's squares bring back
    uchar* bits = canvas.bits();
    const auto stride = static_cast<std::ptrdiff_t>(canvas.bytesPerLine());
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.translate(-where.left, -where.top);
    painter.setClipRect(where.left, where.top, where.Width(), where.Height());
    for (const StrokeRecord& r : list.Records) {
        if (Keeps(r, table))
            if (const std::shared_ptr<const RecordCoverage> c =
                    KeptCoverage(r, screenWidth, screenHeight)) {
                if (!CoverageArea(*c).Intersected(where).Empty())
                    PaintKeptIn(bits, stride, where, r, *c);
                continue;
            }
        if (RecordBounds(r).Intersected(where).Empty())
            continue;
        if (r.Kind == StrokeKind::Eraser) {
            const std::int32_t side = EraserSquareSide(r.Width);
            for (const StrokePoint& pt : r.Points) {
                const ScreenArea sq =
                    ScreenArea{pt.x, pt.y, pt.x + side, pt.y + side}.Intersected(where);
                if (sq.Empty())
                    continue;
                const auto bytes = static_cast<std::size_t>(sq.Width()) * 4;
                const auto column = static_cast<std::ptrdiff_t>(sq.left - where.left) * 4;
                for (std::int32_t y = sq.top; y < sq.bottom; ++y)
                    std::memcpy(bits + (y - where.top) * stride + column,
                                source.constScanLine(y - where.top) + column, bytes);
            }
            continue;
        }
        PaintRecord(painter, canvas, 0, source, r, where, table);
    }
    return canvas;
}

QImage ChangedPixels(const QImage& before, const QImage& after) {
    const QImage b = before.convertToFormat(QImage::Format_RGB32);
    const QImage a = after.convertToFormat(QImage::Format_RGB32);
    QImage changed(a.size(), QImage::Format_ARGB32_Premultiplied);
    changed.fill(Qt::transparent);
    if (b.size() != a.size())
        return a;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(changed.scanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if ((pa[x] | 0xFF000000u) != (pb[x] | 0xFF000000u))
                out[x] = pa[x] | 0xFF000000u;
    }
    return changed;
}

// Makes, on a thread of its own at the lowest priority, the coverage of the list copies the
// redraws hand it. It never takes the store's lock, which a thread that runs only on idle time
// could hold for long while the pen worker waits: the user-interface thread keeps what it
// made (TakeMade). The thread starts with the first request.
class StrokeRedraw::CoverageKeeper {
public:
    // Coverage made for the list copied as `Serial`.
    struct Made {
        StrokeListId List;
        std::uint64_t Serial;
        std::vector<MadeCoverage> Coverage;
    };

    explicit CoverageKeeper(const LineDrawing& table) : table_(table) {}
    CoverageKeeper(const CoverageKeeper&) = delete;
    CoverageKeeper& operator=(const CoverageKeeper&) = delete;

    ~CoverageKeeper() {
        {
            std::lock_guard lock(lock_);
            stop_.store(true, std::memory_order_relaxed);
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // Asks for the coverage of `copy` (list `id`) on a picture of `width` x `height`, at most
    // `budget` bytes. `indices` gives each record's index in the list when `copy` holds some
    // of its records only; empty, `copy` is the whole list. A request not yet taken up gives
    // way to a whole list, or takes in the records of one of the same list.
    void Ask(StrokeListId id, StrokeList copy, std::vector<std::size_t> indices, int width,
             int height, std::size_t budget) {
        {
            std::lock_guard lock(lock_);
            Request next{id, std::move(copy), std::move(indices), width, height, budget};
            if (wanted_ && !next.Indices.empty() && wanted_->List == next.List &&
                wanted_->Copy.Serial == next.Copy.Serial && wanted_->Width == next.Width &&
                wanted_->Height == next.Height) {
                try {
                    TakeIn(*wanted_, next);
                } catch (const std::bad_alloc&) {
                    wanted_.reset(); // the next redraw asks for these records again
                }
            } else {
                wanted_.emplace(std::move(next));
            }
            if (!thread_.joinable()) {
                try {
                    thread_ = std::thread([this] { Run(); });
                } catch (const std::system_error&) {
                    wanted_.reset(); // no thread to be had: the records are painted directly
                    return;
                }
            }
        }
        changed_.notify_all();
    }

    // What was made since the last call; never waits for the thread.
    std::vector<Made> TakeMade() {
        std::lock_guard lock(lock_);
        return std::exchange(made_, {});
    }

    // Waits until every request so far is made.
    void Wait() {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [this] { return !wanted_ && !working_; });
    }

private:
    struct Request {
        StrokeListId List;
        StrokeList Copy;
        std::vector<std::size_t> Indices; // of Copy's records in the list; empty: the same
        int Width;
        int Height;
        std::size_t Budget;
    };

    // Adds to `into` the records of `more` (some records of the same list) that it lacks.
    static void TakeIn(Request& into, Request& more) {
        std::size_t end = 0; // the records before this index are in `into` as they stay
        if (into.Indices.empty()) {
            // The whole list as it was; its last record may have grown since, and comes
            // finished with `more`.
            std::vector<StrokeRecord>& records = into.Copy.Records;
            if (!records.empty() && !records.back().Closed)
                records.pop_back();
            std::vector<std::size_t> indices(records.size());
            for (std::size_t i = 0; i < records.size(); ++i)
                indices[i] = i;
            into.Indices = std::move(indices);
            end = records.size();
        } else {
            end = into.Indices.back() + 1;
        }
        for (std::size_t k = 0; k < more.Indices.size(); ++k) {
            if (more.Indices[k] < end)
                continue;
            into.Copy.Records.push_back(std::move(more.Copy.Records[k]));
            into.Indices.push_back(more.Indices[k]);
        }
        into.Budget = more.Budget;
    }

    void Run() {
        RunThisThreadWhenIdle();
        std::unique_lock lock(lock_);
        for (;;) {
            changed_.wait(lock,
                          [this] { return wanted_ || stop_.load(std::memory_order_relaxed); });
            if (stop_.load(std::memory_order_relaxed))
                return;
            const Request r = std::move(*wanted_);
            wanted_.reset();
            working_ = true;
            lock.unlock();
            Made made{r.List, r.Copy.Serial, {}};
            try {
                made.Coverage = MakeCoverage(r.Copy, r.Width, r.Height, table_, r.Budget, &stop_);
                if (!r.Indices.empty())
                    for (MadeCoverage& m : made.Coverage)
                        m.Index = r.Indices[m.Index];
            } catch (const std::bad_alloc&) {
                // Without memory for it, the records are painted directly.
            }
            lock.lock();
            working_ = false;
            if (!made.Coverage.empty()) {
                try {
                    made_.push_back(std::move(made));
                } catch (const std::bad_alloc&) {
                }
            }
            changed_.notify_all();
        }
    }

    LineDrawing table_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<Request> wanted_; // guarded by lock_
    bool working_ = false;          // guarded by lock_
    std::vector<Made> made_;        // guarded by lock_
    std::atomic<bool> stop_{false}; // set under lock_; read by MakeCoverage without it
    std::thread thread_;
};

StrokeRedraw::StrokeRedraw(ScreenSurface& screen, StrokeStore& store, const LineDrawing& table,
                           Hooks hooks, int threads)
    : screen_(screen), store_(store), table_(table), hooks_(std::move(hooks)),
      threads_(std::max(threads, 0)), keeper_(std::make_unique<CoverageKeeper>(table)) {}

StrokeRedraw::~StrokeRedraw() = default;

void StrokeRedraw::WaitForCoverage() {
    keeper_->Wait();
    KeepMadeCoverage();
}

void StrokeRedraw::PrepareCoverage(StrokeListId id) {
    // The redraw runs on this thread too: while it waits for the toolbar, say.
    if (RedrawBusy())
        return;
    KeepMadeCoverage();
    const ScreenArea bounds = screen_.Bounds();
    const int width = bounds.Width(), height = bounds.Height();
    const std::size_t budget = CoverageBudget();
    const std::size_t held = store_.CoverageBytes();
    if (width > 0 && height > 0 && held < budget) {
        // A redraw's screenshot of another size forgets this coverage and makes its own. Only
        // the records finished since the last request are looked at and copied, those that
        // lack coverage: the pen worker may be waiting for the store to add the new stroke's
        // points, and a long lecture must cost it no more than a short one.
        RecordCursor& cursor = cursors_[id == StrokeListId::Canvas ? 1 : 0];
        const auto lacking = [&](const StrokeRecord& r) {
            return Keeps(r, table_) && !KeptCoverage(r, width, height);
        };
        std::optional<FinishedRecords> finished = store_.CopyFinishedRecords(id, cursor, lacking);
        if (!finished)
            return;
        cursor = finished->Cursor;
        if (finished->Records.empty())
            return;
        StrokeList copy;
        copy.Serial = finished->Cursor.Serial;
        copy.Records = std::move(finished->Records);
        keeper_->Ask(id, std::move(copy), std::move(finished->Indices), width, height,
                     budget - held);
    }
}

void StrokeRedraw::AskForMissingCoverage(StrokeListId id, StrokeList list, int width, int height,
                                         std::size_t budget) {
    if (AnyWantsCoverage(list, width, height, table_))
        keeper_->Ask(id, std::move(list), {}, width, height, budget);
}

void StrokeRedraw::KeepMadeCoverage() {
    for (CoverageKeeper::Made& m : keeper_->TakeMade()) {
        const std::size_t kept =
            store_.KeepCoverage(m.List, m.Serial, m.Coverage, CoverageBudget());
        LogDebug(logcat::Annotation,
                 "redraw: kept the coverage of " + std::to_string(kept) + " strokes; " +
                     std::to_string(store_.CoverageBytes() / 1024) + " kB kept in all");
    }
}

bool StrokeRedraw::RedrawStrokes(StrokeListId id) { return Redraw(id, nullptr); }

bool StrokeRedraw::RedrawStrokes(StrokeListId id, const ScreenArea& within) {
    return Redraw(id, &within);
}

bool StrokeRedraw::Redraw(StrokeListId id, const ScreenArea* within) {
    if (busy_.exchange(true, std::memory_order_acq_rel))
        return false;
    KeepMadeCoverage();
    const ScreenArea bounds = screen_.Bounds();
    const ScreenArea area = within ? within->Intersected(bounds) : bounds;
    if (store_.ListExists(id) && !area.Empty()) {
        store_.TakeDrawContext();
        if (std::optional<StrokeList> list = store_.CopyList(id)) {
            // On an overlay the old ink goes first, so the screenshot shows the windows alone
            // and no ink is baked into it; and only the pixels the strokes change go back, so
            // that the windows' pictures are not frozen under the overlay.
            const bool apart = screen_.KeepsDrawingApart();
            if (apart)
                screen_.ClearSeparateDrawing(area);
            // What windows repainted until now is under a whole screenshot, and painted over
            // by this redraw: the ink keeper has nothing more to do there.
            if (!within) {
                std::vector<ScreenArea> repainted;
                (void)screen_.TakeRepaintedAreas(repainted);
            }
            const std::uint64_t wipes = screen_.Wipes();
            QImage shot;
            if (!within) {
                shot = screen_.Screenshot();
            } else if (const QImage part = screen_.CopyRegion(area); !part.isNull()) {
                // Only the area is read from the screen; the rest of the picture is never
                // put back, so what it holds does not matter.
                shot = QImage(bounds.Width(), bounds.Height(), part.format());
                shot.fill(Qt::black);
                QPainter p(&shot);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(area.left, area.top, part);
            }
            if (!shot.isNull()) {
                // A part of the screen painted again leaves the rest as it was.
                if (!within) {
                    std::lock_guard lock(paintedLock_);
                    painted_ = {painted_.Redraws + 1, wipes, id};
                }
                // The CPUs this process may use now (taskset, cpusets), asked at each redraw.
                const int threads =
                    threads_ >= 1 ? threads_ : std::clamp(UsableCpuCount(), 1, kMaxThreads);
                // Coverage kept for a picture of another size is of no more use.
                store_.ForgetCoverageNotFor(shot.width(), shot.height());
                QImage canvas = ComposeStrokes(shot, *list, table_, threads);
                // What had to be stroked and filled gets its coverage for the next time.
                const std::size_t budget = CoverageBudget();
                const std::size_t held = store_.CoverageBytes();
                if (held < budget)
                    AskForMissingCoverage(id, std::move(*list), shot.width(), shot.height(),
                                          budget - held);
                if (apart)
                    canvas = ChangedPixels(shot, canvas);
                (void)screen_.Draw(area, [&](QPainter& p) {
                    p.setCompositionMode(apart ? QPainter::CompositionMode_SourceOver
                                               : QPainter::CompositionMode_Source);
                    p.drawImage(0, 0, canvas);
                });
            }
        }
        // The screen-sized pictures are freed now; the allocator would keep them resident
        // for good, under blocks that live on.
        ReturnFreeMemory();
    }
    // A part of the screen put back leaves the toolbar's window as it was.
    if (!within && ReshowToolbarAfterRedraw() && hooks_.ShowToolbar) {
        hooks_.ShowToolbar(false);
        if (hooks_.Wait)
            hooks_.Wait(kToolbarReshowWait);
        else
            std::this_thread::sleep_for(kToolbarReshowWait);
        hooks_.ShowToolbar(true);
    }
    busy_.store(false, std::memory_order_release);
    return true;
}

} // namespace brivanta
