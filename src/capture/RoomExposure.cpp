// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/RoomExposure.h"

#include <algorithm>
#include <cmath>

namespace brivanta {

namespace {

// The margin on either side of the threshold: a fifth of it, at least 10 levels. At the
// default threshold of 150 the room must stay at 120 or below and the pen reach 180.
int MarginFor(int threshold) {
    return std::max(10, threshold / 5);
}

} // namespace

RoomExposure::RoomExposure(RoomExposureCamera& camera, std::uint8_t threshold)
    : RoomExposure(camera, threshold, Limits{}) {}

RoomExposure::RoomExposure(RoomExposureCamera& camera, std::uint8_t threshold, const Limits& limits)
    : camera_(camera), threshold_(threshold), margin_(MarginFor(threshold)), limits_(limits) {}

bool RoomExposure::Start() {
    started_ = true;
    if (!camera_.TakeOver()) {
        Finish(Outcome::NoControl);
        return false;
    }
    const auto exposure = camera_.Range(ExposureKnob::Exposure);
    const auto gain = camera_.Range(ExposureKnob::Gain);
    if (!exposure && !gain) {
        Finish(Outcome::NoControl);
        return false;
    }
    exposure_ = exposure ? std::optional(exposure->Value) : std::nullopt;
    gain_ = gain ? std::optional(gain->Value) : std::nullopt;
    settle_ = limits_.SettleFrames;
    return true;
}

RoomExposure::Phase RoomExposure::Feed(std::uint8_t brightestGreen) {
    if (!started_ || phase_ == Phase::Finished) {
        return phase_;
    }
    const int b = brightestGreen;
    if (phase_ == Phase::Room) {
        if (settle_ > 0) {
            --settle_;
            return phase_;
        }
        brightest_ = std::max(brightest_, b);
        if (++measured_ >= limits_.MeasureFrames) {
            const int measuredLevel = brightest_;
            measured_ = 0;
            brightest_ = 0;
            DecideRoom(measuredLevel);
        }
        return phase_;
    }

    // The pen's light: anything clearly brighter than the room is taken for it.
    ++penWait_;
    if (b > roomLevel_ + margin_ / 2) {
        penLevel_ = std::max(penLevel_, b);
        ++penSeen_;
        if (b >= threshold_ + margin_ && ++penStrong_ >= limits_.PenFrames) {
            Finish(Outcome::Done);
            return phase_;
        }
        if (penSeen_ >= 2 * limits_.PenFrames && penStrong_ < limits_.PenFrames) {
            Finish(Outcome::PenTooWeak);
            return phase_;
        }
    }
    if (penWait_ >= limits_.PenWaitFrames) {
        Finish(penSeen_ > limits_.PenFrames / 2 ? Outcome::PenTooWeak : Outcome::PenNotSeen);
    }
    return phase_;
}

void RoomExposure::DecideRoom(int brightest) {
    roomLevel_ = brightest;
    if (brightest <= threshold_ - margin_) {
        phase_ = Phase::Pen;
        return;
    }
    if (changes_ >= limits_.MaxChanges) {
        Finish(Outcome::RoomTooBright);
        return;
    }
    // The exposure first: gain adds noise as well as light.
    if (Darken(ExposureKnob::Exposure, exposure_, brightest) ||
        Darken(ExposureKnob::Gain, gain_, brightest)) {
        ++changes_;
        settle_ = limits_.SettleFrames;
        return;
    }
    Finish(Outcome::RoomTooBright);
}

bool RoomExposure::Darken(ExposureKnob knob, std::optional<std::int32_t>& value, int brightest) {
    if (!value) {
        return false;
    }
    const auto range = camera_.Range(knob);
    if (!range || *value <= range->Minimum) {
        return false;
    }
    // Below saturation the level grows with the exposure: aim a little under the limit. A
    // saturated picture tells nothing of how far over it is, so take a big step.
    const double target = threshold_ - margin_ - margin_ / 4.0;
    const double factor = brightest >= 255 ? 0.4 : std::clamp(target / brightest, 0.05, 0.95);
    const std::int32_t step = std::max(1, range->Step);
    const double wanted = static_cast<double>(*value) * factor - range->Minimum;
    std::int32_t next =
        range->Minimum + static_cast<std::int32_t>(std::floor(std::max(0.0, wanted) / step)) * step;
    next = std::max(range->Minimum, std::min(next, *value - step));
    const auto taken = camera_.Set(knob, next);
    if (!taken || *taken >= *value) {
        return false; // refused, or ignored: this knob goes no lower
    }
    value = *taken;
    return true;
}

void RoomExposure::Cancel() {
    if (phase_ != Phase::Finished) {
        Finish(Outcome::Cancelled);
    }
}

void RoomExposure::Finish(Outcome outcome) {
    outcome_ = outcome;
    phase_ = Phase::Finished;
    // Only a finished adjustment is kept; whatever else happened, the camera goes back to
    // what it was, which is never worse than a half-done search.
    if (outcome != Outcome::Done) {
        camera_.GiveBack();
    }
}

} // namespace brivanta
