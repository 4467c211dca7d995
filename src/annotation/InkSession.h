// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/EraserMode.h"
#include "annotation/InkJournal.h"
#include "annotation/InkKeeper.h"
#include "annotation/InkPainting.h"
#include "annotation/InkUndo.h"
#include "annotation/PenMode.h"
#include "annotation/StrokeRedraw.h"
#include "annotation/StrokeStore.h"

#include <atomic>
#include <functional>
#include <memory>

namespace brivanta {

class CGrabberCallback;
class ActiveCalibration;
class PenTipWindow;
class ScreenSurface;
class ToolbarModel;
struct FrameHandlerState;
struct LineDrawTable;
struct ModeFlags;
struct SettingsStore;

/// What the ink asks of the windows. Each may be empty.
struct InkSessionHooks {
    /// The mouse emulation's outside action (MouseEmulator::OutsideAction); on a worker.
    std::function<void()> OutsideAction;
    /// The toolbar's NotifyCanvas (code, value); on the eraser worker, must not wait.
    std::function<void(std::int32_t code, std::int32_t value)> NotifyCanvas;
    /// Enables (true) or disables the toolbar's RedrawScreen button 1082. Always called on
    /// the user-interface thread (the pen worker's requests are queued there).
    std::function<void(bool on)> EnableRedrawButton;
    /// Hides (false) or shows the toolbar window, for the redraw; user-interface thread.
    std::function<void(bool show)> ShowToolbar;
    /// Runs `work` on the user-interface thread soon, without waiting; empty runs it at once.
    std::function<void(std::function<void()> work)> PostToUiThread;
};

/// The borrowed objects the ink works with; all must outlive the session.
struct InkSessionParts {
    CGrabberCallback& Grabber;
    const ActiveCalibration& Calibration;
    const SettingsStore& Settings;
    ToolbarModel& Toolbar;
    ModeFlags& Flags;
    FrameHandlerState& State;
    ScreenSurface& Screen;
    PenTipWindow* PenTip;          ///< null: the eraser has no window to move
    LineDrawing LineDraw;          ///< Smoothline's table; a null table: the built-in lines
    std::atomic<bool>& ModalActive;
};

/// The ink put together: the stroke store with its two lists, the pen and eraser handlers,
/// the live renderer on the screen surface and the redraw. The main dialog owns it; the
/// workers call PenFrame and EraserFrame, the screen commands use the store and the redraw.
class InkSession {
public:
    InkSession(const InkSessionParts& parts, InkSessionHooks hooks);
    ~InkSession();
    InkSession(const InkSession&) = delete;
    InkSession& operator=(const InkSession&) = delete;

    /// The frame handlers (FrameHandlers::Pen and ::Eraser).
    std::int32_t PenFrame() { return pen_.PenFrame(); }
    std::int32_t EraserFrame() { return eraser_.EraserFrame(); }
    /// ModeHooks::ClearStrokeState: both handlers forget their stroke in progress.
    void ClearStrokeState();

    /// The stroke store: ClearPending, FreeStrokeList, the lists for the redraw.
    StrokeStore& Strokes() noexcept { return store_; }
    /// RedrawStrokes with RedrawBusy and ReshowToolbarAfterRedraw.
    StrokeRedraw& Redraw() noexcept { return redraw_; }
    bool RedrawStrokes(StrokeListId list) { return redraw_.RedrawStrokes(list); }

    /// Undo and Redo of the ink on the list the pen draws into now (the canvas's while the
    /// canvas keeps its own and is on top, else the desktop's): the one action each that the
    /// toolbar, the keys and the remote interface call. User-interface thread. False when
    /// nothing changed.
    bool UndoInk() { return undo_.Undo(store_.ActiveList()); }
    bool RedoInk() { return undo_.Redo(store_.ActiveList()); }
    [[nodiscard]] bool CanUndoInk() const { return store_.CanUndo(store_.ActiveList()); }
    [[nodiscard]] bool CanRedoInk() const { return store_.CanRedo(store_.ActiveList()); }
    InkUndo& Undo() noexcept { return undo_; }

    /// Starts the ink journal at `path` with the ink the store holds now; false (with
    /// `error`) when the file cannot be made.
    bool StartJournal(const std::string& path, std::string* error = nullptr);
    /// A board change (or anything else that puts new lists in place): the journal starts
    /// again from the lists as they are now.
    void StartNewJournal() { store_.ReportState(); }
    /// A normal exit that clears the strokes: the journal says so (SessionEnd) and is written
    /// no more.
    void EndJournal();

    /// The canvas's `CanvasActive`, one input of the active-list rule (set by the canvas).
    void SetCanvasActive(bool on) noexcept { canvasActive_.store(on, std::memory_order_relaxed); }

    /// Replaces the RedrawScreen button hook (the toolbar window, once it exists).
    void SetEnableRedrawButton(std::function<void(bool on)> hook);

    /// Paints the ink again where windows repainted over it (InkKeeper); user-interface
    /// thread, every InkKeeper::kIntervalMs.
    std::size_t KeepInk() { return keeper_.KeepInk(); }
    /// The program is leaving: what wipes the ink now stays wiped.
    void StopKeepingInk() noexcept { keeper_.Stop(); }

    /// Program exit: frees the desktop list, then the canvas list.
    void FreeStrokeLists();

private:
    InkSessionHooks hooks_;
    std::unique_ptr<InkJournal> journal_; // outlives the store's hook that feeds it
    std::atomic<bool> canvasActive_{false};
    StrokeStore store_;
    ScreenInkRenderer renderer_;
    std::unique_ptr<PenTipWindow> noWindow_; // stands in when there is no pen-tip window
    PenMode pen_;
    EraserMode eraser_;
    StrokeRedraw redraw_;
    InkUndo undo_;
    InkKeeper keeper_;
    std::shared_ptr<std::function<void(bool)>> enableRedraw_; // user-interface thread
    // The coverage of the finished strokes, asked for on the user-interface thread as a pen
    // stroke begins; at most one request waits there. Outlives the session in queued work.
    struct CoverageRequest {
        std::atomic<bool> Queued{false};
        StrokeRedraw* Redraw = nullptr; // user-interface thread; null once the session is gone
        const StrokeStore* Store = nullptr;
    };
    std::shared_ptr<CoverageRequest> coverage_ = std::make_shared<CoverageRequest>();
};

} // namespace brivanta
