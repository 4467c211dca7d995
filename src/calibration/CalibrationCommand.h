// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/CalibrationProcedure.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brivanta {

class BridgeAccess;
class TextCatalog;
struct ModeFlags;
struct SettingsStore;

/// The projection-method dialog (resource 192) as the calibration command uses it.
namespace projection_dialog {
inline constexpr std::int32_t Ok = 1;
inline constexpr std::int32_t Cancel = 2;
inline constexpr std::int32_t Desktop = 1114; ///< radio, "Flip" = 0
inline constexpr std::int32_t Ceiling = 1115; ///< radio, "Flip" = 1
inline constexpr std::int32_t Message = 1118; ///< the centred static text
inline constexpr std::int32_t kNoticeTimerId = 0;
inline constexpr std::chrono::milliseconds kNoticeTime{2000};
} // namespace projection_dialog

/// The texts of the calibration's prompt and notices: section and keys of the language file.
namespace calibration_text {
inline constexpr const char* Section = "Calibration Msg";
inline constexpr const char* Correct = "correct";             ///< the prompt
inline constexpr const char* Recalibration = "recalibration"; ///< restart notice
inline constexpr const char* Error = "error";                 ///< picture turned by 180 degrees
inline constexpr std::size_t kSize = 300;                     ///< characters read at most
} // namespace calibration_text

/// What the calibration command does to its window, the projection-method dialog. Called on
/// the user-interface thread only.
class CalibrationPromptPort {
public:
    virtual ~CalibrationPromptPort() = default;
    /// Sets the static text 1118.
    virtual void SetMessageText(const std::string& text) = 0;
    /// Shows or hides one of the controls 1114, 1115, OK (1), Cancel (2).
    virtual void ShowControl(std::int32_t id, bool show) = 0;
    /// Enables or disables radio 1114 or 1115.
    virtual void EnableControl(std::int32_t id, bool enable) = 0;
    /// Checks radio `id` (1114 or 1115) and unchecks the other one.
    virtual void CheckMethodRadio(std::int32_t id) = 0;
    /// (Re)starts timer 0; when it fires the window calls CalibrationCommand::NoticeTimerFired.
    virtual void StartNoticeTimer(std::chrono::milliseconds interval) = 0;
    virtual void StopNoticeTimer() = 0;
    /// Closes the dialog as its Cancel does: hidden, the window kept.
    virtual void Dismiss() = 0;
    /// Shows the dialog (without making it modal).
    virtual void ShowDialog() = 0;
};

/// What the projection-method dialog asks of the calibration command: its OK, its radios and
/// its timer 0. Called on the user-interface thread.
class CalibrationPromptActions {
public:
    virtual ~CalibrationPromptActions() = default;
    /// The prompt's OK.
    virtual void AcceptPrompt() = 0;
    /// Timer 0 fired.
    virtual void NoticeTimerFired() = 0;
    /// Radio 1114 (desktop) or 1115 (ceiling) clicked.
    virtual void SelectMethod(std::int32_t radioId) = 0;
};

/// What the command needs of the rest of the program. Every member may be empty.
struct CalibrationCommandHooks {
    /// ModeController::StartCalibration(): calibration active, the modes off, the ring
    /// enabled, the calibration worker started with the procedure's step as its handler.
    std::function<void()> StartWorker;
    /// Invalidates and repaints every window with background erase (ScreenSurface).
    std::function<void()> RepaintDesktop;
    /// Clears the main dialog's pen-down flag (FrameHandlerState::StrokeActive).
    std::function<void()> ClearPenDown;
    /// Runs `work` on the user-interface thread soon, without waiting for it; empty runs it
    /// at once on the calling thread.
    std::function<void(std::function<void()> work)> PostToUiThread;
    /// The command's pauses (100 ms around the wipe, 300 ms after the sensor write, 600 ms
    /// after the dialog's OK); empty: a real sleep.
    Sleeper Sleep;
};

/// `CalibrationCommand`: the state machine around the calibration procedure, driven by the
/// tray menu's calibration entry, the projection-method dialog's OK and notice timer, and
/// the procedure's 180-degree error.
///
/// - not armed, no calibration running: shows the "correct" prompt with the two projection
///   methods, OK and Cancel; the prompt's OK arms the command and calls it, which starts a
///   run from the first target;
/// - not armed while a calibration runs: the run ends after its frame, the "recalibration"
///   notice shows for 2 seconds without buttons, then a new run starts;
/// - the procedure's error flag set (the first target showed the picture turned by 180
///   degrees): the projection method is inverted, applied to the sensor and written to
///   "Flip" in the settings file, the "error" notice shows for 2 seconds, a new run starts.
///
/// Threads: everything runs on the user-interface thread. The calibration worker reports the
/// 180-degree error through RunFromWorker(), which only posts the command: the worker never
/// waits for a window, and the user-interface thread never waits for the worker (a start
/// waits at most for the step at hand to finish its frame, in CalibrationProcedure::Reset).
class CalibrationCommand final : public CalibrationPromptActions {
public:
    /// The borrowed objects must outlive the command; `settingsPath` is the program
    /// directory + "Setting.ini".
    CalibrationCommand(CalibrationProcedure& procedure, ModeFlags& flags, SettingsStore& settings,
                       const TextCatalog& catalog, std::string settingsPath,
                       CalibrationCommandHooks hooks = {});
    ~CalibrationCommand() override;
    CalibrationCommand(const CalibrationCommand&) = delete;
    CalibrationCommand& operator=(const CalibrationCommand&) = delete;

    /// The dialog; null until it exists (the command then changes only the flags).
    void SetPort(CalibrationPromptPort* port) noexcept { port_ = port; }
    /// The camera's bridge for the orientation writes; null: no bridge (the write fails).
    /// Replace it whenever the capture graph chose another camera.
    void SetBridge(BridgeAccess* bridge) noexcept { bridge_ = bridge; }

    /// `CalibrationCommand()`: the menu entry, the dialog's OK and its notice timer.
    void Run();

    /// The procedure's TurnedPicture hook: posts Run() to the user-interface thread and
    /// returns at once. Safe after the command is gone (the posted work then does nothing).
    void RunFromWorker();

    /// The prompt's OK: armed, "Flip" written ("%d", 0 or 1), the orientation applied, a
    /// 600 ms pause, Run() (which starts the run), the dialog closed.
    void AcceptPrompt() override;

    /// Timer 0 of the dialog: stops it, hides the dialog, Run().
    void NoticeTimerFired() override;

    /// Radio 1114 (desktop) or 1115 (ceiling) clicked: the flip flag in memory only.
    void SelectMethod(std::int32_t radioId) override;

private:
    void StartRun();
    void ShowErrorNotice();
    void ShowPromptOrRestartNotice();
    void Pause(std::chrono::milliseconds ms) const;
    std::string Text(const char* key) const;
    void WriteFlip(std::int32_t flip) const;

    CalibrationProcedure& procedure_;
    ModeFlags& flags_;
    SettingsStore& settings_;
    const TextCatalog& catalog_;
    std::string settingsPath_;
    CalibrationCommandHooks hooks_;
    CalibrationPromptPort* port_ = nullptr;
    BridgeAccess* bridge_ = nullptr;
    // Cleared by the destructor; work that RunFromWorker posted and that runs later sees it.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace brivanta
