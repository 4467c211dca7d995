// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/InkSession.h"

#include "annotation/ToolbarModel.h"
#include "platform/PenTipWindow.h"
#include "settings/SettingsStore.h"

#include <thread>

namespace brivanta {
namespace {

// Without a display there is no window to move: the eraser still records its squares.
class NoPenTipWindow final : public PenTipWindow {
public:
    bool Create(std::int32_t) override { return false; }
    bool Exists() override { return false; }
    void MoveTo(std::int32_t, std::int32_t) override {}
    void Show() override {}
    void Repaint() override {}
    void Destroy() override {}
};

PenTipWindow& WindowOr(PenTipWindow* window, std::unique_ptr<PenTipWindow>& standIn) {
    if (window)
        return *window;
    standIn = std::make_unique<NoPenTipWindow>();
    return *standIn;
}

} // namespace

InkSession::InkSession(const InkSessionParts& parts, InkSessionHooks hooks)
    : hooks_(std::move(hooks)), renderer_(parts.Screen, parts.LineDraw.Table),
      pen_(parts.Grabber, parts.Calibration, parts.Settings, parts.Toolbar, parts.Flags,
           parts.State, store_, renderer_, InkHooks{hooks_.OutsideAction}),
      eraser_(parts.Grabber, parts.Calibration, parts.Settings, parts.Toolbar, parts.Flags,
              parts.State, store_, WindowOr(parts.PenTip, noWindow_), parts.ModalActive,
              EraserHooks{hooks_.OutsideAction, hooks_.NotifyCanvas,
                          [&screen = parts.Screen](const ScreenArea& square) {
                              screen.ClearSeparateDrawing(square);
                          }}),
      redraw_(parts.Screen, store_, parts.LineDraw, StrokeRedraw::Hooks{hooks_.ShowToolbar, {}}),
      undo_(parts.Screen, store_, redraw_),
      keeper_(parts.Screen, store_, redraw_, parts.LineDraw,
              [&toolbar = parts.Toolbar] { return toolbar.CanvasOpen(); }),
      enableRedraw_(std::make_shared<std::function<void(bool)>>(hooks_.EnableRedrawButton)) {
    const SettingsStore& settings = parts.Settings;
    ToolbarModel& toolbar = parts.Toolbar;
    StrokeStore::Hooks storeHooks;
    storeHooks.CanvasListActive = [this, &settings, &toolbar] {
        // A board keeps its pages' ink apart from the desktop's, as the canvas layer does.
        return CanvasListActive(settings.PenCanvasLayer || toolbar.BoardShown(), toolbar.CanvasOpen(),
                                canvasActive_.load(std::memory_order_relaxed));
    };
    // A clean or a capture while the canvas layer is open is the canvas's, also while a
    // dialog covers the canvas (which then is not on top).
    storeHooks.CanvasShown = [&settings, &toolbar] {
        return (settings.PenCanvasLayer || toolbar.BoardShown()) && toolbar.CanvasOpen();
    };
    // A pen stroke's begin (pen worker) enables RedrawScreen on the user-interface thread,
    // and has the strokes finished before it prepared for the next redraw there.
    coverage_->Redraw = &redraw_;
    coverage_->Store = &store_;
    storeHooks.EnableRedraw = [this, button = enableRedraw_, coverage = coverage_] {
        const bool prepare =
            hooks_.PostToUiThread && !coverage->Queued.exchange(true, std::memory_order_acq_rel);
        auto work = [button, coverage, prepare] {
            if (*button)
                (*button)(true);
            if (prepare) {
                coverage->Queued.store(false, std::memory_order_release);
                if (coverage->Redraw)
                    coverage->Redraw->PrepareCoverage(coverage->Store->ActiveList());
            }
        };
        if (hooks_.PostToUiThread)
            hooks_.PostToUiThread(std::move(work));
        else
            work();
    };
    store_.SetHooks(std::move(storeHooks));
}

InkSession::~InkSession() {
    keeper_.Stop();
    coverage_->Redraw = nullptr;
    store_.SetChangeHook({});
    FreeStrokeLists();
}

bool InkSession::StartJournal(const std::string& path, std::string* error) {
    store_.SetChangeHook({});
    journal_.reset();
    journal_ = InkJournal::Start(path, JournalOfState(store_), error);
    if (!journal_)
        return false;
    store_.SetChangeHook([journal = journal_.get()](const StoreChange& c) { journal->OnChange(c); });
    return true;
}

void InkSession::EndJournal() {
    store_.SetChangeHook({});
    if (journal_)
        journal_->EndSession();
}

// Assigns into the shared function object, so requests already queued call the new hook as well.
void InkSession::SetEnableRedrawButton(std::function<void(bool on)> hook) {
    *enableRedraw_ = std::move(hook);
}

void InkSession::ClearStrokeState() {
    pen_.ClearStrokeState();
    eraser_.ClearStrokeState();
}

void InkSession::FreeStrokeLists() {
    store_.FreeStrokeList(StrokeListId::Desktop);
    store_.FreeStrokeList(StrokeListId::Canvas);
}

} // namespace brivanta
