// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/ActiveCalibration.h"
#include "calibration/CalibrationTable.h"
#include "calibration/CalibrationTargets.h"
#include "capture/FrameRing.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

namespace brivanta {

class CGrabberCallback;
struct FrameHandlerState;
struct ModeFlags;
struct SettingsStore;

/// The spot box of the calibration scan: camera pixels, all four edges inclusive.
struct SpotScanBox {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    friend bool operator==(const SpotScanBox&, const SpotScanBox&) = default;
};

/// The calibration's own spot scan: rows top to bottom, each left to right; a pixel is lit
/// when its green byte is above `threshold` (equal is not lit). A box is taken only when it
/// is at least three rows tall and a later row ends, at the frame's last column, unlit with
/// no run open. A row contributes at most one run of two or more lit pixels; a run still open
/// at the row's end (one that reaches the last column) is dropped. Empty when no finished box
/// is found.
[[nodiscard]] std::optional<SpotScanBox> ScanCalibrationSpot(const FrameView& frame,
                                                             std::uint8_t threshold);

/// What RefineSpotCentre measured.
struct SpotRefinement {
    PixelPoint Centre;  ///< camera pixels
    std::uint8_t Level; ///< the green level the box's runs were measured at
};

/// The precise centre of the spot in `box` (inclusive edges, inside the frame): the level is
/// the highest one (255 down to 2) at which at least half of the box's pixels are as green;
/// the centre is the middle of the rows' runs at that level around the box's middle row.
/// When fewer than half of the pixels reach level 2 the level is `fallbackLevel` (the caller
/// passes the scan's lowest lit level). When no row has a usable run the centre is the box's
/// centre.
[[nodiscard]] SpotRefinement RefineSpotCentre(const FrameView& frame, const SpotScanBox& box,
                                              std::uint8_t fallbackLevel);

/// The point a calibration stores for the spot in `box`: RefineSpotCentre's, or for the
/// precise mapping ("Calibration Mapping" 1, `mapping`) the spot's green-weighted centroid
/// rounded to the nearest pixel, since the refinement's whole-pixel steps leave its centre
/// up to a pixel above and left of the light's. The level is RefineSpotCentre's either way.
[[nodiscard]] SpotRefinement CalibrationPointOf(const FrameView& frame, const SpotScanBox& box,
                                                std::uint8_t fallbackLevel, std::int32_t mapping);

/// Plausibility of candidate camera point (x, y) for the current target of `state`, against
/// the grid points taken so far (`table.GridPoints`). At the first target it sets
/// `table.ProjectorPosition` from the frame quadrant of the point and passes (position 1,
/// projector_position::Turned, means the picture is turned by 180 degrees: the caller ends
/// the run). Always passes in the second phase and for positions 1 and above 3.
[[nodiscard]] bool CheckStep(const ProcedureState& state, CalibrationTable& table, std::int32_t x,
                             std::int32_t y);

/// In the second phase with an upright picture: (x, y) must lie at least 20 camera pixels
/// inside the grid cell of the current cell-centre target. Passes otherwise.
[[nodiscard]] bool CheckCellCentre(const ProcedureState& state, const CalibrationTable& table,
                                   std::int32_t x, std::int32_t y);

/// A pause of the given length (the beeps' pause, the display change's settling time).
using Sleeper = std::function<void(std::chrono::milliseconds)>;

/// What the calibration step needs from the camera and the screen. Every member may be empty:
/// an empty AcquireFrame yields no frame, the others then do nothing (Sleep: a real sleep).
/// All of them run on the calibration worker, inside the step; none may call back into the
/// CalibrationProcedure except TurnedPicture.
struct ProcedureHooks {
    /// Waits for the next frame; empty when none comes (the ring shut down). A frame it
    /// yields is given back with exactly one ReleaseFrame call.
    std::function<std::optional<FrameView>()> AcquireFrame;
    std::function<void()> ReleaseFrame;
    /// Paints one list of target shapes straight onto the whole screen (one device context,
    /// the styles' pens and brushes made and deleted within the call). Called twice per
    /// frame: the grid targets, then the cell-centre targets (often an empty list).
    std::function<void(std::span<const TargetShape>)> DrawTargets;
    /// The simple system beep (MessageBeep(-1)).
    std::function<void()> Beep;
    /// Invalidates and repaints every window without erasing the background, which removes
    /// the targets (after the last point).
    std::function<void()> RepaintDesktop;
    /// The first target showed the picture turned by 180 degrees. The step has already set
    /// ProjectorPosition to 1, ErrorFlag and calibration done, has taken the point as any
    /// other (refined, stored, advanced), given its frame back and beeped. The calibration
    /// command's error path goes here (flip "Flip", write the sensor orientation, show the
    /// "error" notice, arm the restart). Runs on the calibration worker; the worker ends
    /// after it returns.
    std::function<void()> TurnedPicture;
    /// Runs `work` on the user-interface thread soon, without waiting for it; empty runs it at
    /// once on the calling thread. Work posted here runs before a mode restart that the
    /// calibration worker requests afterwards (ModeHooks::PostToUiThread posts to the same
    /// queue).
    std::function<void(std::function<void()> work)> PostToUiThread;
    /// Reloads the whole settings store from the settings file (`LoadSettings`). The end of a
    /// stored run posts it to the user-interface thread, which alone may rewrite the store's
    /// strings and lists: the worker's own build reads the stored points back through
    /// CalibrationStorage::ReloadSettings, into a store of its own.
    std::function<void()> ReloadSettingsStore;
    Sleeper Sleep;
};

/// AcquireFrame and ReleaseFrame of the grabber's frame ring.
void UseGrabberFrames(ProcedureHooks& hooks, CGrabberCallback& grabber);

/// What the display-change handler asks of the windows. Every member may be empty.
struct DisplayChangeHooks {
    /// The primary screen's size now, in pixels (width, height).
    std::function<PixelPoint()> ScreenSize;
    /// Lets the toolbar lay itself out again for the new screen.
    std::function<void()> RelayoutToolbar;
    /// The toolbar's SelectMode(-1): restarts the selected tracking mode.
    std::function<void()> RestartSelectedMode;
};

/// The calibration procedure: the per-frame step that takes the 13 points, its plausibility
/// tests, the precise spot centre, the storage of the points and the rebuild at the end.
///
/// Who calls what:
/// - the calibration command's start: Reset(), then ModeController::StartCalibration();
/// - the calibration worker, once per frame: WorkerFrame() (FrameHandlers::Calibration);
/// - the calibration command's restart path: ErrorFlag = true with calibration active
///   cleared, so a step waiting for a frame gives it back at once;
/// - the main dialog's display change: HandleDisplayChange().
///
/// Thread safety: the step runs on the calibration worker; Reset(), State(), the storing at
/// the end of a run and HandleDisplayChange() may run on the main thread at the same time and
/// wait for a step's work on a frame to finish (never for a frame to arrive, and never for a
/// frame handler: the handlers read the published mapping, which a build replaces whole).
class CalibrationProcedure {
public:
    /// The borrowed objects are the application's and must outlive the procedure. `settings`
    /// gives the thresholds and the target geometry and receives the tracking "Threshold".
    CalibrationProcedure(ActiveCalibration& calibration, SettingsStore& settings,
                         ModeFlags& flags, ProcedureHooks hooks);
    CalibrationProcedure(const CalibrationProcedure&) = delete;
    CalibrationProcedure& operator=(const CalibrationProcedure&) = delete;

    /// The calibration error flag: set by the 180-degree error and by a restart request;
    /// the step then gives its frame back at once. Written by the calibration command (main
    /// thread, or the worker through TurnedPicture) and by the step; cleared by WorkerFrame()
    /// before each step and by the command's error path. Relaxed: it guards no data.
    std::atomic<bool> ErrorFlag{false};
    /// `CalibrationArmed`: the next calibration command starts a calibration. Owned by the
    /// calibration command; the step clears it when the run completes.
    std::atomic<bool> Armed{false};

    /// Back to the first target (the calibration start).
    void Reset();
    /// A copy of where the run stands.
    [[nodiscard]] ProcedureState State() const;
    /// Puts the run at a given place (tests, and a run resumed on purpose).
    void SetState(const ProcedureState& state);

    /// One frame of the calibration worker: clears ErrorFlag, then runs CalibrationStep().
    void WorkerFrame();

    /// One frame: takes a frame, draws the targets, looks for the spot and, when it passes
    /// the tests, stores it as the current target's point, beeps and moves on; at the 13th
    /// point it stores the points, builds and publishes the mapping, has the settings store
    /// reloaded on the user-interface thread, sets calibration done and hands the tracking
    /// threshold over. Returns 1 when a point was taken, 0 otherwise. Every frame it takes
    /// it gives back exactly once, on every path.
    [[nodiscard]] std::int32_t CalibrationStep();

    /// Replaces `point` by the spot's precise centre in `box` and adapts the tracking
    /// "Threshold" to the measured level: lowered to it when notFirst, set to it for the very
    /// first target.
    void RefineSpot(const FrameView& frame, const SpotScanBox& box, PixelPoint& point,
                    bool notFirst);

    /// The display-resolution change: the four activities off (and the stroke and outside
    /// state), a 300 ms settling pause, the new screen size, the toolbar's layout, the mapping
    /// rebuilt from the current points and published, the selected mode restarted. Returns 1.
    /// Main thread. It waits for no worker: one still inside a handler (even one waiting for
    /// a frame that never comes) keeps the mapping it took and gets the new one next frame.
    std::int32_t HandleDisplayChange(FrameHandlerState& handlerState,
                                     const DisplayChangeHooks& hooks);

    /// The screen geometry the targets are drawn with now.
    [[nodiscard]] TargetScreen Screen() const;

private:
    void Pause(std::chrono::milliseconds ms) const;
    void Draw(const ProcedureState& state) const;
    void Store(PixelPoint point);
    void Advance();
    void ReloadStoreOnUiThread();

    ActiveCalibration& calibration_;
    CalibrationTable& table_; // calibration_.Points(), guarded by stepLock_
    SettingsStore& settings_;
    ModeFlags& flags_;
    ProcedureHooks hooks_;
    // Held while a step works on its frame (not while it waits for one) and by Reset(),
    // State() and the rebuilds (end of a run, display change).
    mutable std::mutex stepLock_;
    ProcedureState state_; // guarded by stepLock_
};

} // namespace brivanta
