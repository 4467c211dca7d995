// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/CalibrationCommand.h"
#include "calibration/CalibrationProcedure.h"
#include "calibration/CalibrationTable.h"
#include "platform/fake/RecordingBridgeAccess.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"
#include "tracking/ModeFlags.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brivanta {
namespace {

using namespace std::chrono_literals;
namespace dlg = projection_dialog;

// The dialog as the user would see it.
class FakeDialog final : public CalibrationPromptPort {
public:
    // The overrides only store the last value given to them. Nothing here runs a timer or reports
    // a button, so a test plays the user and the clock itself by calling SelectMethod,
    // AcceptPrompt or NoticeTimerFired on the command.
    void SetMessageText(const std::string& text) override { Text = text; }
    void ShowControl(std::int32_t id, bool show) override { Visible[id] = show; }
    void EnableControl(std::int32_t id, bool enable) override { Enabled[id] = enable; }
    void CheckMethodRadio(std::int32_t id) override { Checked = id; }
    void StartNoticeTimer(std::chrono::milliseconds interval) override { Timer = interval; }
    void StopNoticeTimer() override { Timer = 0ms; }
    void Dismiss() override { Shown = false; }
    void ShowDialog() override { Shown = true; }

    // operator[] adds a missing id as false, so a button that was never touched counts as hidden.
    // For that reason the method can't be const, and a check for false also passes on a dialog
    // that was never set up.
    bool AllButtonsVisible(bool visible) {
        for (const std::int32_t id : {dlg::Desktop, dlg::Ceiling, dlg::Ok, dlg::Cancel})
            if (Visible[id] != visible)
                return false;
        return true;
    }

    std::string Text;
    std::map<std::int32_t, bool> Visible;
    std::map<std::int32_t, bool> Enabled;
    std::int32_t Checked = 0;
    std::chrono::milliseconds Timer{0}; // 0: not running
    bool Shown = false;
};

class CalibrationCommandTest : public ::testing::Test {
protected:
    // Both files must exist before Make, which hands the settings path to the command. The
    // settings object is not loaded from the file here, so memory and file can differ and the
    // tests check them separately.
    CalibrationCommandTest() {
        catalog.SetPath(dir.Write("English.ini", "[Calibration Msg]\n"
                                                 "correct=Point at the targets\n"
                                                 "recalibration=Starting again\n"
                                                 "error=The picture is upside down\n"));
        settingsPath = dir.Write("Setting.ini", "[SETTING]\nFlip=0\nThreshold=150\n");
        Make();
    }

    // Builds a fresh command around the same procedure, flags and dialog. A test that changes
    // settingsPath has to call it again, because the command is given the path when it is
    // constructed.
    void Make() {
        CalibrationCommandHooks hooks;
        hooks.StartWorker = [this] {
            // No thread is started: the counter and the two flags are all that a start leaves
            // behind, which keeps the tests deterministic.
            ++workerStarts;
            flags.CalibrationActive = true; // what ModeController::StartCalibration does
            flags.CalibrationDone = false;
        };
        hooks.RepaintDesktop = [this] { ++repaints; };
        hooks.ClearPenDown = [this] { ++penDownCleared; };
        // Work is queued instead of run, so a test can look at the state between the worker's
        // report and its handling on the UI thread.
        hooks.PostToUiThread = [this](std::function<void()> work) { uiQueue.push_back(work); };
        // Pauses are recorded and not waited for, so the tests can check their lengths and order
        // without losing time.
        hooks.Sleep = [this](std::chrono::milliseconds ms) { pauses.push_back(ms); };
        command = std::make_unique<CalibrationCommand>(procedure, flags, settings, catalog,
                                                       settingsPath, hooks);
        command->SetPort(&dialog);
        command->SetBridge(&bridge);
    }

    void RunUiQueue() {
        // Each item leaves the queue before it runs, so work that posts more work is handled too,
        // and the loop ends only when nothing is left.
        while (!uiQueue.empty()) {
            auto work = uiQueue.front();
            uiQueue.pop_front();
            work();
        }
    }

    std::int32_t FlipInFile() const {
        // The file is read again at each call. The default -1 tells a missing key or file from a
        // stored 0.
        return ProfileFile(settingsPath).GetInt("SETTING", "Flip", -1);
    }

    // The data byte of the last sensor write (register 0x10D3), or -1 without one.
    int LastOrientationByte() const {
        int value = -1;
        for (const auto& a : bridge.Accesses())
            if (a.Write && a.Address == 0x10D3)
                value = a.Value;
        return value;
    }

    // A run that has got as far as the fifth target.
    void StartAndAdvance() {
        // Run only shows the prompt; AcceptPrompt starts the worker, so workerStarts is 1
        // afterwards. The state is then set by hand to something other than the default, so that a
        // later restart can be seen to reset it.
        command->Run();
        command->AcceptPrompt();
        ProcedureState at;
        at.GridRow = 1;
        at.StepColumn = 1;
        at.PointsTaken = 4;
        procedure.SetState(at);
    }

    // Declared first and therefore destroyed last, after the members that work with files in it.
    test::TempDir dir;
    TextCatalog catalog;
    std::string settingsPath;
    SettingsStore settings;
    ModeFlags flags;
    ActiveCalibration calibration;
    // Members are initialised in the order of declaration, so calibration, settings and flags have
    // to stand above the procedure that receives them.
    CalibrationProcedure procedure{calibration, settings, flags, ProcedureHooks{}};
    RecordingBridgeAccess bridge;
    FakeDialog dialog;
    std::unique_ptr<CalibrationCommand> command;
    int workerStarts = 0;
    int repaints = 0;
    int penDownCleared = 0;
    std::deque<std::function<void()>> uiQueue;
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(CalibrationCommandTest, FirstInvocationShowsThePromptWithItsButtons) {
    command->Run();

    EXPECT_TRUE(dialog.Shown);
    EXPECT_EQ(dialog.Text, "Point at the targets");
    EXPECT_TRUE(dialog.AllButtonsVisible(true));
    EXPECT_TRUE(dialog.Enabled[dlg::Desktop] && dialog.Enabled[dlg::Ceiling]);
    EXPECT_EQ(dialog.Timer, 0ms);
    // Showing the prompt must not start anything; that waits for AcceptPrompt.
    EXPECT_EQ(workerStarts, 0);
    EXPECT_FALSE(procedure.Armed);
}

TEST_F(CalibrationCommandTest, CeilingAndOkWritesFlipAppliesTheSensorAndStarts) {
    command->Run();
    // Selecting a method changes the setting in memory; the file and the sensor follow only with
    // AcceptPrompt, as the cancel test below shows.
    command->SelectMethod(dlg::Ceiling);
    command->AcceptPrompt();

    EXPECT_EQ(FlipInFile(), 1);
    // Flip 1, the ceiling, goes to the sensor as 0x00; Flip 0, the desktop, goes as 0x30.
    EXPECT_EQ(LastOrientationByte(), 0x00);
    ASSERT_FALSE(pauses.empty());
    EXPECT_EQ(pauses.front(), 600ms);
    EXPECT_EQ(workerStarts, 1);
    EXPECT_EQ(penDownCleared, 1);
    EXPECT_FALSE(procedure.Armed);
    EXPECT_FALSE(dialog.Shown);
    EXPECT_EQ(repaints, 0); // nothing ran before: nothing to wipe
}

TEST_F(CalibrationCommandTest, CeilingThenCancelKeepsTheFileButNotTheMemory) {
    command->Run();
    command->SelectMethod(dlg::Ceiling);
    // The command is not told about the cancel, so nothing takes the selected Flip back in memory.
    dialog.Dismiss(); // Cancel only hides the dialog

    EXPECT_EQ(settings.Flip, 1);
    EXPECT_EQ(FlipInFile(), 0);
    EXPECT_TRUE(bridge.Accesses().empty());
    EXPECT_EQ(workerStarts, 0);
}

TEST_F(CalibrationCommandTest, InvocationWhileRunningShowsTheNoticeAndRestartsFromTheFirstTarget) {
    StartAndAdvance();
    command->Run(); // the menu entry during the run

    EXPECT_EQ(dialog.Text, "Starting again");
    EXPECT_TRUE(dialog.Shown);
    EXPECT_TRUE(dialog.AllButtonsVisible(false));
    EXPECT_EQ(dialog.Timer, 2000ms);
    EXPECT_FALSE(flags.CalibrationActive); // the worker ends after its frame
    EXPECT_TRUE(procedure.ErrorFlag);      // a step waiting for a frame gives it back
    EXPECT_TRUE(procedure.Armed);
    // The second Run ends the old run but does not start a new one. Armed records that a start is
    // due, and the notice timer triggers it.
    EXPECT_EQ(workerStarts, 1);

    command->NoticeTimerFired();

    EXPECT_FALSE(dialog.Shown);
    EXPECT_EQ(dialog.Timer, 0ms);
    EXPECT_EQ(workerStarts, 2);
    // The row, step and point count set by StartAndAdvance are gone, so the new run begins at the
    // first target.
    EXPECT_EQ(procedure.State(), ProcedureState{});
    EXPECT_FALSE(procedure.ErrorFlag);
    EXPECT_FALSE(procedure.Armed);
}

struct TurnedCase {
    const char* name;
    // Flip is inverted, and the sensor byte and radio button follow the new value: 0 becomes 1
    // with byte 0x00 and Ceiling, 1 becomes 0 with byte 0x30 and Desktop.
    std::int32_t flipBefore;
    std::int32_t flipAfter;
    int sensorByte;
    std::int32_t radio;
};

class TurnedPicture : public CalibrationCommandTest,
                      public ::testing::WithParamInterface<TurnedCase> {};

TEST_P(TurnedPicture, InvertsFlipWritesItAndRestarts) {
    const TurnedCase& c = GetParam();
    settings.Flip = c.flipBefore;
    StartAndAdvance();
    // Taken after the start, because accepting the prompt already wrote to the sensor; only later
    // accesses show that the turned picture was handled.
    const auto writesBefore = bridge.Accesses().size();

    // What the step does at the first target before it calls the hook, on the worker.
    procedure.ErrorFlag = true;
    flags.CalibrationDone = true;
    // On the worker the command may only post to the UI thread. Until the queue runs, the dialog
    // and Flip must stay as they were.
    command->RunFromWorker();
    EXPECT_EQ(dialog.Text, "Point at the targets") << "the worker must not touch the dialog";
    EXPECT_EQ(settings.Flip, c.flipBefore);

    RunUiQueue();

    EXPECT_EQ(dialog.Text, "The picture is upside down");
    EXPECT_TRUE(dialog.Shown);
    EXPECT_TRUE(dialog.AllButtonsVisible(false));
    EXPECT_EQ(dialog.Timer, 2000ms);
    EXPECT_EQ(dialog.Checked, c.radio);
    EXPECT_EQ(settings.Flip, c.flipAfter);
    EXPECT_EQ(FlipInFile(), c.flipAfter);
    EXPECT_GT(bridge.Accesses().size(), writesBefore);
    EXPECT_EQ(LastOrientationByte(), c.sensorByte);
    // The last pause is checked, since the accepted prompt has already recorded its own, longer
    // ones.
    EXPECT_EQ(pauses.back(), 300ms);
    // The error is used up and Armed takes its place, so the next trigger starts a run instead of
    // inverting Flip a second time.
    EXPECT_FALSE(procedure.ErrorFlag);
    EXPECT_TRUE(procedure.Armed);

    command->NoticeTimerFired();
    EXPECT_EQ(workerStarts, 2);
    EXPECT_EQ(procedure.State(), ProcedureState{});
    EXPECT_FALSE(dialog.Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Flip, TurnedPicture,
    ::testing::Values(TurnedCase{"DesktopBecomesCeiling", 0, 1, 0x00, dlg::Ceiling},
                      TurnedCase{"CeilingBecomesDesktop", 1, 0, 0x30, dlg::Desktop}),
    [](const ::testing::TestParamInfo<TurnedCase>& c) { return std::string(c.param.name); });

TEST_F(CalibrationCommandTest, TurnedPictureWithoutASettingsFileCreatesIt) {
    settingsPath = dir.File("absent/Setting.ini");
    std::filesystem::create_directories(dir.Path() / "absent");
    // The command from the constructor still works with the old path. The folder exists by now, so
    // only the file itself is missing.
    Make();
    // With the error flag set, Run skips the prompt and takes the turned-picture path straight
    // away, which writes the inverted Flip.
    procedure.ErrorFlag = true;
    command->Run();
    EXPECT_EQ(FlipInFile(), 1);
}

TEST_F(CalibrationCommandTest, MenuDuringTheNoticeStartsOnceAndStopsTheNoticeTimer) {
    StartAndAdvance();
    command->Run(); // restart notice, armed
    command->Run(); // the menu again within the 2 seconds: starts at once

    EXPECT_EQ(workerStarts, 2);
    EXPECT_EQ(dialog.Timer, 0ms) << "a still-running timer would end this run and start another";
    EXPECT_FALSE(dialog.Shown);
}

TEST_F(CalibrationCommandTest, StartReplacingARunningCalibrationWipesItsTargets) {
    StartAndAdvance();
    // Armed makes Run start at once instead of showing the notice, while CalibrationActive is
    // still true. This is the one case here in which old targets are on the screen and have to be
    // wiped.
    procedure.Armed = true; // armed while the old run is still active
    command->Run();
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(workerStarts, 2);
    const std::vector<std::chrono::milliseconds> wipe = {100ms, 100ms};
    // The parentheses matter: with braces, the deduced type would be a vector of two iterators
    // instead of a copy of the last two pauses.
    EXPECT_EQ(std::vector(pauses.end() - 2, pauses.end()), wipe);
}

TEST_F(CalibrationCommandTest, WorkReportedAfterTheCommandIsGoneDoesNothing) {
    procedure.ErrorFlag = true;
    command->RunFromWorker();
    // The posted work outlives the command, so it has to notice that the command is gone before it
    // touches any of it. Dialog and file stay unchanged.
    command.reset();
    RunUiQueue();
    EXPECT_FALSE(dialog.Shown);
    EXPECT_EQ(FlipInFile(), 0);
}

} // namespace
} // namespace brivanta
