// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/ModeController.h"

#include "annotation/ToolbarModel.h"
#include "capture/CGrabberCallback.h"
#include "platform/Log.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <string>
#include <system_error>
#include <thread>

namespace brivanta {

namespace {

constexpr std::size_t kWorkerKinds = 4;

constexpr std::size_t Index(WorkerKind kind) noexcept {
    return static_cast<std::size_t>(kind);
}

const char* NameOf(WorkerKind kind) noexcept {
    switch (kind) {
    case WorkerKind::Mouse:
        return "mouse";
    case WorkerKind::Pen:
        return "pen";
    case WorkerKind::Eraser:
        return "eraser";
    case WorkerKind::Calibration:
        return "calibration";
    }
    return "?";
}

} // namespace

// Everything the worker threads touch that this subsystem owns. Each thread holds a
// shared_ptr to it, so it outlives the controller if a worker is slow to end.
struct ModeController::Core : std::enable_shared_from_this<Core> {
    Core(std::shared_ptr<ModeFlags> f, CGrabberCallback& g, const SettingsStore& s)
        : flags(std::move(f)), grabber(g), settings(s) {}

    std::shared_ptr<ModeFlags> flags;
    CGrabberCallback& grabber;
    const SettingsStore& settings;

    // FrameDispatchMutex ("Brivanta Mutex").
    std::mutex dispatch;
    // A mode start asked for the per-stroke state to be cleared: the next handler call does it
    // first, under `dispatch`. Set by the starts (user-interface thread), taken by the workers.
    std::atomic<bool> clearStrokePending{false};
    std::function<void()> clearStrokeState; // set at construction, then only read

    // The handlers; a worker takes a snapshot per frame, so a replacement never races a call.
    mutable std::mutex handlersLock;
    std::shared_ptr<const FrameHandlers> handlers = std::make_shared<FrameHandlers>();
    PrioritySetter priority; // guarded by handlersLock

    // Worker lifecycle. A worker's loop test and the clearing of its running flag happen
    // under this lock, and so do the "not running: start it" decisions. Otherwise a start
    // could see the flag still set just before the old worker leaves, and no worker would run.
    std::mutex lifecycle;
    std::condition_variable ended;
    std::int32_t live = 0;     // threads started and not yet at their end; guarded
    bool shuttingDown = false; // guarded
    // The toolbar's worker running flags: written under `lifecycle`, read anywhere.
    std::array<std::atomic<bool>, kWorkerKinds> running{};
    // The end of a calibration asks the controller to start the selected mode again.
    std::function<void()> calibrationEnded; // guarded by lifecycle
    std::function<void()> repaintDesktop;   // guarded by lifecycle

    [[nodiscard]] std::shared_ptr<const FrameHandlers> Handlers() const {
        std::lock_guard lock(handlersLock);
        return handlers;
    }

    [[nodiscard]] bool ActiveLocked(WorkerKind kind) const noexcept {
        switch (kind) {
        case WorkerKind::Mouse:
            return flags->MouseActive.load(std::memory_order_relaxed);
        case WorkerKind::Pen:
            return flags->PenActive.load(std::memory_order_relaxed);
        case WorkerKind::Eraser:
            return flags->EraserActive.load(std::memory_order_relaxed);
        case WorkerKind::Calibration:
            return flags->CalibrationActive.load(std::memory_order_relaxed) &&
                   !flags->CalibrationDone.load(std::memory_order_relaxed);
        }
        return false;
    }

    // The loop test: true to run one more frame; false after clearing the running flag.
    // At exit every loop ends, even if a handler raised a flag again after Shutdown().
    bool KeepLooping(WorkerKind kind) {
        std::lock_guard lock(lifecycle);
        if (!shuttingDown && ActiveLocked(kind))
            return true;
        running[Index(kind)].store(false, std::memory_order_relaxed);
        return false;
    }

    // Starts the worker of `kind` unless it runs or the process is ending. Requires lifecycle.
    bool StartWorkerLocked(WorkerKind kind, WorkerPriority prio) {
        if (shuttingDown || running[Index(kind)].load(std::memory_order_relaxed))
            return false;
        running[Index(kind)].store(true, std::memory_order_relaxed);
        ++live;
        try {
            // Detached: nothing waits on the handle; Shutdown() waits on `live` instead, with
            // a limit, which a join cannot have.
            std::thread(&Core::Run, shared_from_this(), kind, prio).detach();
        } catch (const std::system_error& e) {
            running[Index(kind)].store(false, std::memory_order_relaxed);
            --live;
            Log(logcat::Tracking,
                std::string("cannot start the ") + NameOf(kind) + " worker: " + e.what());
            return false;
        }
        return true;
    }

    // A worker whose handler acquired nothing loops at once. While the ring has no
    // semaphores (before the toolbar creates them, after the shutdown) every acquire fails
    // immediately; a short pause keeps that loop from taking a whole core.
    void PauseIfRingAbsent() const {
        if (!grabber.Ring().FilledSlots().Exists())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::int32_t TakeAndGiveBack() {
        if (grabber.AcquireFrame())
            grabber.ReleaseFrame();
        return 0;
    }

    std::int32_t DispatchOne(const std::function<std::int32_t()>& handler) {
        std::lock_guard lock(dispatch);
        if (clearStrokePending.exchange(false, std::memory_order_acq_rel) && clearStrokeState)
            clearStrokeState();
        return handler ? handler() : TakeAndGiveBack();
    }

    void MouseStep() {
        if (flags->EnvironmentCheckActive.load(std::memory_order_relaxed)) {
            const bool light = grabber.FrameHasLight(settings.CheckEnvThreshold);
            grabber.CountEnvCheckResult(light);
            return;
        }
        const auto h = Handlers();
        DispatchOne(h->Mouse);
    }

    void MouseLoop() {
        flags->MouseRestart.store(true, std::memory_order_relaxed);
        while (KeepLooping(WorkerKind::Mouse)) {
            MouseStep();
            PauseIfRingAbsent();
            std::lock_guard lock(lifecycle);
            if (flags->EraserActive.load(std::memory_order_relaxed) &&
                !running[Index(WorkerKind::Eraser)].load(std::memory_order_relaxed)) {
                StartWorkerLocked(WorkerKind::Eraser, WorkerPriority::Normal);
            } else if (flags->PenActive.load(std::memory_order_relaxed) &&
                       !running[Index(WorkerKind::Pen)].load(std::memory_order_relaxed)) {
                StartWorkerLocked(WorkerKind::Pen, WorkerPriority::Normal);
            }
        }
        if (const auto h = Handlers(); h->MouseEnded)
            h->MouseEnded();
    }

    void DrawingLoop(WorkerKind kind) {
        while (KeepLooping(kind)) {
            const auto h = Handlers();
            DispatchOne(kind == WorkerKind::Pen ? h->Pen : h->Eraser);
            PauseIfRingAbsent();
            std::lock_guard lock(lifecycle);
            if (flags->MouseActive.load(std::memory_order_relaxed))
                StartWorkerLocked(WorkerKind::Mouse, WorkerPriority::Normal);
        }
    }

    // The hooks of the controller, unless the process is ending.
    std::function<void()> HookUnlessEnding(const std::function<void()> Core::*member) {
        std::lock_guard lock(lifecycle);
        return shuttingDown ? std::function<void()>{} : this->*member;
    }

    void CalibrationLoop() {
        if (auto repaint = HookUnlessEnding(&Core::repaintDesktop))
            repaint();
        while (KeepLooping(WorkerKind::Calibration)) {
            const auto h = Handlers();
            if (h->Calibration)
                h->Calibration();
            else
                TakeAndGiveBack();
            PauseIfRingAbsent();
        }
        if (auto repaint = HookUnlessEnding(&Core::repaintDesktop))
            repaint();
        if (auto restart = HookUnlessEnding(&Core::calibrationEnded))
            restart();
    }

    static void Run(std::shared_ptr<Core> self, WorkerKind kind, WorkerPriority prio) {
        PrioritySetter setter;
        {
            std::lock_guard lock(self->handlersLock);
            setter = self->priority;
        }
        if (setter)
            setter(kind, prio);
        else
            ApplyWorkerPriority(kind, prio);

        switch (kind) {
        case WorkerKind::Mouse:
            self->MouseLoop();
            break;
        case WorkerKind::Pen:
        case WorkerKind::Eraser:
            self->DrawingLoop(kind);
            break;
        case WorkerKind::Calibration:
            self->CalibrationLoop();
            break;
        }
        {
            std::lock_guard lock(self->lifecycle);
            --self->live;
        }
        self->ended.notify_all();
    }
};

ModeController::ModeController(std::shared_ptr<ModeFlags> flags, ToolbarModel& toolbar,
                               FrameHandlerState& state, const SettingsStore& settings,
                               CGrabberCallback& grabber, ModeHooks hooks)
    : core_(std::make_shared<Core>(std::move(flags), grabber, settings)), toolbar_(toolbar),
      state_(state), settings_(settings), hooks_(std::move(hooks)) {
    core_->clearStrokeState = hooks_.ClearStrokeState;
    std::lock_guard lock(core_->lifecycle);
    core_->calibrationEnded = [this] { RequestSelectMode(kSelectedModeId); };
    core_->repaintDesktop = hooks_.RepaintDesktop;
}

ModeController::~ModeController() {
    alive_->store(false, std::memory_order_relaxed);
    (void)Shutdown();
    // A worker that did not end in time must not call back into this object.
    std::lock_guard lock(core_->lifecycle);
    core_->calibrationEnded = {};
    core_->repaintDesktop = {};
}

void ModeController::SetHandlers(FrameHandlers handlers) {
    auto next = std::make_shared<const FrameHandlers>(std::move(handlers));
    std::lock_guard lock(core_->handlersLock);
    core_->handlers = std::move(next);
}

void ModeController::SetPrioritySetter(PrioritySetter setter) {
    std::lock_guard lock(core_->handlersLock);
    core_->priority = std::move(setter);
}

bool ModeController::WorkerRunning(WorkerKind kind) const noexcept {
    return core_->running[Index(kind)].load(std::memory_order_relaxed);
}

std::mutex& ModeController::FrameDispatchMutex() noexcept {
    return core_->dispatch;
}

void ModeController::Call(const std::function<void()>& hook) const {
    if (hook)
        hook();
}

void ModeController::Post(std::function<void()> work) {
    if (hooks_.PostToUiThread)
        hooks_.PostToUiThread(std::move(work));
    else
        work();
}

void ModeController::StartMouseMode() {
    std::lock_guard lock(opsLock_);
    StartMouseModeLocked();
}

void ModeController::StartMouseModeLocked() {
    if (!toolbar_.RadioChecked(mode_radio::Mouse))
        return;
    const bool canvasAuto = !settings_.PenCanvasLayer && settings_.PenCanvasAuto;
    // A board stays until it is closed: the pen works the toolbar on it as a mouse.
    if (canvasAuto && toolbar_.CanvasOpen() && !toolbar_.BoardShown()) {
        toolbar_.SetCanvasOpen(false);
        Call(hooks_.EndCanvas);
        Call(hooks_.ShowTaskbar);
    }
    toolbar_.SetSelectedMode(TrackingMode::Mouse);
    SwitchFlags(TrackingMode::Mouse, WorkerPriority::Normal);
    if (canvasAuto && hooks_.EnableDrawingButtons)
        hooks_.EnableDrawingButtons(false);
    core_->grabber.Ring().EnableRing();
}

void ModeController::SwitchFlags(TrackingMode mode, WorkerPriority priority) {
    // The flags change and the new worker starts under the workers' lifecycle lock: a worker
    // finishing a frame meanwhile must not see the new flag with no worker running yet and
    // start that worker itself (at normal priority, where the pen must get the highest).
    std::lock_guard lock(core_->lifecycle);
    ModeFlags& f = *core_->flags;
    f.CalibrationActive.store(false, std::memory_order_relaxed);
    f.MouseActive.store(mode == TrackingMode::Mouse, std::memory_order_relaxed);
    f.PenActive.store(mode == TrackingMode::Pen, std::memory_order_relaxed);
    f.EraserActive.store(mode == TrackingMode::Eraser, std::memory_order_relaxed);
    if (mode == TrackingMode::Mouse)
        state_.OutsideSeen.store(false, std::memory_order_relaxed);
    state_.StrokeActive.store(false, std::memory_order_relaxed);
    // The per-stroke state goes before the new worker can run its first frame; the clear
    // itself waits for the next handler call, so that no handler still on its frame sees
    // its state change under it, and nobody here waits for one.
    core_->clearStrokePending.store(true, std::memory_order_release);
    const WorkerKind kind = mode == TrackingMode::Mouse ? WorkerKind::Mouse
                            : mode == TrackingMode::Pen ? WorkerKind::Pen
                                                        : WorkerKind::Eraser;
    core_->StartWorkerLocked(kind, priority);
}

void ModeController::StartPenMode() {
    std::lock_guard lock(opsLock_);
    StartPenModeLocked();
}

void ModeController::StartPenModeLocked() {
    if (!toolbar_.RadioChecked(mode_radio::Pen))
        return;
    Call(hooks_.ReloadDrawSensitivity);
    toolbar_.SetVisible(false);
    if (hooks_.ShowToolbar)
        hooks_.ShowToolbar(false);
    if (settings_.PenCanvasAuto && !toolbar_.CanvasOpen()) {
        toolbar_.SetCanvasOpen(true);
        Call(hooks_.StartCanvas);
    }
    toolbar_.SetSelectedMode(TrackingMode::Pen);
    SwitchFlags(TrackingMode::Pen, WorkerPriority::Highest);
    if (hooks_.EnableDrawingButtons)
        hooks_.EnableDrawingButtons(true);
    toolbar_.SetVisible(true);
    if (hooks_.ShowToolbar)
        hooks_.ShowToolbar(true);
    core_->grabber.Ring().EnableRing();
}

void ModeController::StartEraserMode() {
    std::lock_guard lock(opsLock_);
    StartEraserModeLocked();
}

void ModeController::StartEraserModeLocked() {
    if (!toolbar_.RadioChecked(mode_radio::Eraser))
        return;
    if (settings_.PenCanvasAuto && !toolbar_.CanvasOpen()) {
        toolbar_.SetCanvasOpen(true);
        Call(hooks_.StartCanvas);
    }
    toolbar_.SetSelectedMode(TrackingMode::Eraser);
    SwitchFlags(TrackingMode::Eraser, WorkerPriority::Normal);
    if (hooks_.EnableDrawingButtons)
        hooks_.EnableDrawingButtons(true);
    core_->grabber.Ring().EnableRing();
}

bool ModeController::SelectMode(std::int32_t id) {
    std::lock_guard lock(opsLock_);
    const std::optional<TrackingMode> mode =
        id == kSelectedModeId ? std::optional(toolbar_.SelectedMode()) : ModeOfCommand(id);
    if (!mode) {
        Log(logcat::Tracking, "SelectMode: unknown mode id " + std::to_string(id));
        return false;
    }
    const std::int32_t radio = RadioOfMode(*mode);
    toolbar_.CheckRadio(radio);
    if (hooks_.RadioChecked)
        hooks_.RadioChecked(radio);
    switch (*mode) {
    case TrackingMode::Mouse:
        StartMouseModeLocked();
        break;
    case TrackingMode::Pen:
        StartPenModeLocked();
        break;
    case TrackingMode::Eraser:
        StartEraserModeLocked();
        break;
    }
    return true;
}

void ModeController::SwitchToMouse() {
    std::lock_guard lock(opsLock_);
    toolbar_.CheckRadio(mode_radio::Mouse);
    if (hooks_.RadioChecked)
        hooks_.RadioChecked(mode_radio::Mouse);
    StartMouseModeLocked();
}

void ModeController::StartCalibration() {
    std::lock_guard lock(opsLock_);
    std::lock_guard flagsLock(core_->lifecycle);
    ModeFlags& f = *core_->flags;
    f.CalibrationActive.store(true, std::memory_order_relaxed);
    f.MouseActive.store(false, std::memory_order_relaxed);
    f.PenActive.store(false, std::memory_order_relaxed);
    f.EraserActive.store(false, std::memory_order_relaxed);
    f.CalibrationDone.store(false, std::memory_order_relaxed);
    core_->grabber.Ring().EnableRing();
    core_->StartWorkerLocked(WorkerKind::Calibration, WorkerPriority::Normal);
}

void ModeController::RequestSelectMode(std::int32_t id) {
    Post([this, alive = alive_, id] {
        if (alive->load(std::memory_order_relaxed))
            (void)SelectMode(id);
    });
}

void ModeController::RequestSwitchToMouse() {
    Post([this, alive = alive_] {
        if (alive->load(std::memory_order_relaxed))
            SwitchToMouse();
    });
}

bool ModeController::Shutdown(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(core_->lifecycle);
        core_->shuttingDown = true;
    }
    ModeFlags& f = *core_->flags;
    f.MouseActive.store(false, std::memory_order_relaxed);
    f.PenActive.store(false, std::memory_order_relaxed);
    f.EraserActive.store(false, std::memory_order_relaxed);
    f.CalibrationActive.store(false, std::memory_order_relaxed);
    core_->grabber.Ring().Shutdown();

    std::unique_lock lock(core_->lifecycle);
    const bool allEnded = core_->ended.wait_for(lock, limit, [this] { return core_->live == 0; });
    if (!allEnded) {
        Log(logcat::Tracking, std::to_string(core_->live) +
                                  " tracking worker(s) still inside a frame handler at exit");
    }
    return allEnded;
}

} // namespace brivanta
