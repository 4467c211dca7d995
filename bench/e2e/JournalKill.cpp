// SPDX-License-Identifier: GPL-3.0-or-later
// One scripted drawing session against the ink journal, and the check of what a kill left.
//
//   brivanta-journal-kill session DIR SEED ACTS
//       draws the session's ACTS acts (strokes of the pen, the highlighter and the eraser,
//       cleans, undos and redos, at a hand's pace sped up) into a stroke store whose journal
//       is DIR/ink.journal, and prints the number of each act once the store has it done.
//   brivanta-journal-kill check DIR SEED DONE
//       reads DIR/ink.journal, replays it, and compares the ink, record for record and pixel
//       for pixel on a redraw, with that of the session's first DONE acts. Prints "exact"
//       (the act after the DONE-th counts too: the kill may come between its end and its
//       line), "behind N" (the ink of the first DONE - N acts: the last N finished acts were
//       not yet on the disk) or "MISMATCH" (no prefix of the session), and exits nonzero on
//       a mismatch.
#include "annotation/InkJournal.h"
#include "annotation/StrokeRedraw.h"

#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brivanta {
namespace {

struct Act {
    enum class Kind { Pen, Highlighter, Eraser, Clean, Undo, Redo } What = Kind::Pen;
    std::uint32_t Color = 0;
    std::int32_t Width = 3;
    std::vector<StrokePoint> Points;
};

std::vector<Act> Script(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::vector<Act> acts;
    for (int i = 0; i < count; ++i) {
        Act a;
        const unsigned roll = rng() % 100;
        a.What = roll < 60   ? Act::Kind::Pen
                 : roll < 70 ? Act::Kind::Highlighter
                 : roll < 80 ? Act::Kind::Eraser
                 : roll < 83 ? Act::Kind::Clean
                 : roll < 93 ? Act::Kind::Undo
                             : Act::Kind::Redo;
        a.Color = rng() & 0xFFFFFF;
        a.Width = 2 + static_cast<std::int32_t>(rng() % 9);
        if (a.What == Act::Kind::Pen || a.What == Act::Kind::Highlighter ||
            a.What == Act::Kind::Eraser) {
            double x = rng() % 1024, y = rng() % 768, dx = 0, dy = 0;
            const int n = 10 + static_cast<int>(rng() % 110);
            for (int p = 0; p < n; ++p) {
                dx = dx * 0.8 + static_cast<int>(rng() % 9) - 4;
                dy = dy * 0.8 + static_cast<int>(rng() % 9) - 4;
                x += dx;
                y += dy;
                a.Points.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
            }
        }
        acts.push_back(std::move(a));
    }
    return acts;
}

// One act on the store; `pace` between the points of a stroke (none for the model).
void Perform(StrokeStore& store, const Act& a, std::chrono::microseconds pace) {
    switch (a.What) {
    case Act::Kind::Pen:
    case Act::Kind::Highlighter:
    case Act::Kind::Eraser: {
        const bool eraser = a.What == Act::Kind::Eraser;
        const StrokePoint first = a.Points.front();
        if (eraser)
            (void)store.EraserStrokeStep(StrokeOp::StrokeBegin, a.Width, first.x, first.y);
        else
            (void)store.PenStrokeStep(StrokeOp::StrokeBegin, a.Color, a.Width,
                                      a.What == Act::Kind::Highlighter, first.x, first.y);
        for (std::size_t i = 1; i < a.Points.size(); ++i) {
            if (pace.count() > 0)
                std::this_thread::sleep_for(pace);
            (void)store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, a.Points[i].x, a.Points[i].y);
        }
        (void)store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0);
        break;
    }
    case Act::Kind::Clean:
        store.SetClearPending(true);
        break;
    case Act::Kind::Undo:
        (void)store.Undo(StrokeListId::Desktop);
        break;
    case Act::Kind::Redo:
        (void)store.Redo(StrokeListId::Desktop);
        break;
    }
}

// What RedrawScreen paints of the desktop list over a white screen.
QImage Painted(const StrokeStore& store) {
    QImage white(1024, 768, QImage::Format_RGB32);
    white.fill(Qt::white);
    if (store.ClearPending(StrokeListId::Desktop))
        return white;
    const std::optional<StrokeList> list = store.CopyList(StrokeListId::Desktop);
    return list ? ComposeStrokes(white, *list, nullptr, 1) : white;
}

bool SameRecords(const StrokeStore& a, const StrokeStore& b) {
    if (a.ClearPending(StrokeListId::Desktop) != b.ClearPending(StrokeListId::Desktop))
        return false;
    const auto la = a.CopyList(StrokeListId::Desktop), lb = b.CopyList(StrokeListId::Desktop);
    if (la.has_value() != lb.has_value())
        return false;
    if (!la)
        return true;
    if (la->Records.size() != lb->Records.size())
        return false;
    for (std::size_t i = 0; i < la->Records.size(); ++i) {
        const StrokeRecord &x = la->Records[i], &y = lb->Records[i];
        if (x.Kind != y.Kind || x.Width != y.Width || x.Points != y.Points ||
            (x.Kind == StrokeKind::Pen &&
             (x.Color != y.Color || (x.Transparency != 0) != (y.Transparency != 0))))
            return false;
    }
    return true;
}

int Session(const std::string& dir, unsigned seed, int count) {
    StrokeStore store;
    std::string error;
    std::unique_ptr<InkJournal> journal = InkJournal::Start(dir + "/ink.journal", {}, &error);
    if (!journal) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    store.SetChangeHook([j = journal.get()](const StoreChange& c) { j->OnChange(c); });
    const std::vector<Act> acts = Script(seed, count);
    for (int i = 0; i < count; ++i) {
        Perform(store, acts[static_cast<std::size_t>(i)], std::chrono::microseconds(1000));
        const std::string line = std::to_string(i + 1) + "\n";
        (void)!::write(1, line.data(), line.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    store.SetChangeHook({});
    journal->EndSession();
    return 0;
}

int Check(const std::string& dir, unsigned seed, int done) {
    std::string error;
    const std::optional<JournalContents> read = ReadJournalFile(dir + "/ink.journal", &error);
    if (!read) {
        std::printf("MISMATCH unreadable journal: %s\n", error.c_str());
        return 1;
    }
    StrokeStore restored;
    ReplayJournal(read->Records, restored);
    const std::vector<Act> acts = Script(seed, done + 1);
    const QImage got = Painted(restored);
    // The act after the last one printed may have been done before the kill came between
    // it and its line; the journal's thread may not yet have the last few on the disk.
    StrokeStore model;
    std::vector<bool> same(static_cast<std::size_t>(done) + 2, false);
    for (int upTo = 0; upTo <= done + 1; ++upTo) {
        if (upTo > 0)
            Perform(model, acts[static_cast<std::size_t>(upTo - 1)], std::chrono::microseconds(0));
        same[static_cast<std::size_t>(upTo)] = SameRecords(restored, model) && Painted(model) == got;
    }
    for (int upTo = done + 1; upTo >= 0; --upTo) {
        if (!same[static_cast<std::size_t>(upTo)])
            continue;
        if (upTo >= done)
            std::printf("exact %zu records\n", read->Records.size());
        else
            std::printf("behind %d\n", done - upTo);
        return 0;
    }
    std::printf("MISMATCH after %d acts (%zu records read)\n", done, read->Records.size());
    return 1;
}

} // namespace
} // namespace brivanta

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s session|check DIR SEED ACTS|DONE\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string mode = argv[1];
    const unsigned seed = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    const int n = std::atoi(argv[4]);
    if (mode == "session")
        return brivanta::Session(argv[2], seed, n);
    if (mode == "check")
        return brivanta::Check(argv[2], seed, n);
    return 2;
}
