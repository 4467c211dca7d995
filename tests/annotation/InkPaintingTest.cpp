// SPDX-License-Identifier: GPL-3.0-or-later
// The ink's pixels on a screen held in memory: the live pieces, the highlighter and the
// redraw.
#include "annotation/InkPainting.h"

#include "LineDrawTable.h"
#include "RedrawCompare.h"
#include "annotation/InkKeeper.h"
#include "annotation/StrokeRedraw.h"
#include "linedraw/LineDrawCore.h"
#include "platform/fake/MemoryOverlaySurface.h"
#include "platform/DynamicLibrary.h"
#include "platform/fake/MemoryScreenSurface.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <algorithm>
#include <optional>
#include <random>
#include <vector>

namespace brivanta {
namespace {

constexpr std::uint32_t kRed = 0x0000FF; // 0x00BBGGRR
const QColor kDesktop(40, 80, 120);

QRgb At(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xFF000000u;
}
QRgb Rgb(const QColor& c) {
    return c.rgb() | 0xFF000000u;
}

// A desktop of many colours, so that an AND shows every bit.
QImage ColourfulDesktop(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, (x + y) & 0xFF));
    return image;
}

TEST(LiveInk, TheOpaquePenIsAntiAliasedAtItsWidth) {
    MemoryScreenSurface screen(300, 200, kDesktop);
    ScreenInkRenderer ink(screen, nullptr);
    ink.DrawSegment({kRed, 5, false}, {100, 100}, {200, 100});
    const QImage shot = screen.Screenshot();

    int solid = 0, blended = 0;
    for (int y = 90; y <= 110; ++y) {
        const QRgb c = At(shot, 150, y);
        if (c == qRgb(255, 0, 0))
            ++solid;
        else if (c != Rgb(kDesktop))
            ++blended;
    }
    EXPECT_GE(solid, 4);
    EXPECT_LE(solid, 5);
    EXPECT_GE(blended, 1) << "anti-aliased edges";
    EXPECT_EQ(At(shot, 150, 95), Rgb(kDesktop)) << "nothing beyond half the width and a pixel";
    EXPECT_EQ(At(shot, 204, 100), Rgb(kDesktop));
    EXPECT_EQ(At(shot, 201, 100), qRgb(255, 0, 0)) << "round cap past the end";
    // Only the segment's neighbourhood was read and written.
    for (const ScreenArea& a : screen.DrawnAreas())
        EXPECT_LE(a.Width() * a.Height(), 120 * 20);
}

TEST(LiveInk, ARunOfThreeReachesItsLastPoint) {
    MemoryScreenSurface screen(300, 200, kDesktop);
    ScreenInkRenderer ink(screen, nullptr);
    const StrokePoint tail[] = {{50, 50}, {80, 60}, {110, 90}};
    ink.DrawRun({kRed, 4, false}, tail);
    EXPECT_EQ(At(screen.Screenshot(), 110, 90), qRgb(255, 0, 0));
}

TEST(LiveInk, PointsOnTheLeftAndTopEdgesStayWhereTheyAre) {
    MemoryScreenSurface screen(300, 200, kDesktop);
    ScreenInkRenderer ink(screen, nullptr);
    const StrokePoint run[] = {{0, 60}, {10, 70}, {0, 80}, {20, 90}};
    ink.DrawRun({kRed, 3, false}, run);
    const QImage shot = screen.Screenshot();
    EXPECT_EQ(At(shot, 0, 0), Rgb(kDesktop)) << "no spike to the corner";
    EXPECT_EQ(At(shot, 5, 20), Rgb(kDesktop));
    EXPECT_EQ(At(shot, 20, 90), qRgb(255, 0, 0));
}

TEST(LiveInk, TheStartDotIsRoundAndAPenWidthAcross) {
    MemoryScreenSurface screen(100, 100, kDesktop);
    ScreenInkRenderer ink(screen, nullptr);
    ink.DrawStart({kRed, 8, false}, {50, 50}, {50, 50});
    const QImage shot = screen.Screenshot();
    EXPECT_EQ(At(shot, 50, 50), qRgb(255, 0, 0));
    EXPECT_EQ(At(shot, 50, 47), qRgb(255, 0, 0));
    EXPECT_EQ(At(shot, 50, 41), Rgb(kDesktop));
    EXPECT_EQ(At(shot, 46, 46), Rgb(kDesktop)) << "round, not square";
}

TEST(LiveInk, TheHighlighterIsExactlyTheAndOfPenAndScreen) {
    MemoryScreenSurface screen(300, 200);
    const QImage desktop = ColourfulDesktop(300, 200);
    (void)screen.Draw({0, 0, 300, 200}, [&](QPainter& p) { p.drawImage(0, 0, desktop); });
    ScreenInkRenderer ink(screen, nullptr);
    const std::uint32_t yellow = 0x00FFFF;
    const StrokePoint run[] = {{20, 20}, {120, 60}, {200, 40}, {260, 150}};
    ink.DrawStart({yellow, 9, true}, run[0], run[0]);
    ink.DrawRun({yellow, 9, true}, run);
    const QImage shot = screen.Screenshot();

    const QRgb pen = qRgb(0xFF, 0xFF, 0x00);
    int changed = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const QRgb before = At(desktop, x, y);
            const QRgb after = At(shot, x, y);
            if (after == before)
                continue;
            ++changed;
            ASSERT_EQ(after, (before & pen) | 0xFF000000u) << x << "," << y;
        }
    EXPECT_GT(changed, 9 * 300);
    EXPECT_EQ(At(shot, 120, 60), (At(desktop, 120, 60) & pen) | 0xFF000000u);
}

// --- the redraw ------------------------------------------------------------------------

StrokeRecord PenRecord(std::vector<StrokePoint> pts, std::uint32_t color = kRed, int width = 5,
                       int transparency = 0) {
    StrokeRecord r;
    r.Kind = StrokeKind::Pen;
    r.Color = color;
    r.Width = width;
    r.Transparency = transparency;
    r.Points = std::move(pts);
    return r;
}
StrokeRecord EraserRecord(std::vector<StrokePoint> pts, int width = 5) {
    StrokeRecord r;
    r.Kind = StrokeKind::Eraser;
    r.Width = width;
    r.Points = std::move(pts);
    return r;
}

// Strokes like a lecture's: random walks of 50 points, widths 3 to 7, a tenth highlighter and
// a tenth eraser strokes, reaching every edge of the screen.
StrokeList LectureStrokes(int strokes, int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    StrokeList list;
    for (int s = 0; s < strokes; ++s) {
        std::vector<StrokePoint> pts;
        double x = static_cast<int>(rng() % static_cast<unsigned>(w));
        double y = static_cast<int>(rng() % static_cast<unsigned>(h));
        double dx = 0, dy = 0;
        for (int i = 0; i < 50; ++i) {
            dx = dx * 0.8 + static_cast<int>(rng() % 13) - 6;
            dy = dy * 0.8 + static_cast<int>(rng() % 13) - 6;
            x += dx;
            y += dy;
            pts.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
        }
        const int width = 3 + static_cast<int>(rng() % 5);
        if (s % 10 == 9)
            list.Records.push_back(EraserRecord(std::move(pts), width));
        else
            list.Records.push_back(PenRecord(std::move(pts), rng() & 0xFFFFFF, width, s % 10 == 4));
    }
    return list;
}

TEST(Redraw, EqualsAStraightforwardReplayPixelForPixel) {
    // A full lecture on a full-HD screen: enough strokes cross the bands' edges to show any
    // difference the cuts make.
    const QImage shot = ColourfulDesktop(1920, 1080);
    const StrokeList list = LectureStrokes(1000, 1920, 1080, 7);
    const QImage want = ComposeStrokesStraightforward(shot, list, nullptr);
    ASSERT_NE(want, shot);
    for (const int threads : {1, 3, 8, 16})
        EXPECT_EQ(testing::ComposeDiffers(shot, list, threads, want), "");
}

TEST(Redraw, OddRecordsComposeAsTheStraightforwardReplayDoes) {
    // On a small screen every record crosses several bands' cuts; the thin pens take the
    // painter's own thin-line path, the wide ones the outlines stroked once.
    const QImage shot = ColourfulDesktop(160, 120);
    StrokeList list;
    const std::vector<StrokePoint> wave = {{5, 10}, {40, 70}, {80, 20}, {120, 100}, {150, 40}};
    for (const int width : {0, 1, 2, 3, 9, 40})
        list.Records.push_back(
            PenRecord(wave, 0x3060F0u + static_cast<std::uint32_t>(width), width));
    list.Records.push_back(PenRecord({{70, 60}, {71, 61}}, kRed, 6));           // the start dot
    list.Records.push_back(PenRecord({{10, 110}, {150, 5}, {20, 5}}, kRed, 4)); // three points
    list.Records.push_back(PenRecord({{90, 90}, {90, 90}, {90, 90}, {90, 90}}, kRed, 7)); // still
    list.Records.push_back(PenRecord({{-30, -20}, {200, 60}, {-10, 130}, {170, 150}}, kRed, 5));
    list.Records.push_back(PenRecord(wave, 0xFFFF00, 7, 1));
    list.Records.push_back(EraserRecord({{60, 50}, {70, 55}}, 3));
    list.Records.push_back(PenRecord({{0, 0}, {159, 119}, {0, 119}, {159, 0}}, 0x00FF00, 3));
    const QImage want = ComposeStrokesStraightforward(shot, list, nullptr);
    for (const int threads : {1, 2, 5, 16})
        EXPECT_EQ(testing::ComposeDiffers(shot, list, threads, want), "");
}

TEST(Redraw, AnotherLineLibrarysHighlighterKeepsNoCoverage) {
    // What another library's lines do with the device context is not known: its highlighter is
    // drawn at every redraw, while the opaque pen beside it keeps its coverage.
    const QImage shot = ColourfulDesktop(160, 120);
    const LineDrawTable other = *BuiltInLineDrawTable();
    const std::vector<StrokePoint> wave = {{5, 10}, {40, 70}, {80, 20}, {120, 100}, {150, 40}};
    StrokeList list{{PenRecord(wave, 0x00FFFF, 7, 1), PenRecord(wave, kRed, 5)}};
    list.Records[1].Closed = true; // ended: it can keep coverage
    const QImage want = ComposeStrokesStraightforward(shot, list, &other);
    std::vector<MadeCoverage> made = MakeCoverage(list, 160, 120, &other, SIZE_MAX);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Index, 1u);
    list.Records[1].Coverage = made[0].Coverage;
    for (const int threads : {1, 3})
        EXPECT_TRUE(ComposeStrokes(shot, list, &other, threads) == want) << threads;
}

TEST(Redraw, SmoothlinesBuiltInLinesKeepTheHighlightersCoverage) {
    // The program draws the highlighter through the table the Smoothline it loaded hands
    // out: without a renderer that is Smoothline's own copy of the built-in lines, which the
    // redraw must know as such.
    const auto smoothline = OpenDynamicLibrary(SMOOTHLINE_PATH);
    ASSERT_TRUE(smoothline);
    const auto entry = smoothline->Function<LineDrawEntryFn>(kLineDrawEntry);
    ASSERT_TRUE(entry);
    const LineDrawTable* table = entry(1);
    if (table != entry(0))
        GTEST_SKIP() << "a renderer is shipped next to Smoothline";
    ASSERT_NE(table, BuiltInLineDrawTable()) << "the library's copy, not the program's";
    const LineDrawing lines = RecogniseLineDrawing(table, entry);
    EXPECT_TRUE(lines.BuiltIn);

    const QImage shot = ColourfulDesktop(160, 120);
    const std::vector<StrokePoint> wave = {{5, 10}, {40, 70}, {80, 20}, {120, 100}, {150, 40}};
    StrokeList list{{PenRecord(wave, 0x00FFFF, 7, 1), PenRecord(wave, kRed, 5)}};
    list.Records[1].Closed = true;
    const QImage want = ComposeStrokesStraightforward(shot, list, lines);
    std::vector<MadeCoverage> made = MakeCoverage(list, 160, 120, lines, SIZE_MAX);
    ASSERT_EQ(made.size(), 2u) << "the highlighter's too";
    for (MadeCoverage& m : made)
        list.Records[m.Index].Coverage = m.Coverage;
    for (const int threads : {1, 3})
        EXPECT_TRUE(ComposeStrokes(shot, list, lines, threads) == want) << threads;
}

TEST(Redraw, ShortStrokesAndTheEraserOrder) {
    const QImage shot = ColourfulDesktop(200, 100);
    const auto compose = [&](std::vector<StrokeRecord> records) {
        StrokeList list{std::move(records)};
        return ComposeStrokes(shot, list, nullptr, 2);
    };
    // One point: nothing. Three points: the segments through all of them, as the live pen drew
    // a start dot and the line to the one point that followed it.
    EXPECT_TRUE(compose({PenRecord({{50, 50}})}) == shot);
    const QImage three = compose({PenRecord({{20, 20}, {21, 21}, {60, 80}})});
    EXPECT_EQ(At(three, 40, 50), qRgb(255, 0, 0)) << "the second segment";
    EXPECT_EQ(At(three, 20, 20), qRgb(255, 0, 0));
    // An eraser record removes the pen records before it, not those after it.
    const QImage erased =
        compose({PenRecord({{10, 50}, {190, 50}}), EraserRecord({{90, 40}}, 5), // a 31-pixel square
                 PenRecord({{100, 10}, {100, 90}}, 0xFF0000, 3)});
    EXPECT_EQ(At(erased, 95, 50), At(shot, 95, 50)) << "under the square: the screenshot again";
    EXPECT_EQ(At(erased, 30, 50), qRgb(255, 0, 0)) << "outside the square the stroke stays";
    EXPECT_EQ(At(erased, 100, 50), qRgb(0, 0, 255)) << "the later stroke over the square";
}

// Fills the store's active list with `list`'s records, each ended as the pen ends a stroke.
void Store(StrokeStore& store, const StrokeList& list) {
    for (const StrokeRecord& r : list.Records) {
        const StrokePoint first = r.Points.front();
        if (r.Kind == StrokeKind::Eraser)
            ASSERT_EQ(store.EraserStrokeStep(StrokeOp::StrokeBegin, r.Width, first.x, first.y), 1);
        else
            ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeBegin, r.Color, r.Width, r.Transparency,
                                          first.x, first.y),
                      1);
        for (const StrokePoint& p : std::span(r.Points).subspan(1))
            ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, p.x, p.y), 1);
        ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0), 1);
    }
}

// How many records of the list keep coverage made for a picture of `w` x `h`.
std::size_t WithCoverage(const StrokeStore& store, int w, int h) {
    std::size_t n = 0;
    const std::optional<StrokeList> list = store.CopyList(StrokeListId::Desktop);
    for (const StrokeRecord& r : list->Records)
        n += r.Coverage && r.Coverage->SurfaceWidth == w && r.Coverage->SurfaceHeight == h;
    return n;
}

// How many records of the list are pen strokes (opaque or highlighter).
std::size_t PenRecords(const StrokeList& list) {
    return static_cast<std::size_t>(std::count_if(list.Records.begin(), list.Records.end(),
                                                  [](const StrokeRecord& r) { return r.Kind == StrokeKind::Pen; }));
}

// The first redraw strokes, fills and draws lines; the coverage it asks for is made in the
// background and kept, and the redraws after it paint through that coverage: the screen is the same
// picture each time, up to the budget, and again on a screen of another size.
TEST(Redraw, LaterRedrawsPaintTheSamePictureThroughTheKeptCoverage) {
    const StrokeList lecture = LectureStrokes(80, 320, 240, 5);
    // Every pen record keeps coverage: the opaque ones are wide, and the highlighter's lines
    // are the built-in ones.
    const std::size_t pens = PenRecords(lecture);
    StrokeStore store;
    Store(store, lecture);
    MemoryScreenSurface screen(320, 240, kDesktop);
    const QImage want = ComposeStrokesStraightforward(screen.Screenshot(), lecture, nullptr);
    for (const int threads : {1, 4}) {
        StrokeRedraw redraw(screen, store, nullptr, {{}, [](auto) {}}, threads);
        for (int time = 0; time < 2; ++time) {
            screen.RepaintAll();
            ASSERT_TRUE(redraw.RedrawStrokes(StrokeListId::Desktop));
            EXPECT_TRUE(screen.Screenshot().convertToFormat(QImage::Format_RGB32) == want)
                << threads << " threads, redraw " << time;
            redraw.WaitForCoverage();
            EXPECT_EQ(WithCoverage(store, 320, 240), pens);
        }
    }

    // A small budget keeps the coverage of the first records only; the others are stroked
    // and filled every time.
    StrokeStore small;
    Store(small, lecture);
    StrokeRedraw redraw(screen, small, nullptr, {{}, [](auto) {}}, 1);
    redraw.SetCoverageBudget(store.CoverageBytes() / 3);
    for (int time = 0; time < 2; ++time) {
        screen.RepaintAll();
        ASSERT_TRUE(redraw.RedrawStrokes(StrokeListId::Desktop));
        EXPECT_TRUE(screen.Screenshot().convertToFormat(QImage::Format_RGB32) == want);
        redraw.WaitForCoverage();
    }
    const std::size_t kept = WithCoverage(small, 320, 240);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, pens / 2);
    EXPECT_LE(small.CoverageBytes(), store.CoverageBytes() / 2);

    // On a screen of another size the coverage is made again for that size.
    MemoryScreenSurface wider(400, 240, kDesktop);
    const QImage wantWider = ComposeStrokesStraightforward(wider.Screenshot(), lecture, nullptr);
    StrokeRedraw there(wider, store, nullptr, {{}, [](auto) {}}, 1);
    ASSERT_TRUE(there.RedrawStrokes(StrokeListId::Desktop));
    there.WaitForCoverage();
    EXPECT_EQ(WithCoverage(store, 320, 240), 0u);
    EXPECT_EQ(WithCoverage(store, 400, 240), pens);
    wider.RepaintAll();
    ASSERT_TRUE(there.RedrawStrokes(StrokeListId::Desktop));
    EXPECT_TRUE(wider.Screenshot().convertToFormat(QImage::Format_RGB32) == wantWider);
}

// Coverage asked for before any redraw (as each pen stroke begins) is there for the first
// redraw, which paints the same picture through it; a stroke still being drawn gets none.
TEST(Redraw, CoveragePreparedBeforehandServesTheFirstRedraw) {
    const StrokeList lecture = LectureStrokes(40, 320, 240, 5);
    const std::size_t pens = PenRecords(lecture);
    StrokeStore store;
    Store(store, lecture);
    ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeBegin, kRed, 5, 0, 10, 10), 1);
    ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, 200, 120), 1);
    MemoryScreenSurface screen(320, 240, kDesktop);
    StrokeRedraw redraw(screen, store, nullptr, {{}, [](auto) {}}, 1);
    redraw.PrepareCoverage(StrokeListId::Desktop);
    redraw.WaitForCoverage();
    EXPECT_EQ(WithCoverage(store, 320, 240), pens) << "every finished pen stroke, not the open one";

    const QImage want =
        ComposeStrokesStraightforward(screen.Screenshot(), *store.CopyList(StrokeListId::Desktop), nullptr);
    ASSERT_TRUE(redraw.RedrawStrokes(StrokeListId::Desktop));
    EXPECT_TRUE(screen.Screenshot().convertToFormat(QImage::Format_RGB32) == want);
}

// The pen asks for coverage as each stroke begins, faster than the background can make it,
// and a redraw asks for its own in between: every finished stroke gets its coverage all the
// same, each request bringing only the strokes finished since the last.
TEST(Redraw, CoverageAskedStrokeByStrokeReachesEveryFinishedStroke) {
    const StrokeList lecture = LectureStrokes(40, 320, 240, 9);
    StrokeStore store;
    MemoryScreenSurface screen(320, 240, kDesktop);
    StrokeRedraw redraw(screen, store, nullptr, {{}, [](auto) {}}, 1);
    for (std::size_t i = 0; i < lecture.Records.size(); ++i) {
        Store(store, StrokeList{{lecture.Records[i]}});
        redraw.PrepareCoverage(StrokeListId::Desktop);
        if (i == lecture.Records.size() / 2) {
            ASSERT_TRUE(redraw.RedrawStrokes(StrokeListId::Desktop));
        }
    }
    // One more stroke, still being drawn: it gets none.
    ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeBegin, kRed, 5, 0, 10, 10), 1);
    ASSERT_EQ(store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, 200, 120), 1);
    redraw.PrepareCoverage(StrokeListId::Desktop);
    redraw.WaitForCoverage();
    EXPECT_EQ(WithCoverage(store, 320, 240), PenRecords(lecture));

    // Made for the strokes as they are: painting through it is the plain replay.
    const StrokeList now = *store.CopyList(StrokeListId::Desktop);
    const QImage shot = screen.Screenshot();
    EXPECT_TRUE(ComposeStrokes(shot, now, nullptr, 1) ==
                ComposeStrokesStraightforward(shot, now, nullptr));
}

TEST(Redraw, RedrawStrokesPutsTheListOnTheScreenAndTakesThePensContext) {
    MemoryScreenSurface screen(200, 100, kDesktop);
    StrokeStore store;
    (void)store.PenStrokeStep(StrokeOp::StrokeBegin, kRed, 5, 0, 20, 50);
    (void)store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, 180, 50);
    std::vector<bool> shows;
    StrokeRedraw redraw(screen, store, nullptr,
                        {[&](bool show) { shows.push_back(show); }, [](auto) {}});
    const std::uint32_t epoch = store.DrawContextEpoch();

    EXPECT_TRUE(redraw.RedrawStrokes(StrokeListId::Desktop));
    EXPECT_EQ(At(screen.Screenshot(), 100, 50), qRgb(255, 0, 0));
    EXPECT_NE(store.DrawContextEpoch(), epoch);
    EXPECT_EQ(shows, (std::vector<bool>{false, true}));

    // Without the flag the toolbar is left alone; an absent list paints nothing.
    redraw.SetReshowToolbarAfterRedraw(false);
    screen.RepaintAll();
    EXPECT_TRUE(redraw.RedrawStrokes(StrokeListId::Canvas));
    EXPECT_EQ(At(screen.Screenshot(), 100, 50), Rgb(kDesktop));
    EXPECT_EQ(shows.size(), 2u);
}

TEST(Redraw, ACallWhileOneRunsReturnsAtOnceWithoutTouchingTheToolbar) {
    MemoryScreenSurface screen(200, 100, kDesktop);
    StrokeStore store;
    (void)store.PenStrokeStep(StrokeOp::StrokeBegin, kRed, 5, 0, 20, 50);
    int hides = 0;
    bool nested = true;
    StrokeRedraw* self = nullptr;
    StrokeRedraw redraw(screen, store, nullptr,
                        {[&](bool show) {
                             if (!show) {
                                 ++hides;
                                 EXPECT_TRUE(self->RedrawBusy());
                                 nested = self->RedrawStrokes(StrokeListId::Desktop);
                             }
                         },
                         [](auto) {}});
    self = &redraw;
    EXPECT_TRUE(redraw.RedrawStrokes(StrokeListId::Desktop));
    EXPECT_FALSE(nested);
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(redraw.RedrawBusy());
}

// On an overlay the redraw leaves the list's ink alone on it: ink from before goes, the
// highlighter is the AND with the windows beneath, and nothing of the windows is frozen.
TEST(Redraw, OnAnOverlayOnlyTheListsInkStaysAndTheWindowsStayLive) {
    MemoryOverlaySurface screen(200, 100, kDesktop);
    (void)screen.Draw({0, 0, 200, 100}, [](QPainter& p) { p.fillRect(10, 80, 20, 10, Qt::green); });
    StrokeStore store;
    (void)store.PenStrokeStep(StrokeOp::StrokeBegin, kRed, 5, 0, 20, 50);
    (void)store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, 180, 50);
    (void)store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0);
    (void)store.PenStrokeStep(StrokeOp::StrokeBegin, 0x00FFFF, 5, 1, 100, 10); // yellow highlighter
    (void)store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, 100, 30);
    (void)store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0);
    StrokeRedraw redraw(screen, store, nullptr, {{}, [](auto) {}});

    EXPECT_TRUE(redraw.RedrawStrokes(StrokeListId::Desktop));
    const QImage shot = screen.Screenshot();
    EXPECT_EQ(At(shot, 100, 50), qRgb(255, 0, 0));
    EXPECT_EQ(At(shot, 15, 85), Rgb(kDesktop)) << "ink from before the redraw stays";
    EXPECT_EQ(At(shot, 100, 20), qRgb(40, 80, 0)) << "the highlighter's AND";
    EXPECT_EQ(qAlpha(screen.Layer().pixel(60, 20)), 0) << "the windows copied onto the overlay";

    // A window beneath changes afterwards: the user sees it, with the ink on top.
    screen.PaintWindows([](QPainter& p) { p.fillRect(0, 0, 200, 100, QColor(200, 200, 200)); });
    const QImage later = screen.Screenshot();
    EXPECT_EQ(At(later, 60, 20), qRgb(200, 200, 200));
    EXPECT_EQ(At(later, 100, 50), qRgb(255, 0, 0));
}


// --- keeping the ink where windows repaint over it --------------------------------------

TEST(ScreenAreas, AddToAreasHoldsEveryPixelAddedOnce) {
    struct Case {
        const char* what;
        std::vector<ScreenArea> add;
        std::vector<ScreenArea> want;
        std::size_t limit = 256;
    };
    const Case cases[] = {
        {"apart", {{0, 0, 10, 10}, {20, 0, 30, 10}}, {{0, 0, 10, 10}, {20, 0, 30, 10}}},
        {"inside", {{0, 0, 50, 50}, {10, 10, 20, 20}}, {{0, 0, 50, 50}}},
        {"empty", {{0, 0, 10, 10}, {5, 5, 5, 9}}, {{0, 0, 10, 10}}},
        {"overlapping: the new one's rest",
         {{0, 0, 10, 10}, {5, 5, 15, 15}},
         {{0, 0, 10, 10}, {5, 10, 15, 15}, {10, 5, 15, 10}}},
        {"around: four pieces",
         {{10, 10, 20, 20}, {0, 0, 30, 30}},
         {{10, 10, 20, 20}, {0, 0, 30, 10}, {0, 20, 30, 30}, {0, 10, 10, 20}, {20, 10, 30, 20}}},
        {"past the limit", {{0, 0, 1, 1}, {5, 5, 6, 6}, {9, 9, 10, 10}}, {{0, 0, 10, 10}}, 2},
    };
    for (const Case& c : cases) {
        std::vector<ScreenArea> areas;
        for (const ScreenArea& a : c.add)
            AddToAreas(areas, a, c.limit);
        EXPECT_EQ(areas, c.want) << c.what;
    }
}

TEST(Redraw, APartOfTheScreenComposesAsTheWholeScreenDoes) {
    const QImage shot = ColourfulDesktop(320, 240);
    const StrokeList list = LectureStrokes(120, 320, 240, 11);
    const QImage want = ComposeStrokesStraightforward(shot, list, nullptr);
    const ScreenArea parts[] = {{0, 0, 320, 240}, {37, 21, 190, 133}, {0, 200, 320, 240},
                                {300, 0, 320, 240}, {150, 90, 151, 91}};
    StrokeList kept = list;
    for (MadeCoverage& m : MakeCoverage(kept, 320, 240, nullptr, SIZE_MAX))
        kept.Records[m.Index].Coverage = std::move(m.Coverage);
    for (const StrokeList* l : {&list, const_cast<const StrokeList*>(&kept)})
        for (const ScreenArea& a : parts) {
            const QImage part =
                ComposeStrokesIn(shot.copy(a.left, a.top, a.Width(), a.Height()), a, *l, nullptr,
                                 320, 240);
            EXPECT_TRUE(part == want.copy(a.left, a.top, a.Width(), a.Height()))
                << (l == &kept ? "through kept coverage " : "stroked ") << a.left << "," << a.top
                << " " << a.Width() << "x" << a.Height();
        }
}

// The painter's thin-line stroker places a line by where it enters the picture: on a part of
// the screen a thin pen's edge may differ from the whole screen's by a few levels.
TEST(Redraw, APartOfTheScreenDrawsThinPensWithinTheirRounding) {
    const QImage shot = ColourfulDesktop(320, 240);
    const ScreenArea a{37, 21, 190, 133};
    for (const int width : {0, 1}) {
        const StrokeList list{
            {PenRecord({{5, 10}, {40, 70}, {80, 20}, {120, 100}, {300, 200}}, 0x3060F0, width)}};
        const QImage want =
            ComposeStrokesStraightforward(shot, list, nullptr).copy(a.left, a.top, a.Width(), a.Height());
        const QImage part = ComposeStrokesIn(shot.copy(a.left, a.top, a.Width(), a.Height()), a,
                                             list, nullptr, 320, 240);
        int inked = 0, worst = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x) {
                const QRgb p = part.pixel(x, y), w = want.pixel(x, y);
                inked += w != shot.pixel(a.left + x, a.top + y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(w)), std::abs(qGreen(p) - qGreen(w)),
                                  std::abs(qBlue(p) - qBlue(w))});
            }
        EXPECT_GT(inked, 100) << width;
        EXPECT_LE(worst, 4) << width;
    }
}

// A screen with a lecture's ink, redrawn once, and the keeper beside the redraw.
struct KeptInk {
    MemoryScreenSurface Screen{320, 240, kDesktop};
    StrokeStore Store;
    StrokeList Lecture = LectureStrokes(60, 320, 240, 3);
    StrokeRedraw Redraw{Screen, Store, nullptr, {{}, [](auto) {}}, 1};
    InkKeeper Keeper{Screen, Store, Redraw, nullptr};

    KeptInk() {
        brivanta::Store(Store, Lecture);
        EXPECT_TRUE(Redraw.RedrawStrokes(StrokeListId::Desktop));
    }
    // A window opened over the ink and closed again, and another one painted on the desktop.
    QImage WindowsPassOver() {
        Screen.WindowRepainted({40, 30, 200, 150}, Qt::white);
        Screen.WindowRepainted({40, 30, 200, 150}, kDesktop);
        Screen.WindowRepainted({180, 100, 320, 240}, QColor(10, 200, 90));
        QImage beneath = QImage(320, 240, QImage::Format_RGB32);
        beneath.fill(kDesktop);
        QPainter(&beneath).fillRect(180, 100, 140, 140, QColor(10, 200, 90));
        return ComposeStrokesStraightforward(beneath, Lecture, nullptr);
    }
    QImage Shot() { return Screen.Screenshot().convertToFormat(QImage::Format_RGB32); }
};

TEST(InkKeeper, InkThatWindowsWipedComesBackAsARedrawPaintsIt) {
    KeptInk ink;
    const QImage want = ink.WindowsPassOver();
    ASSERT_FALSE(ink.Shot() == want) << "the windows wiped part of the ink";
    EXPECT_GT(ink.Keeper.KeepInk(), 0u);
    EXPECT_TRUE(ink.Shot() == want);
    EXPECT_EQ(ink.Keeper.KeepInk(), 0u) << "nothing repainted since";
}

TEST(InkKeeper, CleanedInkAndInkAtExitStayWiped) {
    for (const bool clean : {true, false}) {
        KeptInk ink;
        if (clean)
            ink.Store.SetClearPending(true);
        else
            ink.Keeper.Stop();
        (void)ink.WindowsPassOver();
        const QImage wiped = ink.Shot();
        EXPECT_EQ(ink.Keeper.KeepInk(), 0u) << clean;
        EXPECT_TRUE(ink.Shot() == wiped) << clean;
    }
}

TEST(InkKeeper, WipedInkStaysAwayUntilARedrawButWhatIsDrawnAfterTheWipeIsKept) {
    // RepaintAll wiped the lecture (a settings change does). A stroke drawn afterwards is on
    // the screen, and only it comes back where a window passes; after a redraw all of it does.
    KeptInk ink;
    ink.Screen.RepaintAll();
    EXPECT_EQ(ink.Keeper.KeepInk(), 0u);
    const StrokeList late{{PenRecord({{60, 60}, {150, 120}, {260, 40}}, 0xFF00FF, 6)}};
    brivanta::Store(ink.Store, late);
    const QImage withLate = ComposeStrokesStraightforward(ink.Shot(), late, nullptr);
    (void)ink.Screen.Draw({0, 0, 320, 240}, [&](QPainter& p) { p.drawImage(0, 0, withLate); });
    (void)ink.WindowsPassOver();
    QImage beneath(320, 240, QImage::Format_RGB32);
    beneath.fill(kDesktop);
    QPainter(&beneath).fillRect(180, 100, 140, 140, QColor(10, 200, 90));
    EXPECT_GT(ink.Keeper.KeepInk(), 0u);
    EXPECT_TRUE(ink.Shot() == ComposeStrokesStraightforward(beneath, late, nullptr))
        << "the late stroke alone";

    ink.Screen.RepaintAll();
    ASSERT_TRUE(ink.Redraw.RedrawStrokes(StrokeListId::Desktop));
    StrokeList all = ink.Lecture;
    all.Records.push_back(late.Records[0]);
    EXPECT_EQ(ink.Keeper.KeepInk(), 0u);
    (void)ink.WindowsPassOver();
    EXPECT_GT(ink.Keeper.KeepInk(), 0u);
    EXPECT_TRUE(ink.Shot() == ComposeStrokesStraightforward(beneath, all, nullptr)) << "all again";
}

TEST(InkKeeper, TheCanvasTakesTheInkAlongWhenItComesOrGoes) {
    bool canvas = false;
    MemoryScreenSurface screen(320, 240, kDesktop);
    StrokeStore store;
    brivanta::Store(store, LectureStrokes(20, 320, 240, 9));
    StrokeRedraw redraw(screen, store, nullptr, {{}, [](auto) {}}, 1);
    ASSERT_TRUE(redraw.RedrawStrokes(StrokeListId::Desktop));
    InkKeeper keeper(screen, store, redraw, nullptr, [&] { return canvas; });
    canvas = true; // the canvas closed over... or opened: its window repaints everything
    screen.WindowRepainted({0, 0, 320, 240}, Qt::white);
    EXPECT_EQ(keeper.KeepInk(), 0u);
    screen.WindowRepainted({0, 0, 160, 120}, Qt::white);
    EXPECT_EQ(keeper.KeepInk(), 0u) << "the ink went with the canvas";
}

TEST(InkKeeper, ARedrawTakesWhatWasRepaintedBeforeIt) {
    // The redraw paints over what the windows showed: the keeper must not paint the ink a
    // second time over its anti-aliased edges.
    KeptInk ink;
    (void)ink.WindowsPassOver();
    ASSERT_TRUE(ink.Redraw.RedrawStrokes(StrokeListId::Desktop));
    EXPECT_EQ(ink.Keeper.KeepInk(), 0u);
}

} // namespace
} // namespace brivanta
