// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/ToolbarModel.h"
#include "calibration/ActiveCalibration.h"
#include "capture/RoomExposure.h"
#include "platform/CameraControls.h"
#include "platform/InstanceLock.h"
#include "platform/Log.h"
#include "platform/PlatformServices.h"
#include "platform/CommandTarget.h"
#include "shell/LibraryBinding.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"
#include "tracking/ModeFlags.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brivanta {

struct AnnotationContext;
class CCorvantileDlg;
class CDrawToolbarDlg;
class CScreenCommands;
class CBoardFiles;
class CProjectionMethodDlg;
class CPresenterKeys;
class CRemoteControl;
class TrackingSession;
struct RemoteActions;
struct RemoteCall;

/// The one application object: owns the process-wide state from start to exit.
class CCorvantileApp final : public CommandTarget {
public:
    static constexpr const char* kInstanceMutexName = "TovRask-4418";

    CCorvantileApp();
    ~CCorvantileApp() override;

    /// Starts the program; false ends the process before the message loop runs.
    /// args are the command-line arguments after the program name.
    bool InitInstance(const std::vector<std::string>& args);

    /// Releases what InitInstance bound; returns the process exit code.
    int ExitInstance();

    /// Application-level commands (the Exit command and the setup commands).
    bool OnCommand(int id) override;

    /// The Exit command: confirm (unless closing quietly), save, tear the windows down, quit.
    void ExitCommand();
    /// Offers the ink of a session that did not end (its journal) back, once, and starts this
    /// session's journal.
    void StartInkJournal();

    /// SIGTERM, SIGINT or SIGHUP: the program ends as after a confirmed Exit, without asking,
    /// wherever it is (a dialog open, the start under way).
    void Terminate(int signal);

    /// After "Threshold" or "Operation Mode" changed: save, reload, rebuild the capture.
    void ApplySettingsChange();

    /// The camera dialog (modal); with adjustAtOnce "Adjust to the room" starts as it opens.
    /// Returns how its last adjustment ended, if one did.
    std::optional<RoomExposure::Outcome> OpenCameraDialog(bool adjustAtOnce);

    /// True when the running camera's exposure can be set (so the room can be adjusted).
    [[nodiscard]] bool CameraHasControls() const;

    /// True when "Adjust to the room" has run to an end for the camera that runs now (or
    /// there is no camera to adjust).
    [[nodiscard]] bool RoomAdjustedForThisCamera() const;

    /// Saves the values the user changes on the toolbar, when the settings file is in use.
    void SaveSettings();
    void LoadSettings();

    /// Builds the camera-to-screen mapping from the stored points for the current screen and
    /// publishes it.
    void LoadCalibration();

    // --- process-wide state ---
    std::string ProgramDir;   ///< ends with "/"
    std::string SettingsPath; ///< "Setting.ini" as LocateSettingsFile chose it
    bool IniPresent = false;
    /// The screen's size in X pixels (device pixels, whatever scale the toolkit draws with),
    /// as of the start or the last display change. User-interface thread; the frame handlers
    /// take theirs from the published mapping (Calibration.Current()).
    int ScreenWidth = 0;
    int ScreenHeight = 0;
    bool QuitRequest = false;

    SettingsStore Settings;
    /// The stored points and the mapping built from them (see ActiveCalibration).
    ActiveCalibration Calibration;
    /// The tracking activity flags; the worker threads share them.
    std::shared_ptr<ModeFlags> Flags = std::make_shared<ModeFlags>();
    /// What the toolbar shows and the frame handlers read of it; its window shows it.
    ToolbarModel ToolbarState;
    TextCatalog Catalog;
    LibraryBinding Libraries;
    PlatformServices Platform;

    QPointer<CCorvantileDlg> MainDialog;
    QPointer<CDrawToolbarDlg> Toolbar;
    QPointer<CProjectionMethodDlg> ProjectionDialog;
    /// The tracking half (modes, workers, calibration, camera watchdog), put together once the
    /// toolbar exists; it ends before the windows do.
    std::unique_ptr<TrackingSession> Session;
    /// The toolbar's screen commands and the canvas program.
    std::unique_ptr<CScreenCommands> Screens;
    /// Save, open and export of the boards.
    std::unique_ptr<CBoardFiles> Boards;

    std::unique_ptr<InstanceLock> InstanceMutex;
    /// The program's object on the session bus, once the start is done.
    std::unique_ptr<CRemoteControl> Remote;
    /// The presenter remote's keys, held while the program runs.
    std::unique_ptr<CPresenterKeys> PresenterKeys;

    // Written on the user-interface thread, polled by timers and, later, the workers.
    std::atomic<bool> CameraConnected{false};
    std::atomic<bool> ModalActive{false};
    std::atomic<bool> ExitWithoutAsking{false};

    /// The process exit code: nonzero when "/q" reached no instance or the start was refused.
    int ExitCode = 0;

private:
    bool HandOverToRunningInstance();
    /// Command-line verbs (--pen, --clean, ...): sent to the running copy, or kept for this
    /// one when it may start for them. True when this process ends here (ExitCode set).
    bool HandleRemoteVerbs(const std::vector<std::string>& args);
    /// What the remote control's methods do: the toolbar's and the menu's own actions.
    RemoteActions RemoteActionsOfProgram();
    /// Takes the presenter keys of the settings (or says once that this desktop has none).
    void StartPresenterKeys();
    /// The verbs this process started for, run once the start is done.
    std::vector<RemoteCall> startCalls_;
    /// What the toolbar window and the screen commands use of this object.
    AnnotationContext AnnotationParts();
    /// The end of the program, once: the timers stop, the settings are saved, the workers
    /// end, a held button is let go, the canvas ends and the windows go. False when a worker
    /// did not end (the windows then stay: the process must end at once).
    bool Shutdown();
    /// Lets go of the left button if the mouse handler holds it.
    void ReleaseHeldButton();
    /// Keeps the camera values of a finished room adjustment in the settings file.
    void KeepRoomAdjustment(const std::vector<std::pair<CameraControlId, std::int32_t>>& values);
    /// Names the running camera for "Camera Room Adjusted": its USB ids and name.
    [[nodiscard]] std::string CameraIdentity() const;
    static constexpr const char* kRoomAdjustedKey = "Camera Room Adjusted";


    // What a stored calibration reads back from the file; only the building thread uses it.
    SettingsStore calibrationReload_;
    /// "/q" could not ask a running instance to exit: says why on standard error.
    void QuitFailed(const std::string& why);
    /// Shows one message when a settings write failed since the last time it was shown.
    void TellIfSettingsWereNotSaved();

    std::uint64_t reportedWriteFailures_ = 0;
    /// Commands of other programs that are dropped: a program sending thousands of them a
    /// second gets one line and a count every two seconds.
    LogRepeats ignoredCommands_;

    bool started_ = false;     ///< InitInstance has finished (UI thread)
    bool exitPending_ = false; ///< an outside Exit came during the start (UI thread)
    bool exitAsking_ = false;  ///< the exit question is on the screen (UI thread)
    bool terminating_ = false; ///< a termination signal came (UI thread)
    bool shutDown_ = false;    ///< Shutdown() has run (UI thread)
};

/// The application object, constructed before main runs.
extern CCorvantileApp theApp;

} // namespace brivanta
