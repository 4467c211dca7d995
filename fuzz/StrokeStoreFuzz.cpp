// SPDX-License-Identifier: GPL-3.0-or-later
// The stroke store under arbitrary sequences of store calls, with the active list switching
// between desktop and canvas: every call's result and both lists' contents follow a plain
// model of the store's rules, in which an undo followed by its redo changes nothing.
#include "FuzzSupport.h"

#include "annotation/StrokeStore.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace {

using namespace brivanta;

// One stroke as the model expects it. Colour and width are passed to the store but not modelled,
// so Compare says nothing about them.
struct ModelRecord {
    StrokeKind kind;
    bool closed = false;
    std::vector<StrokePoint> points;
};
using ModelList = std::vector<ModelRecord>;

// An empty model list stands for a list that does not exist: the store must then report no list
// and hand out no copy, rather than an empty one.
void Compare(const StrokeStore& store, StrokeListId id, const ModelList& model) {
    FUZZ_CHECK(store.ListExists(id) == !model.empty());
    const std::optional<StrokeList> copy = store.CopyList(id);
    FUZZ_CHECK(copy.has_value() == !model.empty());
    if (!copy)
        return;
    FUZZ_CHECK(copy->Records.size() == model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        FUZZ_CHECK(copy->Records[i].Kind == model[i].kind);
        FUZZ_CHECK(copy->Records[i].Closed == model[i].closed);
        FUZZ_CHECK(copy->Records[i].Points == model[i].points);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    bool canvasActive = false;
    int redrawsEnabled = 0;
    StrokeStore store(StrokeStore::Hooks{[&] { return canvasActive; }, [&] { ++redrawsEnabled; }});
    ModelList desktop, canvas;
    bool clearPending[2] = {false, false}; // each list's, desktop [0] and canvas [1]
    int expectedRedraws = 0;

    for (int step = 0; step < 4000 && in.remaining_bytes() > 0; ++step) {
        ModelList& active = canvasActive ? canvas : desktop;
        const StrokePoint p{in.ConsumeIntegralInRange<std::int32_t>(-5000, 5000),
                            in.ConsumeIntegralInRange<std::int32_t>(-5000, 5000)};
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0: { // a pen stroke begins
            const auto color = in.ConsumeIntegral<std::uint32_t>();
            const auto width = in.ConsumeIntegralInRange<std::int32_t>(0, 100);
            FUZZ_CHECK(store.PenStrokeStep(StrokeOp::StrokeBegin, color, width, in.ConsumeBool(), p.x, p.y) == 1);
            ModelList& into = canvasActive ? canvas : desktop;
            if (clearPending[canvasActive]) {
                into.clear();
                clearPending[canvasActive] = false;
            }
            if (!into.empty())
                into.back().closed = true;
            into.push_back({StrokeKind::Pen, false, {p}});
            ++expectedRedraws;
            break;
        }
        case 1: // an eraser stroke begins
            FUZZ_CHECK(store.EraserStrokeStep(StrokeOp::StrokeBegin, in.ConsumeIntegralInRange(0, 100), p.x, p.y) == 1);
            if (!active.empty())
                active.back().closed = true;
            active.push_back({StrokeKind::Eraser, false, {p}});
            break;
        case 2:
        case 3: { // a point, from the pen or the eraser
            const bool open = !active.empty() && !active.back().closed;
            const std::int32_t r = in.ConsumeBool()
                                       ? store.PenStrokeStep(StrokeOp::StrokeAppend, 0, 0, 0, p.x, p.y)
                                       : store.EraserStrokeStep(StrokeOp::StrokeAppend, 0, p.x, p.y);
            FUZZ_CHECK(r == (open ? 1 : 0));
            if (open)
                active.back().points.push_back(p);
            break;
        }
        case 4: { // the stroke ends
            const std::int32_t r = in.ConsumeBool() ? store.PenStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0, 0, 0)
                                                    : store.EraserStrokeStep(StrokeOp::StrokeEnd, 0, 0, 0);
            FUZZ_CHECK(r == (active.empty() ? 0 : 1));
            if (!active.empty())
                active.back().closed = true;
            break;
        }
        case 5: { // an operation code that is none of the three changes nothing
            const auto op = static_cast<StrokeOp>(in.ConsumeIntegralInRange<std::int32_t>(4, 1000));
            FUZZ_CHECK(store.PenStrokeStep(op, 0, 0, 0, p.x, p.y) == 0);
            break;
        }
        case 6: { // the screen commands free a list
            const bool onCanvas = in.ConsumeBool();
            store.FreeStrokeList(onCanvas ? StrokeListId::Canvas : StrokeListId::Desktop);
            (onCanvas ? canvas : desktop).clear();
            clearPending[onCanvas] = false;
            break;
        }
        case 7:
            clearPending[canvasActive] = in.ConsumeBool();
            store.SetClearPending(clearPending[canvasActive]);
            break;
        case 9: { // an undo and its redo leave the store as it was
            const StrokeListId id = in.ConsumeBool() ? StrokeListId::Canvas : StrokeListId::Desktop;
            if (!store.Undo(id))
                break;
            FUZZ_CHECK(store.CanRedo(id));
            FUZZ_CHECK(store.Redo(id));
            break;
        }
        case 8:
            canvasActive = in.ConsumeBool();
            FUZZ_CHECK(store.ActiveList() == (canvasActive ? StrokeListId::Canvas : StrokeListId::Desktop));
            break;
        }
        FUZZ_CHECK(store.ClearPending() == clearPending[canvasActive]);
        FUZZ_CHECK(redrawsEnabled == expectedRedraws);
    }
    Compare(store, StrokeListId::Desktop, desktop);
    Compare(store, StrokeListId::Canvas, canvas);
    return 0;
}
