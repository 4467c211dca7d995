#include "platform/qt/ScreenSurfaceSwitch.h"

#include "platform/Log.h"

#include <QImage>

namespace brivanta {

ScreenSurfaceSwitch::ScreenSurfaceSwitch(std::unique_ptr<ScreenSurface> root,
                                         OverlayFactory overlay, Reporter report)
    : root_(std::move(root)), makeOverlay_(std::move(overlay)), report_(std::move(report)) {
    if (!report_)
        report_ = [](const ScreenSurfaceDecision& d) {
            Log(logcat::Platform, std::string("screen surface: ") + ScreenSurfaceName(d.Kind) +
                                      ", because " + d.Reason);
        };
}

ScreenSurfaceSwitch::~ScreenSurfaceSwitch() {
    // The watch calls in from its thread: it ends before anything it could reach.
    presence_.reset();
}

void ScreenSurfaceSwitch::SetPreference(std::string_view settingText) {
    std::lock_guard lock(mutex_);
    const auto preference = ParseScreenSurfacePreference(settingText);
    if (!preference && settingText != lastPreferenceText_)
        Log(logcat::Platform, "the setting \"Screen Surface\" is \"" + std::string(settingText) +
                                  "\", which is none of auto, root, overlay: auto is used");
    lastPreferenceText_ = std::string(settingText);
    facts_.Preference = preference.value_or(ScreenSurfacePreference::Auto);
    DecideLocked();
}

void ScreenSurfaceSwitch::SetCompositorRunning(bool running) {
    std::lock_guard lock(mutex_);
    if (facts_.CompositorRunning == running)
        return;
    facts_.CompositorRunning = running;
    Log(logcat::Platform, running ? "a compositing manager started" : "the compositing manager ended");
    if (decided_)
        DecideLocked();
}

void ScreenSurfaceSwitch::Follow(std::unique_ptr<CompositorPresence> presence) {
    if (presence)
        SetCompositorRunning(presence->Running());
    presence_ = std::move(presence);
}

ScreenSurfaceKind ScreenSurfaceSwitch::Current() {
    std::lock_guard lock(mutex_);
    if (!decided_)
        DecideLocked();
    return decision_.Kind;
}

void ScreenSurfaceSwitch::DecideLocked() {
    ScreenSurfaceDecision d = ChooseScreenSurface(facts_);
    if (d.Kind == ScreenSurfaceKind::Overlay && !overlay_) {
        std::string whyNot;
        if (makeOverlay_)
            overlay_ = makeOverlay_(&whyNot);
        if (!overlay_) {
            // What a server lacks it keeps lacking: no second try.
            facts_.OverlayUnavailable = whyNot.empty() ? "the overlay window cannot be made" : whyNot;
            d = ChooseScreenSurface(facts_);
        }
    }
    if (d.Kind == ScreenSurfaceKind::Root)
        overlay_.reset(); // its drawing goes with it
    if (!decided_ || d != decision_) {
        decided_ = true;
        decision_ = d;
        report_(decision_);
    }
}

ScreenSurface& ScreenSurfaceSwitch::ActiveLocked() {
    if (!decided_)
        DecideLocked();
    if (decision_.Kind == ScreenSurfaceKind::Overlay && overlay_)
        return *overlay_;
    return *root_;
}

ScreenArea ScreenSurfaceSwitch::Bounds() {
    std::lock_guard lock(mutex_);
    return ActiveLocked().Bounds();
}

bool ScreenSurfaceSwitch::Draw(const ScreenArea& area, const ScreenPainter& paint) {
    std::lock_guard lock(mutex_);
    return ActiveLocked().Draw(area, paint);
}

QImage ScreenSurfaceSwitch::CopyRegion(const ScreenArea& area) {
    std::lock_guard lock(mutex_);
    return ActiveLocked().CopyRegion(area);
}

QImage ScreenSurfaceSwitch::Screenshot() {
    std::lock_guard lock(mutex_);
    return ActiveLocked().Screenshot();
}

void ScreenSurfaceSwitch::RepaintAll() {
    std::lock_guard lock(mutex_);
    ActiveLocked().RepaintAll();
}

void ScreenSurfaceSwitch::Repaint(const ScreenArea& area) {
    std::lock_guard lock(mutex_);
    ActiveLocked().Repaint(area);
}

void ScreenSurfaceSwitch::ClearSeparateDrawing(const ScreenArea& area) {
    std::lock_guard lock(mutex_);
    ActiveLocked().ClearSeparateDrawing(area);
}

bool ScreenSurfaceSwitch::KeepsDrawingApart() {
    std::lock_guard lock(mutex_);
    return ActiveLocked().KeepsDrawingApart();
}

} // namespace brivanta
