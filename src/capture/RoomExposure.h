// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace brivanta {

/// What the room exposure turns on the camera: exposure first, gain when exposure is at its
/// shortest.
enum class ExposureKnob { Exposure, Gain };

/// A knob's range and where it stands.
struct KnobRange {
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
    std::int32_t Step = 1;
    std::int32_t Value = 0;
};

/// The camera as the room exposure needs it. The implementation records what it changes, so
/// that GiveBack() can put the camera back as it was found.
class RoomExposureCamera {
public:
    virtual ~RoomExposureCamera() = default;
    /// Turns automatic exposure and automatic gain off, keeping the values they had reached.
    /// False when the camera has no exposure that can be set by hand.
    [[nodiscard]] virtual bool TakeOver() = 0;
    /// The knob's range and value; empty when the camera lacks it.
    [[nodiscard]] virtual std::optional<KnobRange> Range(ExposureKnob knob) = 0;
    /// Sets the knob and returns what the camera took (it may clamp or round); empty when it
    /// refused.
    [[nodiscard]] virtual std::optional<std::int32_t> Set(ExposureKnob knob,
                                                          std::int32_t value) = 0;
    /// Puts back everything TakeOver() and Set() changed.
    virtual void GiveBack() = 0;
};

/// "Adjust to the room": with the pen off, makes the camera's exposure (then its gain) short
/// enough that the brightest part of the projected picture stays a clear margin under the
/// threshold the tracking modes use, then asks for the pen's light on a target and checks
/// that its spot stands a clear margin above it.
///
/// Fed one frame's brightest green level at a time, it turns the camera between frames; it
/// waits a few frames after each change for the camera to apply it. Plain logic: the caller
/// brings the frames, the camera and the words for the user.
class RoomExposure {
public:
    enum class Phase {
        Room,    ///< measuring and darkening the room; the pen must be off
        Pen,     ///< waiting for the pen's light on the target
        Finished ///< Result() says how it ended
    };

    enum class Outcome {
        Done,          ///< the room stays under the threshold and the pen stands above it
        RoomTooBright, ///< brighter than the threshold even at the shortest exposure and least gain
        PenTooWeak,    ///< the pen's light does not reach the threshold at the room's exposure
        PenNotSeen,    ///< no pen light came while it was asked for
        NoControl,     ///< the camera's exposure cannot be set
        Cancelled,
    };

    struct Limits {
        /// Frames to wait after a change before measuring.
        int SettleFrames = 3;
        /// Frames measured per decision; their brightest level counts.
        int MeasureFrames = 3;
        /// Changes tried on the room before giving up (a camera that ignores them).
        int MaxChanges = 24;
        /// Frames the pen is waited for (15 s at 30 fps).
        int PenWaitFrames = 450;
        /// Frames of the pen's light that decide: strong enough, or too weak.
        int PenFrames = 15;
    };

    /// `threshold`: the green level at which the modes take a pixel for the pen.
    RoomExposure(RoomExposureCamera& camera, std::uint8_t threshold);
    RoomExposure(RoomExposureCamera& camera, std::uint8_t threshold, const Limits& limits);

    /// The clear margin on either side of the threshold, in levels.
    [[nodiscard]] int Margin() const noexcept { return margin_; }

    /// Takes the camera over; false (and Finished with NoControl) when it cannot be adjusted.
    bool Start();

    /// One frame's brightest green level (0..255). Returns the phase after it.
    Phase Feed(std::uint8_t brightestGreen);

    /// Ends it now: the camera is given back as it was found.
    void Cancel();

    [[nodiscard]] Phase CurrentPhase() const noexcept { return phase_; }
    /// How it ended; empty until Finished.
    [[nodiscard]] std::optional<Outcome> Result() const noexcept { return outcome_; }
    /// The brightest level of the room at the exposure chosen (or last tried).
    [[nodiscard]] int RoomLevel() const noexcept { return roomLevel_; }
    /// The brightest level of the pen's light seen (0 before the pen phase).
    [[nodiscard]] int PenLevel() const noexcept { return penLevel_; }
    /// The exposure and gain the camera holds now.
    [[nodiscard]] std::optional<std::int32_t> Exposure() const noexcept { return exposure_; }
    [[nodiscard]] std::optional<std::int32_t> Gain() const noexcept { return gain_; }

private:
    void DecideRoom(int brightest);
    bool Darken(ExposureKnob knob, std::optional<std::int32_t>& value, int brightest);
    void Finish(Outcome outcome);

    RoomExposureCamera& camera_;
    int threshold_;
    int margin_;
    Limits limits_;
    Phase phase_ = Phase::Room;
    std::optional<Outcome> outcome_;
    std::optional<std::int32_t> exposure_;
    std::optional<std::int32_t> gain_;
    int settle_ = 0;
    int measured_ = 0;
    int brightest_ = 0;
    int changes_ = 0;
    int roomLevel_ = 0;
    int penLevel_ = 0;
    int penWait_ = 0;
    int penStrong_ = 0;
    int penSeen_ = 0;
    bool started_ = false;
};

} // namespace brivanta
