// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/ActiveCalibration.h"

#include <utility>

namespace brivanta {

// Builds the calibration on points_ and gives readers an immutable copy, swapped in under a brief
// lock. The first copy needs points_ constructed before current_, as the members are declared.
ActiveCalibration::ActiveCalibration()
    : current_(std::make_shared<const CalibrationTable>(points_)) {}

std::shared_ptr<const CalibrationTable> ActiveCalibration::Current() const {
    std::lock_guard lock(currentLock_);
    return current_;
}

StoreOutcome ActiveCalibration::Rebuild(bool store) {
    const StoreOutcome outcome = points_.BuildCalibration(store);
    // Published whatever the outcome, so a failed store still puts the new mapping in use.
    Publish(std::make_shared<const CalibrationTable>(points_));
    return outcome;
}

void ActiveCalibration::Publish(std::shared_ptr<const CalibrationTable> table) {
    if (!table)
        return;
    std::shared_ptr<const CalibrationTable> previous;
    {
        std::lock_guard lock(currentLock_);
        previous = std::exchange(current_, std::move(table));
    }
    // `previous` goes here, outside the lock, unless a reader still holds it.
}

} // namespace brivanta
