// SPDX-License-Identifier: GPL-3.0-or-later
// Random mode switches while a camera thread feeds frames: every frame goes to one handler
// at most, in order, and the hand-over never loses a slot. CI runs this under the thread
// sanitizer (label "stress").
#include "tracking/ModeController.h"

#include "TrackingFixtures.h"
#include "annotation/ToolbarModel.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"
#include "tracking/MouseEmulator.h"
#include "platform/fake/RecordingInputInjector.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace brivanta {
namespace {

using testing::Eventually;
using testing::TestCamera;
using testing::TestFrame;

constexpr std::int32_t kSide = 4;

TEST(ModeSwitchStress, RandomSwitchesHandEachFrameOverOnceAndKeepTheRingFlowing) {
    TestCamera camera{kSide, kSide, /*enableRing=*/false};
    auto flags = std::make_shared<ModeFlags>();
    ToolbarModel toolbar;
    FrameHandlerState state;
    SettingsStore settings;
    ModeController controller(flags, toolbar, state, settings, camera.grabber, ModeHooks{});
    controller.SetPrioritySetter([](WorkerKind, WorkerPriority) {});

    std::mutex mutex;
    std::vector<std::uint32_t> seen; // frame numbers in the order the handlers took them
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    auto handler = [&]() -> std::int32_t {
        if (inside.fetch_add(1) != 0)
            overlap = true;
        std::int32_t found = 0;
        if (const auto frame = camera.grabber.AcquireFrame()) {
            std::uint32_t id = 0;
            std::memcpy(&id, frame->pixels, sizeof id);
            {
                std::lock_guard lock(mutex);
                seen.push_back(id);
            }
            camera.grabber.ReleaseFrame();
            found = 1;
        }
        inside.fetch_sub(1);
        return found;
    };
    auto handled = [&] {
        std::lock_guard lock(mutex);
        return seen.size();
    };
    controller.SetHandlers({handler, handler, handler, {}});
    controller.StartMouseMode();

    std::atomic<bool> stop{false};
    std::thread producer([&] {
        TestFrame frame(kSide, kSide);
        std::vector<std::uint8_t> bytes(frame.Data(), frame.Data() + frame.Length());
        for (std::uint32_t id = 1; !stop; ++id) {
            std::memcpy(bytes.data(), &id, sizeof id);
            camera.grabber.BufferCB(0.0, bytes.data(), frame.Length());
        }
    });

    std::mt19937 rng(99);
    std::uniform_int_distribution<int> pick(0, 2);
    std::uniform_int_distribution<int> pause(0, 300);
    constexpr TrackingMode kModes[] = {TrackingMode::Mouse, TrackingMode::Pen,
                                       TrackingMode::Eraser};
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(controller.SelectMode(static_cast<std::int32_t>(kModes[pick(rng)])));
        std::this_thread::sleep_for(std::chrono::microseconds(pause(rng)));
    }
    ASSERT_TRUE(controller.SelectMode(static_cast<std::int32_t>(TrackingMode::Pen)));
    // A slot lost in a hand-over would stall the ring: frames must keep coming.
    const std::size_t before = handled();
    EXPECT_TRUE(Eventually([&] { return handled() >= before + 200; }))
        << "the frames stopped after the switches";
    EXPECT_TRUE(Eventually([&] {
        return controller.WorkerRunning(WorkerKind::Pen) &&
               !controller.WorkerRunning(WorkerKind::Mouse) &&
               !controller.WorkerRunning(WorkerKind::Eraser);
    }));

    EXPECT_TRUE(controller.Shutdown()) << "every worker ends";
    stop = true;
    producer.join();

    EXPECT_FALSE(overlap) << "two handlers ran at once";
    std::lock_guard lock(mutex);
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i)
        ASSERT_LT(seen[i - 1], seen[i]) << "frame " << seen[i] << " handled twice or out of order";
}

// The user switches between pen and mouse while the mouse handler hands the light over: the
// hand-over goes to the mode it saw selected (or does not happen), never to the eraser that
// nobody selected.
TEST(MouseHandOverStress, ASwitchToMouseDuringAHandOverNeverStartsTheEraser) {
    TestCamera camera;
    ActiveCalibration calibration;
    testing::BuildAxisTable(calibration);
    SettingsStore settings;
    ToolbarModel toolbar;
    toolbar.SetVisible(false);
    ModeFlags flags;
    FrameHandlerState state;
    RecordingInputInjector injector(1024, 768);
    MouseEmulator mouse(camera.grabber, calibration, settings, toolbar, flags, state, injector,
                        {}, [](std::chrono::milliseconds) {});
    std::atomic<bool> stop{false};
    std::thread user([&] {
        while (!stop.load()) {
            toolbar.SetSelectedMode(TrackingMode::Pen);
            toolbar.SetSelectedMode(TrackingMode::Mouse);
        }
    });
    const TestFrame lit = TestFrame().Spot(270, 240);
    int handedOver = 0;
    for (int i = 0; i < 3000 && !flags.EraserActive.load(); ++i) {
        flags.MouseActive = true;
        flags.PenActive = false;
        state.StrokeActive = false;
        camera.Feed(lit);
        ASSERT_EQ(mouse.MouseFrame(), 1);
        handedOver += flags.PenActive.load() ? 1 : 0;
        injector.Clear();
    }
    stop = true;
    user.join();
    EXPECT_FALSE(flags.EraserActive.load());
    EXPECT_GT(handedOver, 0) << "some frames saw pen selected";
}

} // namespace
} // namespace brivanta
