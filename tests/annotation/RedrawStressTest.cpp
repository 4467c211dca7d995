// The redraw's threads sharing out the strokes and the bands: many short records of every
// kind (thin pens too, whose lines cross many bands' cuts), composed again and again, each
// time equal to one painter's replay. Run under the thread sanitizer in CI.
#include "annotation/StrokeRedraw.h"

#include <QImage>
#include <gtest/gtest.h>
#include <random>

namespace brivanta {
namespace {

TEST(RedrawStress, ThreadsSharingTheRecordsAndBandsComposeTheSamePicture) {
    constexpr int kW = 640;
    constexpr int kH = 480;
    QImage shot(kW, kH, QImage::Format_RGB32);
    shot.fill(QColor(40, 80, 120));
    std::mt19937 rng(3);
    StrokeList list;
    for (int s = 0; s < 600; ++s) {
        StrokeRecord r;
        r.Kind = s % 7 == 6 ? StrokeKind::Eraser : StrokeKind::Pen;
        r.Color = rng() & 0xFFFFFF;
        r.Width = static_cast<std::int32_t>(rng() % 8); // thin pens among them
        r.Transparency = s % 11 == 5 ? 1 : 0;
        const auto x = static_cast<std::int32_t>(rng() % kW);
        const auto y = static_cast<std::int32_t>(rng() % kH);
        const int points = 2 + static_cast<int>(rng() % 6);
        for (int i = 0; i < points; ++i)
            r.Points.push_back({x + static_cast<std::int32_t>(rng() % 60) - 30,
                                y + static_cast<std::int32_t>(rng() % 60) - 30});
        list.Records.push_back(std::move(r));
    }
    const QImage want = ComposeStrokesStraightforward(shot, list, nullptr);
    for (const int threads : {1, 3, 16, 16, 16})
        ASSERT_TRUE(ComposeStrokes(shot, list, nullptr, threads) == want) << threads << " threads";
}

} // namespace
} // namespace brivanta
