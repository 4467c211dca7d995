// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/CalibrationProcedure.h"

#include "tracking/SpotMapping.h"

#include "capture/CGrabberCallback.h"
#include "platform/Log.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <string>
#include <thread>
#include <vector>

namespace brivanta {
namespace {

// Takes the 13 calibration points from camera frames, one per successful step: nine grid points,
// then the centres of the four grid cells. CalibrationStep() waits for a frame, draws the targets,
// scans for a lit spot, compares its place with points already taken, refines the centre, stores
// it and advances. A frame that fails a test advances no counter, so the same target is tried
// again. After the last point the mapping is rebuilt and published. stepLock_ keeps steps, Reset()
// and display changes apart.
constexpr std::int32_t kFrameMiddleX = kCameraWidth / 2;  // 320
constexpr std::int32_t kFrameMiddleY = kCameraHeight / 2; // 240
constexpr std::int32_t kCellMargin = 20;                  // camera pixels inside a grid cell
constexpr std::int32_t kMiddleRowDrop = 50;               // camera pixels below the top-right point
constexpr std::chrono::milliseconds kLastBeepPause{700};
constexpr std::chrono::milliseconds kDisplaySettle{300};

// (3 * ref) / 5 <= d <= (7 * ref) / 5. A reference of 0 passes only d = 0, a negative one
// nothing. 64-bit so that points far outside the frame cannot overflow.
bool Ratio(std::int64_t d, std::int64_t ref) {
    // Integer division cuts the limits: ref 100 passes 60 to 140, ref 7 passes 4 to 9.
    return (3 * ref) / 5 <= d && d <= (7 * ref) / 5;
}

// m - h <= v <= m + h.
bool Window(std::int64_t v, std::int64_t m, std::int64_t h) {
    return m - h <= v && v <= m + h;
}

// A frame held by the step: given back exactly once, on whichever path the step leaves by.
class HeldFrame {
public:
    explicit HeldFrame(const std::function<void()>& release) : release_(release) {}
    ~HeldFrame() { Release(); }
    HeldFrame(const HeldFrame&) = delete;
    HeldFrame& operator=(const HeldFrame&) = delete;

    void Release() {
        if (held_) {
            held_ = false;
            if (release_)
                release_();
        }
    }

private:
    const std::function<void()>& release_;
    bool held_ = true;
};

} // namespace

// Scans from the top and joins one run of lit pixels per row to the box while the rows follow
// without a gap. Lit means green above the threshold, not equal to it. The box is returned at a
// wholly dark row after at least three joined rows, so a spot that reaches the bottom of the frame
// gives nothing.
std::optional<SpotScanBox> ScanCalibrationSpot(const FrameView& frame, std::uint8_t threshold) {
    if (frame.pixels == nullptr || frame.W <= 0 || frame.H <= 0)
        return std::nullopt;
    const std::int32_t lastColumn = frame.W - 1;
    SpotScanBox box;
    bool started = false;
    for (std::int32_t y = 0; y < frame.H; ++y) {
        bool open = false;
        std::int32_t s = 0;
        std::int32_t e = 0;
        for (std::int32_t x = 0; x <= lastColumn; ++x) {
            if (frame.Green(x, y) > threshold) {
                if (!open) {
                    open = true;
                    s = x;
                }
                e = x;
                continue;
            }
            if (open) {
                // One lit pixel so far: the run stays open and joins the next lit pixels.
                if (e - s < 1)
                    continue;
                if (!started) {
                    box = {s, y, e, y};
                    started = true;
                } else if (box.bottom == y - 1) {
                    // With box columns 100 to 110, a run 95 to 105 widens it to 95 to 110, a run
                    // 105 to 120 widens it to 100 to 120, and a run 115 to 120 does not touch it
                    // and is ignored.
                    if (s <= box.left && box.left <= e) {
                        box.left = s;
                        box.right = std::max(box.right, e);
                        box.bottom = y;
                    } else if (s > box.left && box.right >= s) {
                        box.right = std::max(box.right, e);
                        box.bottom = y;
                    }
                }
                break; // at most one complete run per row
            }
            // True only in a row with no lit pixel; a lone lit pixel keeps its run open and skips
            // this test. Joined rows 10 to 12 give 12 - 10 = 2, enough to return.
            if (x == lastColumn && started && box.bottom - box.top > 1)
                return box;
        }
    }
    return std::nullopt;
}

// Picks a brightness level that at least half of the box reaches, finds one lit run per row at
// that level, and averages the run ends over the middle of the unbroken band of such rows. An
// unusable box returns its own centre with the fallback level.
SpotRefinement RefineSpotCentre(const FrameView& frame, const SpotScanBox& box,
                                std::uint8_t fallbackLevel) {
    const PixelPoint boxCentre{box.left + (box.right - box.left) / 2,
                               box.top + (box.bottom - box.top) / 2};
    if (frame.pixels == nullptr || box.right < box.left || box.bottom < box.top ||
        !frame.Contains(box.left, box.top) || !frame.Contains(box.right, box.bottom))
        return {boxCentre, fallbackLevel};

    std::array<std::int64_t, 256> histogram{};
    for (std::int32_t y = box.top; y <= box.bottom; ++y)
        for (std::int32_t x = box.left; x <= box.right; ++x)
            ++histogram[frame.Green(x, y)];
    const std::int64_t rows = box.bottom - box.top + 1;
    const std::int64_t columns = box.right - box.left + 1;
    const std::int64_t half = rows * columns / 2;

    // Fewer than half of the pixels at level 2 or more: the box is mostly dark, and a level
    // of 0 or 1 would later make the tracker take every pixel for light. The scan's own
    // lowest lit level is known to separate this spot from its surroundings.
    std::int32_t t = fallbackLevel;
    std::int64_t sum = 0;
    // Counts down from the brightest: in a box of 100 pixels with 30 at 250 and 25 at 200, the sum
    // reaches 55 at 200, which becomes the level.
    for (std::int32_t level = 255; level >= 2; --level) {
        sum += histogram[static_cast<std::size_t>(level)];
        if (sum >= half) {
            t = level;
            break;
        }
    }

    const std::int32_t n = box.bottom - box.top;
    const std::size_t count = static_cast<std::size_t>(n) + 1;
    std::vector<bool> valid(count, false);
    std::vector<std::int32_t> start(count, 0);
    std::vector<std::int32_t> end(count, 0);
    for (std::int32_t i = 0; i <= n; ++i) {
        const std::int32_t y = box.top + i;
        std::int32_t x = box.left;
        while (x < box.right) { // a run starting at column right is not kept
            if (frame.Green(x, y) < t) {
                ++x;
                continue;
            }
            std::int32_t j = x + 1;
            while (j < box.right && frame.Green(j, y) >= t)
                ++j;
            if (j - x > 1) {
                const auto ui = static_cast<std::size_t>(i);
                start[ui] = x;
                // The inner loop stops at column right without testing it, so the run may still
                // include that column: with right at 20, such a run ends at 20 if that pixel is
                // lit, else at 19.
                end[ui] = frame.Green(j, y) < t ? j - 1 : j;
                valid[ui] = true;
                break;
            }
            x = j + 1;
        }
    }

    // The unbroken band of valid rows around the middle row.
    std::int32_t first = 0;
    for (std::int32_t i = n / 2; i >= 0; --i) {
        if (!valid[static_cast<std::size_t>(i)]) {
            first = i + 1;
            break;
        }
    }
    std::int32_t last = n;
    for (std::int32_t i = n / 2 + 1; i <= n; ++i) {
        if (!valid[static_cast<std::size_t>(i)]) {
            last = i - 1;
            break;
        }
    }
    // Each left edge moves out to the leftmost one found further down, the last row left out:
    // starts 12, 10, 11, 9 become 10, 10, 11, 9. Right edges stay as found.
    for (std::int32_t a = first; a < last - 1; ++a)
        for (std::int32_t b = a + 1; b < last; ++b)
            start[static_cast<std::size_t>(a)] =
                std::min(start[static_cast<std::size_t>(a)], start[static_cast<std::size_t>(b)]);

    const std::int32_t o = last - first;
    const std::int32_t q = o / 4;
    std::int64_t sumStart = 0;
    std::int64_t sumEnd = 0;
    // Drops a quarter of the band at both ends: first 2 and last 10 give o = 8 and q = 2, so rows
    // 4 to 8 count, five in all.
    for (std::int32_t r = first + q; r <= last - q; ++r) {
        sumStart += start[static_cast<std::size_t>(r)];
        sumEnd += end[static_cast<std::size_t>(r)];
    }
    const std::int64_t rowCount = last - 2 * q - first + 1;
    // Row n / 2 and the one after it both invalid give last = first - 1, so there is no row to
    // divide by.
    if (rowCount <= 0)
        return {boxCentre, static_cast<std::uint8_t>(t)};
    const std::int64_t meanStart = sumStart / rowCount;
    const std::int64_t meanEnd = sumEnd / rowCount;
    return {PixelPoint{static_cast<std::int32_t>(meanStart + (meanEnd - meanStart) / 2),
                       box.top + first + o / 2},
            static_cast<std::uint8_t>(t)};
}

// Compares a spot with the points already stored, allowing for a mirrored picture by swapping the
// sign of the distances. The first target has nothing to compare with; the quarter of the frame it
// lies in sets ProjectorPosition instead. Cell centres and later points of a turned picture pass
// unchecked.
bool CheckStep(const ProcedureState& state, CalibrationTable& table, std::int32_t x,
               std::int32_t y) {
    if (state.SecondPhase)
        return true;
    if (state.GridRow == 0 && state.StepColumn == 0) {
        if (x > kFrameMiddleX && y > kFrameMiddleY)
            table.ProjectorPosition = projector_position::Turned;
        else if (x > kFrameMiddleX && y < kFrameMiddleY)
            table.ProjectorPosition = projector_position::MirroredX;
        else if (x < kFrameMiddleX && y > kFrameMiddleY)
            table.ProjectorPosition = projector_position::MirroredY;
        else
            table.ProjectorPosition = projector_position::Upright;
        return true;
    }
    const std::int32_t pos = table.ProjectorPosition;
    if (pos != projector_position::Upright && pos != projector_position::MirroredX &&
        pos != projector_position::MirroredY)
        return true;

    const auto G = [&table](std::int32_t r, std::int32_t c) -> PixelPoint {
        return table.GridPoints[static_cast<std::size_t>(3 * r + c)];
    };
    const std::int32_t row = state.GridRow;
    // The tests follow the order of taking: the middle row starts at column 2 and goes left, so
    // its later points rely on G(1, c + 1), while the last row goes right and relies on G(2, c -
    // 1).
    const std::int32_t c = CurrentGridColumn(state);
    if (row < 0 || row > 2 || c < 0 || c > 2)
        return true;
    const bool mirrorX = pos == projector_position::MirroredX;
    const bool mirrorY = pos == projector_position::MirroredY;

    bool horizontal = true;
    // The first gap is judged by the distance from the first point to the middle of the frame:
    // G(0, 0).x = 120 gives 200, so the second spot must lie at x 240 to 400. Later tests use gaps
    // already measured.
    if (row == 0 && c == 1)
        horizontal = mirrorX ? Ratio(G(0, 0).x - x, G(0, 0).x - kFrameMiddleX)
                             : Ratio(x - G(0, 0).x, kFrameMiddleX - G(0, 0).x);
    else if (row == 0 && c == 2)
        horizontal = mirrorX ? Ratio(G(0, 1).x - x, G(0, 0).x - G(0, 1).x)
                             : Ratio(x - G(0, 1).x, G(0, 1).x - G(0, 0).x);
    else if (row == 1 && c == 2)
        horizontal = mirrorX ? Window(x, G(0, 2).x, (G(0, 1).x - G(0, 2).x) / 5)
                             : Window(x, G(0, 2).x, (G(0, 2).x - G(0, 1).x) / 5);
    else if (row == 1)
        horizontal = mirrorX ? Ratio(x - G(1, c + 1).x, G(0, c).x - G(0, c + 1).x)
                             : Ratio(G(1, c + 1).x - x, G(0, c + 1).x - G(0, c).x);
    else if (c == 0)
        horizontal = mirrorX ? Window(x, G(1, 0).x, (G(1, 0).x - G(1, 1).x) / 5)
                             : Window(x, G(1, 0).x, (G(1, 1).x - G(1, 0).x) / 5);
    else
        horizontal = mirrorX ? Ratio(G(2, c - 1).x - x, G(1, c - 1).x - G(1, c).x)
                             : Ratio(x - G(2, c - 1).x, G(1, c).x - G(1, c - 1).x);
    if (!horizontal)
        return false;

    if (row == 0) {
        const std::int32_t h =
            mirrorY ? (G(0, 0).y - kFrameMiddleY) / 5 : (kFrameMiddleY - G(0, 0).y) / 5;
        return Window(y, G(0, c - 1).y, h);
    }
    if (row == 1 && c == 2) {
        const std::int32_t d = mirrorY ? G(0, 2).y - y : y - G(0, 2).y;
        // A drop of more than 50 pixels has no upper limit. A smaller one must suit the distance
        // to the middle line: with G(0, 2).y = 190 that is 50, so drops of 30 to 50 still pass.
        if (d > kMiddleRowDrop)
            return true;
        return mirrorY ? Ratio(d, G(0, 2).y - kFrameMiddleY) : Ratio(d, kFrameMiddleY - G(0, 2).y);
    }
    if (row == 1)
        return mirrorY ? Ratio(G(0, c).y - y, G(0, c + 1).y - G(1, c + 1).y)
                       : Ratio(y - G(0, c).y, G(1, c + 1).y - G(0, c + 1).y);
    if (c == 0)
        return mirrorY ? Ratio(G(1, 0).y - y, G(0, 0).y - G(1, 0).y)
                       : Ratio(y - G(1, 0).y, G(1, 0).y - G(0, 0).y);
    return mirrorY ? Ratio(G(1, c).y - y, G(1, c - 1).y - G(2, c - 1).y)
                   : Ratio(y - G(1, c).y, G(2, c - 1).y - G(1, c - 1).y);
}

// Tests only the upright picture; other positions pass. Cell row 1, column 0 gives a = 3, so
// points 3, 4 and 6 bound it. A cell less than 40 pixels wide or high between these points accepts
// nothing.
bool CheckCellCentre(const ProcedureState& state, const CalibrationTable& table, std::int32_t x,
                     std::int32_t y) {
    if (!state.SecondPhase || table.ProjectorPosition != projector_position::Upright)
        return true;
    if (state.CellRow < 0 || state.CellRow > 1 || state.CellColumn < 0 || state.CellColumn > 1)
        return true;
    const auto a = static_cast<std::size_t>(3 * state.CellRow + state.CellColumn);
    const PixelPoint topLeft = table.GridPoints[a];
    const PixelPoint topRight = table.GridPoints[a + 1];
    const PixelPoint bottomLeft = table.GridPoints[a + 3];
    return topLeft.x + kCellMargin <= x && x <= topRight.x - kCellMargin &&
           topLeft.y + kCellMargin <= y && y <= bottomLeft.y - kCellMargin;
}

void UseGrabberFrames(ProcedureHooks& hooks, CGrabberCallback& grabber) {
    hooks.AcquireFrame = [&grabber] { return grabber.AcquireFrame(); };
    hooks.ReleaseFrame = [&grabber] { grabber.ReleaseFrame(); };
}

CalibrationProcedure::CalibrationProcedure(ActiveCalibration& calibration,
                                           SettingsStore& settings, ModeFlags& flags,
                                           ProcedureHooks hooks)
    : calibration_(calibration), table_(calibration.Points()), settings_(settings), flags_(flags),
      hooks_(std::move(hooks)) {}

// Only the counters go back; points already in the table stay until the new run overwrites them.
void CalibrationProcedure::Reset() {
    std::lock_guard lock(stepLock_);
    state_.Reset();
}

ProcedureState CalibrationProcedure::State() const {
    std::lock_guard lock(stepLock_);
    return state_;
}

void CalibrationProcedure::SetState(const ProcedureState& state) {
    std::lock_guard lock(stepLock_);
    state_ = state;
}

TargetScreen CalibrationProcedure::Screen() const {
    TargetScreen screen;
    screen.Width = table_.ScreenWidth;
    screen.Height = table_.ScreenHeight;
    screen.Geometry.Size = settings_.CalibrationSize;
    screen.Geometry.ShiftX = settings_.CalibrationShiftX;
    screen.Geometry.ShiftY = settings_.CalibrationShiftY;
    return screen;
}

void CalibrationProcedure::Pause(std::chrono::milliseconds ms) const {
    if (hooks_.Sleep)
        hooks_.Sleep(ms);
    else
        std::this_thread::sleep_for(ms);
}

void CalibrationProcedure::Draw(const ProcedureState& state) const {
    if (!hooks_.DrawTargets)
        return;
    const TargetScreen screen = Screen();
    const std::vector<TargetShape> grid = DrawGridTargets(state, screen);
    hooks_.DrawTargets(grid);
    const std::vector<TargetShape> centres = DrawCentreTargets(state, screen);
    hooks_.DrawTargets(centres);
}

// The level always comes from the refinement, even when the precise mapping replaces the centre.
// With no centroid the refined centre stays. A centroid x of 211.5 rounds to 212.
SpotRefinement CalibrationPointOf(const FrameView& frame, const SpotScanBox& box,
                                  std::uint8_t fallbackLevel, std::int32_t mapping) {
    SpotRefinement refined = RefineSpotCentre(frame, box, fallbackLevel);
    if (mapping != calibration_mapping::Precise)
        return refined;
    if (const auto c = GreenCentroid(frame, SpotBox{box.left, box.top, box.right, box.bottom}))
        refined.Centre = {static_cast<std::int32_t>(std::lround(c->x)),
                          static_cast<std::int32_t>(std::lround(c->y))};
    return refined;
}

void CalibrationProcedure::RefineSpot(const FrameView& frame, const SpotScanBox& box,
                                      PixelPoint& point, bool notFirst) {
    const std::uint8_t scanLit = settings_.CheckEnvThreshold.get();
    // The scan takes green above the threshold, so the lowest lit level is one higher; 255 stays
    // as it is, since adding 1 would wrap to 0.
    const std::uint8_t fallback =
        scanLit == 255 ? std::uint8_t{255} : static_cast<std::uint8_t>(scanLit + 1);
    const SpotRefinement refined = CalibrationPointOf(frame, box, fallback, table_.Mapping);
    point = refined.Centre;
    // The run keeps the lowest level of its spots, and the first one replaces whatever an earlier
    // run left: levels 180, 200, 150 leave 180, 180, 150.
    if (!notFirst || refined.Level < settings_.Threshold.get())
        settings_.Threshold = refined.Level;
}

void CalibrationProcedure::Store(PixelPoint point) {
    if (state_.SecondPhase) {
        const std::int32_t q = 2 * state_.CellRow + state_.CellColumn;
        if (q >= 0 && q < 4)
            table_.SecondaryPoints[static_cast<std::size_t>(q)] = point;
        return;
    }
    if (state_.GridRow < 0 || state_.GridRow > 2 || state_.StepColumn < 0 || state_.StepColumn > 2)
        return;
    table_.GridPoints[static_cast<std::size_t>(3 * state_.GridRow + CurrentGridColumn(state_))] =
        point;
}

// The ninth point brings GridRow to 3 and turns the second phase on. The cell counter is handled
// before that switch, so the ninth point does not count as a cell centre. After four more points
// CellRow is 2, which CalibrationStep() takes as the end.
void CalibrationProcedure::Advance() {
    ++state_.PointsTaken;
    ++state_.StepColumn;
    if (state_.SecondPhase)
        ++state_.CellColumn;
    if (state_.StepColumn == 3 && !state_.SecondPhase) {
        state_.StepColumn = 0;
        ++state_.GridRow;
        if (state_.GridRow == 3)
            state_.SecondPhase = true;
    }
    if (state_.CellColumn == 2) {
        state_.CellColumn = 0;
        ++state_.CellRow;
    }
}

void CalibrationProcedure::WorkerFrame() {
    // Drops a request left from before this frame; one set during the wait for the frame is still
    // seen by the step.
    ErrorFlag.store(false, std::memory_order_relaxed);
    (void)CalibrationStep();
}

// Returns 1 only when a point was taken, and 0 when there is no frame, ErrorFlag is set, no spot
// is found or a check fails.
std::int32_t CalibrationProcedure::CalibrationStep() {
    // The wait for a frame happens outside the lock, so Reset() and a display change never
    // wait for a camera that sends nothing.
    std::optional<FrameView> frame;
    if (hooks_.AcquireFrame)
        frame = hooks_.AcquireFrame();
    if (!frame)
        return 0;
    HeldFrame held(hooks_.ReleaseFrame);
    if (ErrorFlag.load(std::memory_order_relaxed))
        return 0;

    bool turned = false;
    bool finished = false;
    {
        std::lock_guard lock(stepLock_);
        Draw(state_);
        const std::optional<SpotScanBox> box =
            ScanCalibrationSpot(*frame, settings_.CheckEnvThreshold.get());
        if (!box)
            return 0;
        PixelPoint c{box->left + (box->right - box->left) / 2,
                     box->top + (box->bottom - box->top) / 2};
        const bool firstTarget =
            !state_.SecondPhase && state_.GridRow == 0 && state_.StepColumn == 0;
        // CheckStep() sets ProjectorPosition for the first target, so it must run before the test
        // for a turned picture below. Both checks use the rough box centre; only an accepted spot
        // is refined.
        if (!CheckStep(state_, table_, c.x, c.y) || !CheckCellCentre(state_, table_, c.x, c.y))
            return 0;
        if (firstTarget && table_.ProjectorPosition == projector_position::Turned) {
            // The run ends with this frame and starts again once the sensor is flipped. The
            // point is still taken and beeped as any other; the restart replaces it.
            ErrorFlag.store(true, std::memory_order_relaxed);
            flags_.CalibrationDone.store(true, std::memory_order_relaxed);
            turned = true;
        }
        RefineSpot(*frame, *box, c, !firstTarget);
        Store(c);
        Advance();
        // Still under the step lock, so a display change cannot rebuild from the points at the
        // same time.
        if (!turned && state_.CellRow == 2) {
            finished = true;
            Draw(state_);
            // The frame handlers keep the mapping they took until this one is published.
            const StoreOutcome outcome = calibration_.Rebuild(true);
            if (outcome == StoreOutcome::WriteFailed)
                Log(logcat::Calibration, "the new calibration could not be stored; it is "
                                         "in use until the program ends");
            if (outcome == StoreOutcome::Stored)
                ReloadStoreOnUiThread();
            if (hooks_.RepaintDesktop)
                hooks_.RepaintDesktop();
            flags_.CalibrationDone.store(true, std::memory_order_relaxed);
            Armed.store(false, std::memory_order_relaxed);
            state_.SecondPhase = false;
            if (hooks_.Beep)
                hooks_.Beep();
            // The last point sounds twice: just before this pause and again after the lock is
            // released.
            Pause(kLastBeepPause);
            settings_.Threshold = settings_.CheckEnvThreshold.get();
        }
    }

    held.Release();
    if (hooks_.Beep)
        hooks_.Beep();
    if (turned) {
        Log(logcat::Calibration, "the first target shows the picture turned by 180 degrees");
        // Called without the step lock and with the frame given back, so the hook may use Reset()
        // or State(), which take that lock.
        if (hooks_.TurnedPicture)
            hooks_.TurnedPicture();
        return 1;
    }
    if (finished)
        Log(logcat::Calibration, "calibration complete: 13 points taken");
    return 1;
}

void CalibrationProcedure::ReloadStoreOnUiThread() {
    if (!hooks_.ReloadSettingsStore)
        return;
    // Posted work borrows this object, which must live until the work has run. With no posting
    // hook it runs at once, inside the step that holds stepLock_, so the reload hook must not call
    // Reset() or State().
    auto reload = [this] {
        hooks_.ReloadSettingsStore();
        // The reload brought back the file's "Threshold"; the run hands the check's one over.
        settings_.Threshold = settings_.CheckEnvThreshold.get();
    };
    if (hooks_.PostToUiThread)
        hooks_.PostToUiThread(std::move(reload));
    else
        reload();
}

// Switches the modes off, lets the display settle, then rebuilds the mapping for the new screen
// from the same camera points, without storing it.
std::int32_t CalibrationProcedure::HandleDisplayChange(FrameHandlerState& handlerState,
                                                       const DisplayChangeHooks& hooks) {
    flags_.MouseActive.store(false, std::memory_order_relaxed);
    flags_.PenActive.store(false, std::memory_order_relaxed);
    flags_.EraserActive.store(false, std::memory_order_relaxed);
    flags_.CalibrationActive.store(false, std::memory_order_relaxed);
    handlerState.StrokeActive.store(false, std::memory_order_relaxed);
    handlerState.OutsideSeen.store(false, std::memory_order_relaxed);
    Pause(kDisplaySettle);

    {
        // Only a calibration step at work on its frame is waited for (it holds the points);
        // a frame handler keeps the mapping it took and picks up the new one next frame.
        std::lock_guard step(stepLock_);
        if (hooks.ScreenSize) {
            const PixelPoint size = hooks.ScreenSize();
            table_.ScreenWidth = size.x;
            table_.ScreenHeight = size.y;
        }
        if (hooks.RelayoutToolbar)
            hooks.RelayoutToolbar();
        (void)calibration_.Rebuild(false);
    }
    // Comes after the rebuild, so a restarted mode finds the new mapping published.
    if (hooks.RestartSelectedMode)
        hooks.RestartSelectedMode();
    return 1;
}

} // namespace brivanta
