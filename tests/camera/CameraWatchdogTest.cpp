// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CameraWatchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brivanta {
namespace {
using namespace std::chrono_literals;
using Timer = WatchdogPort::Timer;

// The program around the watchdog on a fake clock: timers repeat until stopped, as the
// toolbar's do, frames arrive at 30 per second while the camera delivers, and rebuilds
// succeed once the camera is back. A start takes startTakes (at once by default) and is
// pending until then; a new rebuild overtakes one still pending.
class FakeProgram : public WatchdogPort {
public:
    bool TakeFrameSeen() override {
        const bool seen = frameSeen;
        frameSeen = false;
        return seen;
    }
    Rebuild RebuildCaptureGraph() override {
        rebuilds.push_back(now);
        if (starting)
            ++overtaken;
        starting = true;
        startBegan = now;
        return StartOutcome();
    }
    Rebuild PollCaptureGraph() override {
        ++polls;
        return starting ? StartOutcome() : Rebuild::Failed;
    }
    void CancelCaptureGraph() override {
        ++cancelled;
        starting = false;
    }
    void StartTimer(Timer t, std::chrono::milliseconds p) override {
        timers[t] = {now + p, p};
        if (t == Timer::Watchdog)
            steps.push_back({now, "watching"});
    }
    void StopTimer(Timer t) override { timers.erase(t); }
    void ShowConnected(bool on) override { Note(on ? "Connect" : "Disconnect"); }
    void ShowToolbar(bool on) override { Note(on ? "toolbar shown" : "toolbar hidden"); }
    void WriteCameraOrientation() override { Note("orientation"); }
    void SetCameraConnected(bool on) override {
        connected = on;
        steps.push_back({now, on ? "connected" : "not connected"});
    }
    void ReleaseHeldButton() override { releases.push_back(now); }
    std::int32_t OperationMode() const override { return mode; }
    bool CanvasOpen() const override { return canvasOpen; }

    // Runs the clock to `end`, delivering frames and firing timers in time order.
    void RunUntil(std::chrono::milliseconds end, CameraWatchdog& dog) {
        while (now < end) {
            std::chrono::milliseconds next = end;
            for (const auto& [t, s] : timers)
                next = std::min(next, s.due);
            // Frames every 33 ms in between.
            for (auto f = nextFrame; delivering && f <= next; f += 33ms)
                frameSeen = true, nextFrame = f + 33ms;
            if (!delivering)
                nextFrame = next;
            now = std::max(now, next);
            for (auto it = timers.begin(); it != timers.end(); ++it) {
                if (it->second.due > now)
                    continue;
                const Timer t = it->first;
                it->second.due += it->second.period;
                switch (t) {
                case Timer::Watchdog:
                    dog.OnWatchdogTimer();
                    break;
                case Timer::Reconnect:
                    dog.OnReconnectTimer();
                    break;
                case Timer::StartPoll:
                    dog.OnStartPollTimer();
                    break;
                case Timer::Settle:
                    dog.OnSettleTimer();
                    break;
                }
                break; // the handler may have changed the timers
            }
        }
    }

    void Note(const std::string& what) {
        events.push_back({now, what});
        steps.push_back({now, what});
    }

    using Timeline = std::vector<std::pair<std::chrono::milliseconds, std::string>>;
    // The steps as (time, what).
    Timeline StepTimes() const {
        Timeline t;
        for (const auto& e : steps)
            t.emplace_back(e.at, e.what);
        return t;
    }

    Rebuild StartOutcome() {
        if (now - startBegan < startTakes)
            return Rebuild::Pending;
        starting = false;
        if (!cameraBack)
            return Rebuild::Failed;
        delivering = true;
        return Rebuild::Running;
    }

    struct Scheduled {
        std::chrono::milliseconds due, period;
    };
    struct Event {
        std::chrono::milliseconds at;
        std::string what;
    };
    std::chrono::milliseconds now{0}, nextFrame{0};
    std::map<Timer, Scheduled> timers;
    std::vector<Event> events;
    std::vector<Event> steps; // the events, the watchdog timer's starts and CameraConnected
    std::vector<std::chrono::milliseconds> rebuilds;
    std::vector<std::chrono::milliseconds> releases; // ReleaseHeldButton()
    std::chrono::milliseconds startTakes{0}, startBegan{0};
    bool starting = false;
    int polls = 0, overtaken = 0, cancelled = 0;
    bool frameSeen = false, delivering = true, cameraBack = false, connected = true, canvasOpen = false;
    std::int32_t mode = 0;
};

TEST(CameraWatchdog, AnUnpluggedCameraIsNoticedWithinTwoSecondsAndRetriedEveryThree) {
    FakeProgram program;
    CameraWatchdog dog(program);
    dog.Start();
    program.RunUntil(5000ms, dog);
    EXPECT_TRUE(program.events.empty()) << "frames keep it quiet";

    program.delivering = false; // unplugged at 5 s
    program.RunUntil(15000ms, dog);
    ASSERT_GE(program.events.size(), 2u);
    EXPECT_EQ(program.events[0].what, "Disconnect");
    EXPECT_GT(program.events[0].at, 5000ms);
    EXPECT_LE(program.events[0].at, 7000ms);
    EXPECT_EQ(program.events[1].what, "toolbar hidden");
    EXPECT_FALSE(program.connected);
    ASSERT_GE(program.rebuilds.size(), 2u);
    EXPECT_EQ(program.rebuilds[0], program.events[0].at + 3000ms);
    for (std::size_t i = 1; i < program.rebuilds.size(); ++i)
        EXPECT_EQ(program.rebuilds[i] - program.rebuilds[i - 1], 3000ms);
    EXPECT_FALSE(program.timers.count(Timer::Watchdog)) << "no watching while disconnected";
    // A drag in progress ends with the camera: once, when it is noticed.
    EXPECT_EQ(program.releases, std::vector<std::chrono::milliseconds>{program.events[0].at});
}

TEST(CameraWatchdog, AReturningCameraIsConnectedAgainAndWatched) {
    FakeProgram program;
    CameraWatchdog dog(program);
    dog.Start();
    program.delivering = false;
    program.RunUntil(8000ms, dog);
    program.cameraBack = true;
    program.events.clear();
    program.RunUntil(20000ms, dog);

    ASSERT_GE(program.events.size(), 3u);
    EXPECT_EQ(program.events[0].what, "Connect");
    EXPECT_EQ(program.events[1].what, "toolbar shown");
    EXPECT_EQ(program.events[2].what, "orientation");
    EXPECT_EQ(program.events[2].at - program.events[0].at, 1000ms) << "the camera settles first";
    EXPECT_TRUE(program.connected);
    EXPECT_EQ(program.events.size(), 3u) << "frames flow again: no new disconnect";
    EXPECT_TRUE(program.timers.count(Timer::Watchdog));
    EXPECT_FALSE(program.timers.count(Timer::Reconnect));
}

TEST(CameraWatchdog, MouseOnlyModeNeverShowsTheToolbar) {
    FakeProgram program;
    program.mode = 1;
    CameraWatchdog dog(program);
    dog.Start();
    program.delivering = false;
    program.RunUntil(6000ms, dog);
    program.cameraBack = true;
    program.RunUntil(12000ms, dog);
    for (const auto& e : program.events)
        EXPECT_EQ(e.what.find("toolbar"), std::string::npos) << e.what;
    EXPECT_TRUE(program.connected);
}

// Over the frozen screen the toolbar stays: the canvas swallows clicks and hides the panels, so
// without it nothing would lead back to the live desktop until the camera returned.
TEST(CameraWatchdog, OverTheFrozenScreenTheToolbarStaysWhileTheCameraIsGone) {
    FakeProgram program;
    program.canvasOpen = true;
    CameraWatchdog dog(program);
    dog.Start();
    program.delivering = false;
    program.RunUntil(6000ms, dog);
    ASSERT_FALSE(program.events.empty());
    EXPECT_EQ(program.events[0].what, "Disconnect");
    for (const auto& e : program.events)
        EXPECT_NE(e.what, "toolbar hidden");
    EXPECT_FALSE(program.connected);
}

TEST(CameraWatchdog, ASettingsChangeRebuildsOnceAfterTheDelay) {
    FakeProgram program;
    CameraWatchdog dog(program);
    dog.Start();
    program.cameraBack = true;
    dog.RequestRebuild(1000ms);
    program.RunUntil(5000ms, dog);
    ASSERT_EQ(program.rebuilds.size(), 1u);
    EXPECT_EQ(program.rebuilds[0], 1000ms);
}

// The camera is gone from the start: disconnected at 1 s, the first rebuild at 4 s.
struct GoneFromTheStart : ::testing::Test {
    GoneFromTheStart() {
        program.delivering = false;
        dog.Start();
    }
    FakeProgram program;
    CameraWatchdog dog{program};
};

// A start that takes time never holds the watchdog: it is followed on the start-poll timer,
// and every step comes as and when it came while the start blocked the thread.
struct PendingStart {
    const char* name;
    std::chrono::milliseconds takes; // until the start settles (the capture's limit is 5 s)
    bool runs;                       // it settles running; else it fails
    bool shutdownWhilePending;
};

class CameraWatchdogPending : public GoneFromTheStart,
                              public ::testing::WithParamInterface<PendingStart> {};

TEST_P(CameraWatchdogPending, KeepsEveryStepAndItsTimeWithoutWaiting) {
    const PendingStart& row = GetParam();
    program.RunUntil(2000ms, dog);
    ASSERT_FALSE(program.connected);
    program.steps.clear();
    program.startTakes = row.takes;
    program.cameraBack = row.runs;
    constexpr auto kBegin = 4000ms;

    program.RunUntil(kBegin + row.takes - 50ms, dog);
    ASSERT_EQ(program.rebuilds, std::vector<std::chrono::milliseconds>{kBegin});
    EXPECT_TRUE(dog.RebuildPending());
    EXPECT_TRUE(program.timers.count(Timer::StartPoll));
    EXPECT_FALSE(program.timers.count(Timer::Reconnect)) << "a second start while one is pending";
    EXPECT_TRUE(program.steps.empty()) << program.steps.front().what;

    if (row.shutdownWhilePending) {
        dog.Stop();
        EXPECT_EQ(program.cancelled, 1) << "the pending start is released";
        EXPECT_TRUE(program.timers.empty());
        const int polls = program.polls;
        program.RunUntil(30000ms, dog);
        EXPECT_EQ(program.polls, polls);
        EXPECT_EQ(program.rebuilds.size(), 1u);
        EXPECT_TRUE(program.steps.empty());
        return;
    }

    program.RunUntil(kBegin + row.takes + 9000ms, dog);
    const auto settled = kBegin + row.takes;
    if (row.runs) {
        const FakeProgram::Timeline want{{settled, "Connect"},
                                         {settled, "toolbar shown"},
                                         {settled, "watching"},
                                         {settled + 1000ms, "orientation"}, // the settle second
                                         {settled + 1000ms, "connected"}};
        EXPECT_EQ(program.StepTimes(), want);
        EXPECT_EQ(program.rebuilds.size(), 1u);
        EXPECT_TRUE(program.connected);
    } else {
        ASSERT_GE(program.rebuilds.size(), 2u);
        EXPECT_EQ(program.rebuilds[1], settled + CameraWatchdog::kRetryPeriod)
            << "the retry period counts from the failure";
        EXPECT_TRUE(program.steps.empty()) << program.steps.front().what;
        EXPECT_FALSE(program.connected);
    }
    EXPECT_EQ(program.overtaken, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, CameraWatchdogPending,
    ::testing::Values(PendingStart{"PendingThenRunning", 400ms, true, false},
                      PendingStart{"PendingThenFailure", 400ms, false, false},
                      PendingStart{"PendingPastTheLimit", 5000ms, false, false},
                      PendingStart{"PendingOvertakenByShutdown", 2000ms, false, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(GoneFromTheStart, ARebuildAskedForWhileAStartIsPendingOvertakesItAndRunsOnce) {
    program.startTakes = 2000ms;
    program.cameraBack = true;
    program.RunUntil(4500ms, dog); // the start begun at 4 s is pending
    ASSERT_TRUE(dog.RebuildPending());
    dog.RequestRebuild(1000ms); // a setup dialog's change
    program.RunUntil(12000ms, dog);

    EXPECT_EQ(program.rebuilds, (std::vector<std::chrono::milliseconds>{4000ms, 5500ms}));
    EXPECT_EQ(program.overtaken, 1);
    int connects = 0, orientations = 0;
    for (const auto& e : program.events) {
        connects += e.what == "Connect" ? 1 : 0;
        orientations += e.what == "orientation" ? 1 : 0;
    }
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(orientations, 1);
    ASSERT_FALSE(program.events.empty());
    EXPECT_EQ(program.events.back().at, 5500ms + 2000ms + 1000ms);
    EXPECT_TRUE(program.connected);
}

// A settings change rebuilds a camera that delivers: its old pipeline goes at once, and the
// second ticks while the new one starts are no reason to call the camera lost.
TEST(CameraWatchdog, ASlowStartAfterASettingsChangeIsNotTakenForALostCamera) {
    FakeProgram program;
    CameraWatchdog dog(program);
    dog.Start();
    program.RunUntil(3000ms, dog);
    program.cameraBack = true;
    program.startTakes = 2500ms;
    dog.RequestRebuild(1000ms);
    program.RunUntil(4000ms, dog);
    program.delivering = false; // released with the rebuild's begin
    program.RunUntil(12000ms, dog);

    ASSERT_FALSE(program.events.empty());
    for (const auto& e : program.events)
        EXPECT_NE(e.what, "Disconnect") << "at " << e.at.count() << " ms";
    EXPECT_EQ(program.events.front().what, "Connect");
    EXPECT_EQ(program.events.front().at, 6500ms);
    EXPECT_TRUE(program.connected);
}

// The settle second is a timer now; what may come as it ends or before it must find the steps
// in the order they had when the settle blocked the thread.
TEST_F(GoneFromTheStart, ACameraLostAgainInItsSettleSecondIsSettledFirstThenLost) {
    program.cameraBack = true;
    program.RunUntil(4001ms, dog); // connected again at 4 s
    program.delivering = false;    // and gone at once
    program.frameSeen = false;
    program.steps.clear();
    program.RunUntil(5500ms, dog); // the watchdog's tick and the settle both end at 5 s
    const FakeProgram::Timeline want{{5000ms, "orientation"},
                                     {5000ms, "connected"},
                                     {5000ms, "Disconnect"},
                                     {5000ms, "toolbar hidden"},
                                     {5000ms, "not connected"}};
    EXPECT_EQ(program.StepTimes(), want);
    EXPECT_FALSE(program.connected);
}

TEST_F(GoneFromTheStart, ARebuildDuringTheSettleSecondSettlesOnlyItsOwnGraph) {
    program.cameraBack = true;
    program.RunUntil(4200ms, dog); // connected again at 4 s, settling
    dog.RequestRebuild(500ms);     // a settings change
    program.steps.clear();
    program.RunUntil(8000ms, dog);
    const FakeProgram::Timeline want{{4700ms, "Connect"},     {4700ms, "toolbar shown"},
                                     {4700ms, "watching"},    {5700ms, "orientation"},
                                     {5700ms, "connected"}};
    EXPECT_EQ(program.StepTimes(), want);
}

TEST_F(GoneFromTheStart, AShutdownWhileTheCameraSettlesFinishesTheSettleAtOnce) {
    program.cameraBack = true;
    program.RunUntil(4500ms, dog); // connected again at 4 s, settling
    ASSERT_TRUE(dog.Settling());
    ASSERT_FALSE(program.connected);
    dog.Stop();
    ASSERT_FALSE(program.events.empty());
    EXPECT_EQ(program.events.back().what, "orientation");
    EXPECT_TRUE(program.connected) << "the exit saves the settings of a connected camera";
    EXPECT_TRUE(program.timers.empty());
    EXPECT_EQ(program.cancelled, 0);
}

} // namespace
} // namespace brivanta
