// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/CalibrationCommand.h"

#include "calibration/SensorOrientation.h"
#include "platform/BridgeAccess.h"
#include "platform/Log.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"
#include "tracking/ModeFlags.h"

#include <thread>

namespace brivanta {
namespace {

using namespace std::chrono_literals;
namespace dlg = projection_dialog;

// Decides what a calibration request means and carries it out. Run() looks at two flags of the
// procedure: Armed starts a run, else ErrorFlag inverts the projection method, else the prompt or
// the restart notice appears. Both notices set Armed and start the dialog's timer, whose
// NoticeTimerFired() calls Run() again and so reaches StartRun(); AcceptPrompt() gets there
// without the timer. The worker enters through RunFromWorker(), which hands Run() to the posting
// hook when there is one.
constexpr auto kWipePause = 100ms;
constexpr auto kSensorPause = 300ms;
constexpr auto kAcceptPause = 600ms;

} // namespace

CalibrationCommand::CalibrationCommand(CalibrationProcedure& procedure, ModeFlags& flags,
                                       SettingsStore& settings, const TextCatalog& catalog,
                                       std::string settingsPath, CalibrationCommandHooks hooks)
    : procedure_(procedure), flags_(flags), settings_(settings), catalog_(catalog),
      settingsPath_(std::move(settingsPath)), hooks_(std::move(hooks)) {}

CalibrationCommand::~CalibrationCommand() { alive_->store(false, std::memory_order_relaxed); }

void CalibrationCommand::Pause(std::chrono::milliseconds ms) const {
    if (hooks_.Sleep)
        hooks_.Sleep(ms);
    else
        std::this_thread::sleep_for(ms);
}

std::string CalibrationCommand::Text(const char* key) const {
    return catalog_.CatalogText(calibration_text::Section, key, calibration_text::kSize);
}

// A failed write is only logged, so the flip in memory can differ from the file's until a later
// write succeeds.
void CalibrationCommand::WriteFlip(std::int32_t flip) const {
    ProfileFile file(settingsPath_);
    if (!file.WriteInt(kSettingsSection, "Flip", flip))
        Log(logcat::Calibration, "cannot write \"Flip\" to " + settingsPath_);
}

void CalibrationCommand::Run() {
    if (procedure_.Armed.load(std::memory_order_relaxed)) {
        StartRun();
        return;
    }
    procedure_.Armed.store(false, std::memory_order_relaxed);
    if (procedure_.ErrorFlag.load(std::memory_order_relaxed))
        ShowErrorNotice();
    else
        ShowPromptOrRestartNotice();
}

void CalibrationCommand::StartRun() {
    // A start while a notice is still up (the menu entry chosen during the 2 seconds) must
    // not leave the notice's timer running: it would end this run and start another.
    if (port_) {
        port_->StopNoticeTimer();
        port_->Dismiss();
    }
    if (flags_.CalibrationActive.load(std::memory_order_relaxed)) {
        // Wipes the targets of the run being replaced.
        Pause(kWipePause);
        if (hooks_.RepaintDesktop)
            hooks_.RepaintDesktop();
        Pause(kWipePause);
    }
    if (hooks_.ClearPenDown)
        hooks_.ClearPenDown();
    // Takes the step lock: a step that holds it finishes first, and the counters it advanced are
    // then wiped. Done before StartWorker, so the new worker begins at the first target.
    procedure_.Reset();
    // A restart request of the run being replaced must not make the new run drop frames.
    procedure_.ErrorFlag.store(false, std::memory_order_relaxed);
    // Disarmed, so a Run() during this calibration shows the restart notice instead of starting
    // over at once.
    procedure_.Armed.store(false, std::memory_order_relaxed);
    if (hooks_.StartWorker)
        hooks_.StartWorker();
    Log(logcat::Calibration, "calibration started");
}

void CalibrationCommand::ShowErrorNotice() {
    const std::string text = Text(calibration_text::Error);
    procedure_.Armed.store(true, std::memory_order_relaxed);
    procedure_.ErrorFlag.store(false, std::memory_order_relaxed);

    // Any non-zero flip counts as ceiling: 0 becomes 1, and 1 or 5 becomes 0.
    const std::int32_t flip = settings_.Flip.get() != 0 ? 0 : 1;
    settings_.Flip = flip;
    // The result is ignored: with no bridge the sensor is not turned, yet the new method is still
    // kept and written.
    NoBridgeAccess none;
    (void)WriteSensorOrientation(bridge_ ? *bridge_ : none, flip);
    Pause(kSensorPause);
    if (port_)
        port_->CheckMethodRadio(flip == 1 ? dlg::Ceiling : dlg::Desktop);
    // Written even when the settings file did not exist: it is created then.
    WriteFlip(flip);
    Log(logcat::Calibration, std::string("picture turned by 180 degrees: projection method now ") +
                                 (flip == 1 ? "ceiling" : "desktop"));
    // With no dialog there is no timer either; the command stays armed and the next Run() starts
    // the run.
    if (!port_)
        return;
    for (const std::int32_t id : {dlg::Desktop, dlg::Ceiling, dlg::Ok, dlg::Cancel})
        port_->ShowControl(id, false);
    port_->StartNoticeTimer(dlg::kNoticeTime);
    port_->Dismiss();
    port_->ShowDialog();
    port_->SetMessageText(text);
}

void CalibrationCommand::ShowPromptOrRestartNotice() {
    if (port_) {
        // A notice may have hidden these controls; the prompt needs them back.
        for (const std::int32_t id : {dlg::Desktop, dlg::Ceiling, dlg::Ok, dlg::Cancel})
            port_->ShowControl(id, true);
        port_->EnableControl(dlg::Desktop, true);
        port_->EnableControl(dlg::Ceiling, true);
    }
    std::string text = Text(calibration_text::Correct);
    if (flags_.CalibrationActive.load(std::memory_order_relaxed)) {
        text = Text(calibration_text::Recalibration);
        // The worker ends after its frame; a step waiting for one gives it back at once.
        flags_.CalibrationActive.store(false, std::memory_order_relaxed);
        // Run() tests Armed before ErrorFlag, so the timer's call starts a run and does not take
        // the flag set here for a turned picture.
        procedure_.Armed.store(true, std::memory_order_relaxed);
        procedure_.ErrorFlag.store(true, std::memory_order_relaxed);
        Log(logcat::Calibration, "calibration restarted from the menu");
        if (port_) {
            for (const std::int32_t id : {dlg::Desktop, dlg::Ceiling, dlg::Ok, dlg::Cancel})
                port_->ShowControl(id, false);
            port_->StartNoticeTimer(dlg::kNoticeTime);
            port_->Dismiss();
        }
    }
    if (!port_)
        return;
    port_->SetMessageText(text);
    port_->ShowDialog();
    port_->SetMessageText(text);
}

void CalibrationCommand::RunFromWorker() {
    // The copy of alive_ keeps the flag itself in existence after the command is destroyed; the
    // command is touched only once the flag has been read as true.
    auto work = [this, alive = alive_] {
        if (alive->load(std::memory_order_relaxed))
            Run();
    };
    if (hooks_.PostToUiThread)
        hooks_.PostToUiThread(std::move(work));
    else
        work();
}

void CalibrationCommand::AcceptPrompt() {
    // Armed first, so the Run() below starts a run instead of showing the prompt again.
    procedure_.Armed.store(true, std::memory_order_relaxed);
    const std::int32_t flip = settings_.Flip.get() != 0 ? 1 : 0;
    WriteFlip(flip);
    NoBridgeAccess none;
    (void)WriteSensorOrientation(bridge_ ? *bridge_ : none, flip);
    Pause(kAcceptPause);
    Run();
    if (port_)
        port_->Dismiss();
}

void CalibrationCommand::NoticeTimerFired() {
    if (port_) {
        port_->StopNoticeTimer();
        port_->Dismiss();
    }
    Run();
}

// An id that is neither radio changes nothing. The choice reaches the file and the sensor in
// AcceptPrompt().
void CalibrationCommand::SelectMethod(std::int32_t radioId) {
    if (radioId == dlg::Ceiling)
        settings_.Flip = 1;
    else if (radioId == dlg::Desktop)
        settings_.Flip = 0;
}

} // namespace brivanta
