// SPDX-License-Identifier: GPL-3.0-or-later
// The board file's costs: writing and reading a lecture's board (10 pages of 100 strokes of 50
// points, the size of RedrawStrokes/1000x50), and its PDF export.
#include "annotation/BoardExport.h"
#include "annotation/BoardFile.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <random>

namespace brivanta::bench {
namespace {

// Builds one pseudo-random board in memory and times encoding it, decoding the encoded bytes and
// exporting it to PDF. Each case prepares its input before the timed loop, so making the board is
// not counted, nor is the encoding that the decode case starts from. The constant seed gives every
// case the same strokes.
Board Lecture() {
    std::mt19937 random(1000);
    std::uniform_int_distribution<int> step(-6, 6);
    Board b;
    b.Width = 1920;
    b.Height = 1080;
    b.Pages.resize(10);
    for (BoardPage& page : b.Pages) {
        page.Strokes.resize(100);
        for (StrokeRecord& s : page.Strokes) {
            s.Color = 0x0000FF;
            s.Width = 3;
            StrokePoint p{static_cast<std::int32_t>(random() % 1800), static_cast<std::int32_t>(random() % 1000)};
            for (int i = 0; i < 50; ++i) {
                // A stroke is a random walk whose start is moved before the first push, so the
                // start itself is not stored. Fifty steps of at most 6 can add up to 300 pixels:
                // an x starting at 1799 could reach 2099, beyond the board's width.
                p.x += step(random);
                p.y += step(random);
                s.Points.push_back(p);
            }
        }
    }
    return b;
}

void BM_BoardEncode(benchmark::State& st) {
    const Board board = Lecture();
    std::size_t bytes = 0;
    for (auto _ : st) {
        auto encoded = EncodeBoard(board);
        bytes = encoded->size();
        benchmark::DoNotOptimize(encoded);
    }
    st.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BoardEncode)->Name("BoardEncode/1000x50")->Unit(benchmark::kMillisecond);

void BM_BoardDecode(benchmark::State& st) {
    const std::vector<std::uint8_t> bytes = *EncodeBoard(Lecture());
    for (auto _ : st) {
        BoardReadResult r = DecodeBoard(bytes);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_BoardDecode)->Name("BoardDecode/1000x50")->Unit(benchmark::kMillisecond);

void BM_BoardPdf(benchmark::State& st) {
    const Board board = Lecture();
    QTemporaryDir dir;
    // Every pass exports to this one path. The directory is deleted when dir is destroyed, so dir
    // has to outlive the loop.
    const std::string path = dir.filePath(QStringLiteral("b.pdf")).toStdString();
    for (auto _ : st) {
        std::string error;
        benchmark::DoNotOptimize(ExportBoardPdf(board, QSize(1920, 1080), path, &error));
    }
}
BENCHMARK(BM_BoardPdf)->Name("BoardExportPdf/1000x50")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brivanta::bench
