#include "annotation/StrokeRedraw.h"

#include "annotation/InkPainting.h"
#include "platform/FreeMemory.h"
#include "platform/UsableCpus.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace brivanta {
namespace {

constexpr int kMaxThreads = 16;
// More bands than threads, so that the threads finish at about the same time.
constexpr int kBandsPerThread = 2;

// Where a record can change pixels, in screen pixels: the spline's control points too, since
// its curve may bulge past the points.
ScreenArea RecordBounds(const StrokeRecord& r) {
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

// One record on `painter`, which paints on `target` (screen row `targetTop` at its top) with
// screen coordinates. `outline`, when given, is the record's stroked outline.
void PaintRecord(QPainter& painter, QImage& target, std::int32_t targetTop, const QImage& source,
                 const StrokeRecord& r, const ScreenArea& clip, const LineDrawTable* table,
                 const Outline* outline = nullptr) {
    if (r.Kind == StrokeKind::Eraser) {
        RestoreSquares(target, targetTop, source, r);
        return;
    }
    if (r.Kind != StrokeKind::Pen || r.Points.size() < 2)
        return;
    const std::span<const StrokePoint> pts(r.Points);
    if (r.Transparency != 0) {
        DrawHighlighter(painter, clip, table, r.Color, r.Width, pts);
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

// Every record in list order with one painter over the whole picture; with `cull`, the
// records wholly off the picture are passed over before they are stroked.
QImage ComposeInOnePass(const QImage& source, const StrokeList& list, const LineDrawTable* table,
                        bool cull) {
    QImage canvas = source.copy();
    const ScreenArea all{0, 0, canvas.width(), canvas.height()};
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    for (const StrokeRecord& r : list.Records)
        if (!cull || !RecordBounds(r).Intersected(all).Empty())
            PaintRecord(painter, canvas, 0, source, r, all, table);
    return canvas;
}

} // namespace

QImage ComposeStrokesStraightforward(const QImage& screenshot, const StrokeList& list,
                                     const LineDrawTable* table) {
    return ComposeInOnePass(Rgb32(screenshot), list, table, false);
}

QImage ComposeStrokes(const QImage& screenshot, const StrokeList& list, const LineDrawTable* table,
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

    // First every wide opaque record is stroked once, the records shared out among the
    // threads as they come free; then each thread paints its band, filling the outlines of
    // the records that reach it in list order. A band waits only for a record another thread
    // has taken and not finished yet.
    std::vector<Outline> outlines(count);
    std::vector<ScreenArea> bounds(count);
    // ready[i]: outlines[i] and bounds[i] are written.
    std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[count]);
    for (std::size_t i = 0; i < count; ++i)
        ready[i].store(false, std::memory_order_relaxed);
    std::atomic<std::size_t> nextToStroke{0};
    const auto strokeRecords = [&] {
        for (std::size_t i; (i = nextToStroke.fetch_add(1, std::memory_order_relaxed)) < count;) {
            const StrokeRecord& r = list.Records[i];
            if (Outlined(r)) {
                outlines[i] = MakeOutline(r);
                bounds[i] = outlines[i].Bounds;
            } else {
                bounds[i] = RecordBounds(r);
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
            if (bounds[i].Intersected(area).Empty())
                continue;
            const StrokeRecord& r = list.Records[i];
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
                        Outlined(r) ? &outlines[i] : nullptr);
        }
    };
    // The bands go to whichever thread is free, so that a thread the system holds back
    // leaves its share to the others.
    std::atomic<int> nextBand{0};
    const auto work = [&] {
        strokeRecords();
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

StrokeRedraw::StrokeRedraw(ScreenSurface& screen, StrokeStore& store, const LineDrawTable* table,
                           Hooks hooks, int threads)
    : screen_(screen), store_(store), table_(table), hooks_(std::move(hooks)),
      threads_(std::max(threads, 0)) {}

bool StrokeRedraw::RedrawStrokes(StrokeListId id) {
    if (busy_.exchange(true, std::memory_order_acq_rel))
        return false;
    if (store_.ListExists(id)) {
        store_.TakeDrawContext();
        if (const std::optional<StrokeList> list = store_.CopyList(id)) {
            // On an overlay the old ink goes first, so the screenshot shows the windows alone
            // and no ink is baked into it; and only the pixels the strokes change go back, so
            // that the windows' pictures are not frozen under the overlay.
            const bool apart = screen_.KeepsDrawingApart();
            if (apart)
                screen_.ClearSeparateDrawing(screen_.Bounds());
            const QImage shot = screen_.Screenshot();
            if (!shot.isNull()) {
                // The CPUs this process may use now (taskset, cpusets), asked at each redraw.
                const int threads =
                    threads_ >= 1 ? threads_ : std::clamp(UsableCpuCount(), 1, kMaxThreads);
                QImage canvas = ComposeStrokes(shot, *list, table_, threads);
                if (apart)
                    canvas = ChangedPixels(shot, canvas);
                (void)screen_.Draw({0, 0, canvas.width(), canvas.height()}, [&](QPainter& p) {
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
    if (ReshowToolbarAfterRedraw() && hooks_.ShowToolbar) {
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
