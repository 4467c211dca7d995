// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"
#include "platform/ScreenSurfaceChoice.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brivanta {

/// The screen surface the program draws on, standing for the root-window surface or the
/// overlay, whichever suits the desktop now: the setting "Screen Surface" and whether a
/// compositing manager runs decide (ChooseScreenSurface), and both may change while the
/// program runs. Callers keep this one object. What was drawn on an overlay that is left
/// for the root window (the compositing manager ended, say in the middle of a stroke) is
/// handed over: drawn on the root window at once, and again on a short schedule while the
/// windows repaint themselves after the compositing manager (which wipes what lies over
/// them), together with what is drawn there in the meantime and without what is cleaned or
/// erased. What was drawn on the root window before an overlay takes over is lost (the
/// calibration draws its targets again on every frame).
///
/// Every operation may be called from any thread; they run one at a time, a switch between
/// two of them.
class ScreenSurfaceSwitch final : public ScreenSurface {
public:
    /// Makes the overlay; empty (with the reason in *whyNot) when this server cannot show one.
    using OverlayFactory = std::function<std::unique_ptr<ScreenSurface>(std::string* whyNot)>;
    /// Reports the surface chosen, with the reason, whenever that changes.
    using Reporter = std::function<void(const ScreenSurfaceDecision&)>;

    /// When a handed-over drawing is put on the root window again, counted from the switch.
    using Schedule = std::vector<std::chrono::milliseconds>;
    static Schedule DefaultHandoverSchedule();

    /// `root` must not be null. Nothing is decided before the first SetPreference or the
    /// first drawing operation (then with "auto").
    ScreenSurfaceSwitch(std::unique_ptr<ScreenSurface> root, OverlayFactory overlay,
                        Reporter report = {}, Schedule handover = DefaultHandoverSchedule());
    ~ScreenSurfaceSwitch() override;
    ScreenSurfaceSwitch(const ScreenSurfaceSwitch&) = delete;
    ScreenSurfaceSwitch& operator=(const ScreenSurfaceSwitch&) = delete;

    /// The value of the setting "Screen Surface"; an unknown value counts as "auto" (logged
    /// once per value).
    void SetPreference(std::string_view settingText);

    /// A compositing manager was started (true) or stopped. Called by the presence watch.
    void SetCompositorRunning(bool running);

    /// Takes the watch whose reports reach SetCompositorRunning, and its current state. It
    /// ends before the surfaces do.
    void Follow(std::unique_ptr<CompositorPresence> presence);

    /// The surface in use (deciding now if nothing was decided yet).
    [[nodiscard]] ScreenSurfaceKind Current();

    ScreenArea Bounds() override;
    bool Draw(const ScreenArea& area, const ScreenPainter& paint) override;
    bool DrawOver(const ScreenArea& area, const ScreenPainter& paint) override;
    bool DrawAnd(const ScreenArea& area, const ScreenPainter& paint) override;
    QImage CopyRegion(const ScreenArea& area) override;
    QImage Screenshot() override;
    void RepaintAll() override;
    void Repaint(const ScreenArea& area) override;
    void ClearSeparateDrawing(const ScreenArea& area) override;
    bool KeepsDrawingApart() override;
    bool TakeRepaintedAreas(std::vector<ScreenArea>& areas) override;
    std::uint64_t Wipes() override;

private:
    bool DrawWith(DrawCall draw, const ScreenArea& area, const ScreenPainter& paint);
    ScreenSurface& ActiveLocked();
    void DecideLocked();
    void HandOverLocked(ScreenSurface& from);
    void AddToHandoverLocked(const QImage& pixels, const ScreenArea& where);
    void ForgetHandoverLocked(const ScreenArea& area);
    void PutHandoverLocked();
    void SettleLoop();

    std::mutex mutex_; // guards everything below and every call into the surfaces
    std::unique_ptr<ScreenSurface> root_;
    std::unique_ptr<ScreenSurface> overlay_;
    OverlayFactory makeOverlay_;
    Reporter report_;
    ScreenSurfaceFacts facts_;
    std::string lastPreferenceText_;
    bool decided_ = false;
    ScreenSurfaceDecision decision_;
    std::unique_ptr<CompositorPresence> presence_; // not under mutex_: it calls in

    // The drawing handed over from an overlay, while it is put on the root window again.
    Schedule schedule_;
    std::unique_ptr<QImage> handover_; // premultiplied ARGB of handoverArea_; null when none
    ScreenArea handoverArea_;
    std::chrono::steady_clock::time_point handoverStart_;
    std::size_t handoverStep_ = 0;
    std::condition_variable settle_;
    bool stopping_ = false;
    std::thread settler_; // started with the first handover
};

} // namespace brivanta
