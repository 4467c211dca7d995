#pragma once

#include "platform/ScreenSurface.h"
#include "platform/ScreenSurfaceChoice.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace brivanta {

/// The screen surface the program draws on, standing for the root-window surface or the
/// overlay, whichever suits the desktop now: the setting "Screen Surface" and whether a
/// compositing manager runs decide (ChooseScreenSurface), and both may change while the
/// program runs. Callers keep this one object; what was drawn on a surface that is left
/// behind is lost (the calibration draws its targets again on every frame).
///
/// Every operation may be called from any thread; they run one at a time, a switch between
/// two of them.
class ScreenSurfaceSwitch final : public ScreenSurface {
public:
    /// Makes the overlay; empty (with the reason in *whyNot) when this server cannot show one.
    using OverlayFactory = std::function<std::unique_ptr<ScreenSurface>(std::string* whyNot)>;
    /// Reports the surface chosen, with the reason, whenever that changes.
    using Reporter = std::function<void(const ScreenSurfaceDecision&)>;

    /// `root` must not be null. Nothing is decided before the first SetPreference or the
    /// first drawing operation (then with "auto").
    ScreenSurfaceSwitch(std::unique_ptr<ScreenSurface> root, OverlayFactory overlay,
                        Reporter report = {});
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
    QImage CopyRegion(const ScreenArea& area) override;
    QImage Screenshot() override;
    void RepaintAll() override;
    void Repaint(const ScreenArea& area) override;
    void ClearSeparateDrawing(const ScreenArea& area) override;
    bool KeepsDrawingApart() override;

private:
    ScreenSurface& ActiveLocked();
    void DecideLocked();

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
};

} // namespace brivanta
