// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/CalibrationTable.h"

#include <memory>
#include <mutex>

namespace brivanta {

/// The calibration as the program holds it: the points that calibrations and builds work on,
/// and the built mapping that the frame handlers read.
///
/// Why two: a build takes the better part of a frame and, at a display change or at the end
/// of a calibration, runs while a frame handler may still be on its frame (a hand-over, a
/// worker that waits for a camera that sends nothing). Readers therefore never see the
/// table that is being built. A build works on Points() and then publishes an immutable copy
/// in one step; a reader takes Current() once per frame and keeps that mapping, whole, until
/// it drops it, even when a newer one is published meanwhile. Nobody waits for a reader.
///
/// The screen size of the published mapping (ScreenWidth, ScreenHeight) is the screen size
/// that the handlers normalise with, so that a mapping and its screen always go together.
class ActiveCalibration {
public:
    /// Publishes the points' (empty, all zero) table, so Current() is never null.
    ActiveCalibration();
    ActiveCalibration(const ActiveCalibration&) = delete;
    ActiveCalibration& operator=(const ActiveCalibration&) = delete;

    /// The points, the projector position, the screen size and the target geometry that the
    /// next build takes, and the calibration procedure writes. Owned by whoever builds: the
    /// user-interface thread, and the calibration worker inside its step (the procedure's
    /// step lock keeps the two apart). Frame handlers never touch it.
    [[nodiscard]] CalibrationTable& Points() noexcept { return points_; }
    [[nodiscard]] const CalibrationTable& Points() const noexcept { return points_; }

    /// The mapping in use now. Any thread; never waits for a build.
    [[nodiscard]] std::shared_ptr<const CalibrationTable> Current() const;

    /// `BuildCalibration(store)` on Points(), then publishes a copy of the result. With store
    /// the settings are reloaded (CalibrationStorage), so that runs on the user-interface
    /// thread. The caller keeps other builders away from Points().
    StoreOutcome Rebuild(bool store);

    /// Makes `table` the mapping in use (a table built elsewhere: tools, tests).
    void Publish(std::shared_ptr<const CalibrationTable> table);

private:
    CalibrationTable points_;
    // Guards only the pointer: held for a copy of it, never during a build.
    mutable std::mutex currentLock_;
    std::shared_ptr<const CalibrationTable> current_;
};

} // namespace brivanta
