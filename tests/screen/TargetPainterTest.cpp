// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/CalibrationTargets.h"
#include "calibration/TargetPainter.h"
#include "platform/fake/MemoryScreenSurface.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <vector>

namespace brivanta {
namespace {

// Checks which pixels target shapes become, in memory and without a display. Paint runs
// PaintTargetShapes on a small image, while the later tests send shapes through PaintTargets to a
// MemoryScreenSurface, which also records the area of each drawing. The grid test joins the two
// paths: the same shapes painted straight onto an image must give the surface's screenshot. The
// background differs from the pens and brushes expected here, so an untouched pixel can be told
// from a painted one.
constexpr QRgb kBackground = 0xFF285078;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

// The right and bottom edges are exclusive: l = 10 and r = 27 give 17 columns, 10 to 26.
TargetShape Rect(int l, int t, int r, int b, ColourRef pen, ColourRef brush) {
    TargetShape s;
    s.Kind = TargetShapeKind::Rectangle;
    s.Rect = {l, t, r, b};
    s.Pen = pen;
    s.Brush = brush;
    return s;
}

TargetShape Line(PixelPoint from, PixelPoint to, ColourRef pen) {
    TargetShape s;
    s.Kind = TargetShapeKind::Line;
    s.From = from;
    s.To = to;
    s.Pen = pen;
    return s;
}

QImage Paint(const std::vector<TargetShape>& shapes) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter p(&image);
    PaintTargetShapes(p, shapes);
    return image;
}

// The alpha byte is forced to 0xFF, so a comparison with the opaque constants rests on the colour
// alone.
QRgb At(const QImage& i, int x, int y) { return i.pixel(x, y) | 0xFF000000; }

TEST(TargetPainter, RectangleOutlineIsOnePixelInsideTheExclusiveEdges) {
    using namespace target_style;
    const QImage i = Paint({Rect(10, 10, 27, 27, CurrentPen, CurrentBrush)});
    // Outline: columns 10 and 26, rows 10 and 26.
    for (const auto& [x, y] : {std::pair{10, 10}, {26, 10}, {10, 26}, {26, 26}, {18, 10}, {10, 18}})
        EXPECT_EQ(At(i, x, y), kRed) << x << "," << y;
    // The right and bottom edges themselves are outside.
    for (const auto& [x, y] : {std::pair{27, 10}, {10, 27}, {27, 27}, {9, 9}})
        EXPECT_EQ(At(i, x, y), kBackground) << x << "," << y;
    // Inside: the brush, right up to the outline.
    for (const auto& [x, y] : {std::pair{11, 11}, {25, 25}, {18, 18}})
        EXPECT_EQ(At(i, x, y), kGreen) << x << "," << y;
}

TEST(TargetPainter, LinesLeaveOutTheirEndPixelInEveryDirection) {
    using namespace target_style;
    // The filled rectangle comes first so that the lines lie on its black inside, where a left-out
    // end reads as black. The line of no length has the other pen, so a stray pixel would show
    // red.
    const QImage i = Paint({Rect(10, 10, 40, 40, DonePen, DoneBrush),
                            Line({12, 20}, {30, 20}, DonePen), Line({30, 25}, {12, 25}, DonePen),
                            Line({20, 12}, {20, 30}, DonePen), Line({33, 30}, {33, 12}, DonePen),
                            Line({15, 15}, {15, 15}, CurrentPen)});
    // From x 12 to 30 the line covers 12 to 29; from 30 to 12 it covers 30 to 13. Swapping the
    // ends therefore moves the missing pixel.
    EXPECT_EQ(At(i, 12, 20), kWhite);
    EXPECT_EQ(At(i, 29, 20), kWhite);
    EXPECT_EQ(At(i, 30, 20), kBlack); // rightwards: the end left out
    EXPECT_EQ(At(i, 30, 25), kWhite);
    EXPECT_EQ(At(i, 13, 25), kWhite);
    EXPECT_EQ(At(i, 12, 25), kBlack); // leftwards: the end left out
    EXPECT_EQ(At(i, 20, 29), kWhite);
    EXPECT_EQ(At(i, 20, 30), kBlack); // downwards
    EXPECT_EQ(At(i, 33, 13), kWhite);
    EXPECT_EQ(At(i, 33, 12), kBlack); // upwards
    EXPECT_EQ(At(i, 15, 15), kBlack); // a line of no length paints nothing
}

TEST(TargetPainter, GridTargetsOnTheScreenMatchTheirShapesAndStayInTheirAreas) {
    // The fourth point of a 1024 x 768 screen: the right-hand middle target is the current one.
    ProcedureState state;
    state.GridRow = 1;
    TargetScreen screen{1024, 768, {}};
    const auto shapes = DrawGridTargets(state, screen);

    // Filled with the same colour as the image painted below, so that the two can be compared
    // whole.
    MemoryScreenSurface surface(1024, 768, QColor(kBackground));
    EXPECT_TRUE(PaintTargets(surface, shapes));

    // One drawing per target, each no larger than its square.
    const auto areas = surface.DrawnAreas();
    // An assertion that stops the test, because areas[3] is read below.
    ASSERT_EQ(areas.size(), 4u);
    for (const ScreenArea& a : areas) {
        EXPECT_EQ(a.Width(), 17);
        EXPECT_EQ(a.Height(), 17);
    }
    // The current target comes last: 998 + 17 = 1015 and 376 + 17 = 393, both exclusive.
    EXPECT_EQ(areas[3], (ScreenArea{998, 376, 1015, 393}));

    QImage whole(1024, 768, QImage::Format_RGB32);
    whole.fill(kBackground);
    {
        // The inner scope ends the painter before the image is compared.
        QPainter p(&whole);
        PaintTargetShapes(p, shapes);
    }
    // Equality over the whole picture also shows that nothing was painted outside the targets.
    EXPECT_EQ(surface.Screenshot(), whole);
    const QImage shot = surface.Screenshot();
    EXPECT_EQ(At(shot, 998, 376), kRed);   // the current target's corner
    EXPECT_EQ(At(shot, 999, 377), kGreen); // its inside
    EXPECT_EQ(At(shot, 10, 10), kWhite);   // a done target's corner
    EXPECT_EQ(At(shot, 11, 11), kBlack);

    surface.RepaintAll();
    EXPECT_EQ(At(surface.Screenshot(), 998, 376), kBackground);
}

TEST(TargetPainter, ShapesOffTheScreenAreClippedAndNothingIsNoDrawing) {
    MemoryScreenSurface surface(32, 32);
    using namespace target_style;
    const std::vector<TargetShape> off = {Rect(20, 20, 50, 50, CurrentPen, CurrentBrush)};
    EXPECT_TRUE(PaintTargets(surface, off));
    // The square reaches to 50, but the recorded area stops at the surface's exclusive edge, 32.
    EXPECT_EQ(surface.DrawnAreas().front(), (ScreenArea{20, 20, 32, 32}));
    EXPECT_TRUE(PaintTargets(surface, {}));
    // Left equals right, so the rectangle has no width although it is 4 high.
    const std::vector<TargetShape> empty = {Rect(5, 5, 5, 9, CurrentPen, CurrentBrush)};
    EXPECT_TRUE(PaintTargets(surface, empty));
    // Still just the first call's area: the empty list and the empty rectangle both succeed
    // without a drawing.
    EXPECT_EQ(surface.DrawnAreas().size(), 1u);
}

} // namespace
} // namespace brivanta
