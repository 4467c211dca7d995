// SPDX-License-Identifier: GPL-3.0-or-later
// "Adjust to the room" against a simulated camera whose picture brightens with its exposure
// and gain and takes a change two frames late, as a webcam does.

#include "capture/RoomExposure.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <gtest/gtest.h>

namespace brivanta {
namespace {

// Light and controls of one simulated camera, from which each test case is built. Adjust feeds the
// brightest green level of one frame after another to a RoomExposure with threshold 150, until its
// phase is Finished, and gathers the results in an AdjustRun for the tests to compare. In between,
// the RoomExposure turns the knobs through the RoomExposureCamera interface. Light and knobs meet
// in SimulatedCamera::Frame, so a changed knob is noticed only through later frames.
struct Room {
    /// Brightest level of the projected picture at exposure 100 and gain 0.
    double picture = 60.0;
    /// The pen's light at exposure 100 and gain 0.
    double pen = 400.0;
    bool hasExposure = true;
    bool hasGain = true;
    bool ignoresChanges = false;
    // The default room starts overexposed: exposure 333 and gain 40 give a factor of 3.33 * 1.625
    // = 5.41, which takes the picture from 60 to about 325, clipped to 255.
    KnobRange exposure{3, 2047, 1, 333};
    KnobRange gain{0, 255, 1, 40};
};

// Works on its own copies of the knobs, while room_ keeps the starting values for GiveBack.
class SimulatedCamera final : public RoomExposureCamera {
public:
    explicit SimulatedCamera(const Room& room)
        : room_(room), exposure_(room.exposure), gain_(room.gain) {}

    bool TakeOver() override {
        // One knob is enough; with neither, the takeover is refused.
        takenOver_ = room_.hasExposure || room_.hasGain;
        return takenOver_;
    }
    std::optional<KnobRange> Range(ExposureKnob knob) override {
        if (knob == ExposureKnob::Exposure) {
            return room_.hasExposure ? std::optional(exposure_) : std::nullopt;
        }
        return room_.hasGain ? std::optional(gain_) : std::nullopt;
    }
    std::optional<std::int32_t> Set(ExposureKnob knob, std::int32_t value) override {
        KnobRange& r = knob == ExposureKnob::Exposure ? exposure_ : gain_;
        // A camera that ignores changes still answers, but with its old value, so the caller can't
        // take the requested value as set.
        if (!room_.ignoresChanges) {
            r.Value = std::clamp(value, r.Minimum, r.Maximum);
        }
        return r.Value;
    }
    void GiveBack() override {
        exposure_ = room_.exposure;
        gain_ = room_.gain;
        givenBack_ = true;
    }

    /// The brightest green level of the next frame; a change shows two frames late.
    std::uint8_t Frame(bool penOn) {
        // Exposure scales the light linearly, and each 64 steps of gain add the unamplified level
        // once more: gain 64 doubles it. A missing knob still counts here with its fixed value.
        const double factor = exposure_.Value / 100.0 * (1.0 + gain_.Value / 64.0);
        const double level = (penOn ? std::max(room_.picture, room_.pen) : room_.picture) * factor;
        pipeline_.push_back(static_cast<std::uint8_t>(std::min(255.0, std::round(level))));
        // Read before the pop, so the queue holds three levels from the third call on and the
        // front is two frames old. The first three calls all return the first frame's level.
        const std::uint8_t out = pipeline_.front();
        if (pipeline_.size() > 2) {
            pipeline_.pop_front();
        }
        return out;
    }

    bool givenBack_ = false;
    bool takenOver_ = false;

private:
    Room room_;
    KnobRange exposure_;
    KnobRange gain_;
    std::deque<std::uint8_t> pipeline_;
};

struct AdjustRun {
    std::optional<RoomExposure::Outcome> outcome;
    int frames = 0;
    int roomLevel = 0;
    int penLevel = 0;
    bool givenBack = false;
};

/// Runs the adjustment to its end; the pen comes on as soon as it is asked for (if at all).
AdjustRun Adjust(const Room& room, bool penComes = true) {
    SimulatedCamera camera(room);
    RoomExposure adjust(camera, 150);
    AdjustRun run;
    if (adjust.Start()) {
        // The frame limit ends a run that would never finish, so that it fails in the checks
        // instead of hanging.
        while (adjust.CurrentPhase() != RoomExposure::Phase::Finished && run.frames < 10000) {
            const bool penOn = penComes && adjust.CurrentPhase() == RoomExposure::Phase::Pen;
            adjust.Feed(camera.Frame(penOn));
            ++run.frames;
        }
    }
    run.outcome = adjust.Result();
    run.roomLevel = adjust.RoomLevel();
    run.penLevel = adjust.PenLevel();
    run.givenBack = camera.givenBack_;
    return run;
}

TEST(RoomExposure, DarkensABrightRoomUnderTheThresholdAndFindsThePenAboveIt) {
    const AdjustRun run = Adjust(Room{});
    EXPECT_EQ(run.outcome, RoomExposure::Outcome::Done);
    // The margin of 30 on both sides leaves a wide target: the room at 60 needs a factor of at
    // most 2, the pen at 400 one of at least 0.45. With gain left at 40, exposure 123 just fits,
    // giving 120.
    EXPECT_LE(run.roomLevel, 150 - 30);
    EXPECT_GE(run.penLevel, 150 + 30);
    EXPECT_LT(run.frames, 300) << "within 10 s at 30 fps";
    EXPECT_FALSE(run.givenBack) << "what was found is kept";
}

struct OutcomeCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Room room;
    bool penComes;
    RoomExposure::Outcome outcome;
};

class RoomExposureOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RoomExposureOutcomes, EndAndGiveTheCameraBackUnlessDone) {
    const OutcomeCase& c = GetParam();
    const AdjustRun run = Adjust(c.room, c.penComes);
    EXPECT_EQ(run.outcome, c.outcome);
    // Covers NoControl too: GiveBack is expected even after TakeOver has refused.
    EXPECT_EQ(run.givenBack, c.outcome != RoomExposure::Outcome::Done);
    // PenNotSeen is exempt because that run has to wait for a pen that stays away.
    if (c.outcome != RoomExposure::Outcome::PenNotSeen) {
        EXPECT_LT(run.frames, 300) << "within 10 s at 30 fps";
    }
}

Room With(void (*change)(Room&)) {
    Room r;
    change(r);
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoomExposureOutcomes,
    ::testing::Values(
        OutcomeCase{"DarkRoomNeedsNoChange", With([](Room& r) {
                        r.picture = 20;
                        r.exposure.Value = 100;
                        r.gain.Value = 0;
                    }),
                    true, RoomExposure::Outcome::Done},
        OutcomeCase{"GainLoweredWhenExposureIsAtItsShortest", With([](Room& r) {
                        // Exposure can't go below 3, where gain 200 still gives 3000 * 0.03 *
                        // 4.125 = 371. Gain 0 brings it down to 90, with the pen still clipped at
                        // 255.
                        r.picture = 3000;
                        r.pen = 30000;
                        r.exposure = {3, 2047, 1, 3};
                        r.gain = {0, 255, 1, 200};
                    }),
                    true, RoomExposure::Outcome::Done},
        OutcomeCase{"TooBrightEvenAtTheShortestExposure", With([](Room& r) { r.picture = 5000; }),
                    true, RoomExposure::Outcome::RoomTooBright},
        OutcomeCase{"CameraIgnoresTheChanges", With([](Room& r) { r.ignoresChanges = true; }), true,
                    RoomExposure::Outcome::RoomTooBright},
        OutcomeCase{"PenTooWeakAtTheRoomsExposure", With([](Room& r) { r.pen = 70; }), true,
                    RoomExposure::Outcome::PenTooWeak},
        OutcomeCase{"PenNeverComes", Room{}, false, RoomExposure::Outcome::PenNotSeen},
        OutcomeCase{"OnlyGainToTurn", With([](Room& r) {
                        r.hasExposure = false;
                        // At the fixed exposure of 100, gain 40 shows 163 and gain 0 shows 100, so
                        // gain alone can reach 120.
                        r.picture = 100;
                        r.exposure.Value = 100;
                    }),
                    true, RoomExposure::Outcome::Done},
        OutcomeCase{"NothingToTurn", With([](Room& r) {
                        r.hasExposure = false;
                        r.hasGain = false;
                    }),
                    true, RoomExposure::Outcome::NoControl}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RoomExposure, CancelGivesTheCameraBack) {
    SimulatedCamera camera{Room{}};
    RoomExposure adjust(camera, 150);
    ASSERT_TRUE(adjust.Start());
    for (int i = 0; i < 5; ++i) {
        adjust.Feed(camera.Frame(false));
    }
    adjust.Cancel();
    EXPECT_EQ(adjust.Result(), RoomExposure::Outcome::Cancelled);
    EXPECT_TRUE(camera.givenBack_);
    EXPECT_EQ(adjust.Feed(255), RoomExposure::Phase::Finished)
        << "frames after the end change nothing";
}

} // namespace
} // namespace brivanta
