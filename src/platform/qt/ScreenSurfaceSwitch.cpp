// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/ScreenSurfaceSwitch.h"

#include "platform/Log.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace brivanta {

// Forwards surface calls to the root window or to an overlay and carries the drawing over when the
// overlay is given up. The setting and the compositing manager's state go into facts_;
// DecideLocked turns them into decision_, and ActiveLocked picks the surface from that. A handover
// gathers the overlay's drawing in handover_, puts it on the root window at once, and the settler
// thread puts it there again at each time of the schedule, counted from the handover's start.
// mutex_ guards this state, and methods named Locked expect it held.
ScreenSurfaceSwitch::Schedule ScreenSurfaceSwitch::DefaultHandoverSchedule() {
    using namespace std::chrono_literals;
    // The windows repaint within a frame or two of the compositing manager's end; a loaded
    // machine takes longer.
    return {100ms, 300ms, 700ms, 1500ms};
}

// Decides nothing yet: the overlay is made at the first decision that wants it. An empty reporter
// is replaced here, so DecideLocked can call report_ unchecked. The root surface must not be null;
// an empty overlay factory only makes the overlay unavailable.
ScreenSurfaceSwitch::ScreenSurfaceSwitch(std::unique_ptr<ScreenSurface> root,
                                         OverlayFactory overlay, Reporter report, Schedule handover)
    : root_(std::move(root)), makeOverlay_(std::move(overlay)), report_(std::move(report)),
      schedule_(std::move(handover)) {
    if (!report_)
        report_ = [](const ScreenSurfaceDecision& d) {
            Log(logcat::Platform, std::string("screen surface: ") + ScreenSurfaceName(d.Kind) +
                                      ", because " + d.Reason);
        };
}

ScreenSurfaceSwitch::~ScreenSurfaceSwitch() {
    // The watch calls in from its thread: it ends before anything it could reach.
    presence_.reset();
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so it cannot fall between the settler's test of the flag and its
        // wait, where the wake-up would be lost and join() would hang.
        stopping_ = true;
    }
    settle_.notify_all();
    if (settler_.joinable())
        settler_.join();
}

void ScreenSurfaceSwitch::SetPreference(std::string_view settingText) {
    std::lock_guard lock(mutex_);
    const auto preference = ParseScreenSurfacePreference(settingText);
    // The same bad text set again is not logged a second time.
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
    // Before the first decision the fact is only stored; the first use of a surface, or
    // SetPreference, decides with it.
    if (decided_)
        DecideLocked();
}

void ScreenSurfaceSwitch::Follow(std::unique_ptr<CompositorPresence> presence) {
    if (presence)
        SetCompositorRunning(presence->Running());
    // mutex_ is free here: the old watch ends in this assignment, while its thread may still be
    // calling in and waiting for the lock.
    presence_ = std::move(presence);
}

ScreenSurfaceKind ScreenSurfaceSwitch::Current() {
    std::lock_guard lock(mutex_);
    if (!decided_)
        DecideLocked();
    return decision_.Kind;
}

// Brings the surfaces in line with facts_: makes the overlay when it is chosen, hands its drawing
// over and drops it when the root window is. Calling it again with unchanged facts is harmless, as
// it reports only the first decision and real changes.
void ScreenSurfaceSwitch::DecideLocked() {
    ScreenSurfaceDecision d = ChooseScreenSurface(facts_);
    if (d.Kind == ScreenSurfaceKind::Overlay && !overlay_) {
        std::string whyNot;
        if (makeOverlay_)
            overlay_ = makeOverlay_(&whyNot);
        if (!overlay_) {
            // What a server lacks it keeps lacking: no second try.
            facts_.OverlayUnavailable = whyNot.empty() ? "the overlay window cannot be made" : whyNot;
            // Chosen anew with the failure among the facts, so the kind and reason reported are
            // those of the surface in use.
            d = ChooseScreenSurface(facts_);
        }
    }
    if (d.Kind == ScreenSurfaceKind::Root && overlay_) {
        // The drawing has to be read before the overlay is destroyed, and is put on the root
        // window at once rather than at the schedule's first step.
        HandOverLocked(*overlay_);
        overlay_.reset();
        if (handover_)
            PutHandoverLocked();
    } else if (d.Kind == ScreenSurfaceKind::Overlay) {
        // What the root window shows now is the compositing manager's to paint over.
        handover_.reset();
    }
    if (!decided_ || d != decision_) {
        decided_ = true;
        decision_ = d;
        report_(decision_);
    }
}

void ScreenSurfaceSwitch::HandOverLocked(ScreenSurface& from) {
    from.ReadSeparateDrawing(
        [this](const QImage& pixels, const ScreenArea& where) { AddToHandoverLocked(pixels, where); });
    // The overlay held no drawing, so there is nothing to put back and no need of the thread.
    if (!handover_)
        return;
    Log(logcat::Platform, "the overlay's drawing goes to the root window");
    // Every step of the schedule is measured from this moment, not from the step before.
    handoverStart_ = std::chrono::steady_clock::now();
    handoverStep_ = 0;
    // One thread serves all handovers. It starts with the first and waits for mutex_ until the
    // caller lets go of it.
    if (!settler_.joinable())
        settler_ = std::thread([this] { SettleLoop(); });
    settle_.notify_all();
}

// Lays pixels over the handover and enlarges it when they reach beyond it. If it covers {100, 100,
// 200, 200} and {50, 120, 150, 180} is added, the new image is 150 x 100 for {50, 100, 200, 200};
// the old one goes in at (50, 0) and the new pixels at (0, 20).
void ScreenSurfaceSwitch::AddToHandoverLocked(const QImage& pixels, const ScreenArea& where) {
    if (where.Empty() || pixels.isNull())
        return;
    const ScreenArea all = handover_ ? handoverArea_.United(where) : where;
    if (!handover_ || all != handoverArea_) {
        auto grown = std::make_unique<QImage>(all.Width(), all.Height(),
                                              QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; whatever neither picture covers must be
        // transparent, or it would be painted on the root window.
        grown->fill(Qt::transparent);
        if (handover_) {
            QPainter p(grown.get());
            p.drawImage(handoverArea_.left - all.left, handoverArea_.top - all.top, *handover_);
        }
        handover_ = std::move(grown);
        handoverArea_ = all;
    }
    QPainter p(handover_.get());
    p.drawImage(where.left - all.left, where.top - all.top,
                pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Takes an area out of the handover, so that the settler does not bring back what was just wiped.
// The image keeps its size and only becomes transparent there.
void ScreenSurfaceSwitch::ForgetHandoverLocked(const ScreenArea& area) {
    if (!handover_)
        return;
    const ScreenArea a = area.Intersected(handoverArea_);
    if (a.Empty())
        return;
    QPainter p(handover_.get());
    // In the default mode a transparent fill would change nothing; Clear sets the pixels to zero.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(a.left - handoverArea_.left, a.top - handoverArea_.top, a.Width(), a.Height(),
               Qt::transparent);
}

// Needs a handover. Its transparent pixels leave the root window as it is.
void ScreenSurfaceSwitch::PutHandoverLocked() {
    const QImage& pixels = *handover_;
    const ScreenArea where = handoverArea_;
    (void)root_->Draw(where, [&](QPainter& p) {
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(where.left, where.top, pixels);
    });
}

// Waits for each step's time and puts the handover back. The waits release mutex_, so after each
// one the loop starts over and tests the end, the handover and the step afresh.
void ScreenSurfaceSwitch::SettleLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Past the last step the handover is dropped, and from then on DrawWith draws directly
        // again. With the default schedule that follows the step at 1500 ms.
        if (!handover_ || handoverStep_ >= schedule_.size()) {
            handover_.reset();
            settle_.wait(lock);
            continue;
        }
        const auto due = handoverStart_ + schedule_[handoverStep_];
        if (std::chrono::steady_clock::now() < due) {
            settle_.wait_until(lock, due); // woken early: a new handover, or the end
            continue;
        }
        if (decision_.Kind == ScreenSurfaceKind::Root)
            PutHandoverLocked();
        ++handoverStep_;
    }
}

// The reference holds only while mutex_ is held, since a later decision may destroy the overlay.
// The first call makes the first decision.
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
    return DrawWith(&ScreenSurface::Draw, area, paint);
}

bool ScreenSurfaceSwitch::DrawOver(const ScreenArea& area, const ScreenPainter& paint) {
    return DrawWith(&ScreenSurface::DrawOver, area, paint);
}

bool ScreenSurfaceSwitch::DrawAnd(const ScreenArea& area, const ScreenPainter& paint) {
    return DrawWith(&ScreenSurface::DrawAnd, area, paint);
}

bool ScreenSurfaceSwitch::DrawWith(DrawCall draw, const ScreenArea& area,
                                   const ScreenPainter& paint) {
    // The painter runs with mutex_ held, so a slow one delays the settler and every other caller.
    std::lock_guard lock(mutex_);
    ScreenSurface& active = ActiveLocked();
    if (!handover_ || &active != root_.get())
        return (active.*draw)(area, paint);
    // While a handover is put back, what is drawn now belongs to it too: the windows'
    // repaints would wipe it as well.
    const ScreenArea a = area.Intersected(root_->Bounds());
    // The painter's result is found by comparing the screen before and after, since the draw call
    // does not tell which pixels it changed.
    const QImage before = root_->CopyRegion(a);
    const bool drawn = (root_.get()->*draw)(area, paint);
    const QImage after = root_->CopyRegion(a);
    // Without two copies of equal size there is nothing to compare; the drawing then stands on
    // screen but does not join the handover.
    if (drawn && !before.isNull() && before.size() == after.size()) {
        QImage changed(after.size(), QImage::Format_ARGB32_Premultiplied);
        changed.fill(Qt::transparent);
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x) {
                // Forcing full alpha on both sides compares colours alone, and makes the stored
                // pixel cover whatever is beneath it when it is put back. Unchanged pixels stay
                // transparent.
                const QRgb now = after.pixel(x, y) | 0xFF000000u;
                if (now != (before.pixel(x, y) | 0xFF000000u))
                    changed.setPixel(x, y, now);
            }
        AddToHandoverLocked(changed, a);
    }
    return drawn;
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
    // Dropped before the repaint, or the settler would put the wiped drawing back at its next
    // step.
    handover_.reset();
    ActiveLocked().RepaintAll();
}

void ScreenSurfaceSwitch::Repaint(const ScreenArea& area) {
    std::lock_guard lock(mutex_);
    ForgetHandoverLocked(area);
    ActiveLocked().Repaint(area);
}

void ScreenSurfaceSwitch::ClearSeparateDrawing(const ScreenArea& area) {
    std::lock_guard lock(mutex_);
    // The handover is drawing too, so the cleared part must go from it as well as from the active
    // surface.
    ForgetHandoverLocked(area);
    ActiveLocked().ClearSeparateDrawing(area);
}

bool ScreenSurfaceSwitch::KeepsDrawingApart() {
    std::lock_guard lock(mutex_);
    return ActiveLocked().KeepsDrawingApart();
}

bool ScreenSurfaceSwitch::TakeRepaintedAreas(std::vector<ScreenArea>& areas) {
    std::lock_guard lock(mutex_);
    return ActiveLocked().TakeRepaintedAreas(areas);
}

std::uint64_t ScreenSurfaceSwitch::Wipes() {
    std::lock_guard lock(mutex_);
    // Either surface's wipes count: a switch between them wipes nothing by itself.
    std::uint64_t n = root_->Wipes();
    if (overlay_)
        n += overlay_->Wipes();
    return n;
}

} // namespace brivanta
