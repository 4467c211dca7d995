#include "capture/CameraWatchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace brivanta {
namespace {
using namespace std::chrono_literals;
using Timer = WatchdogPort::Timer;

// The program around the watchdog on a fake clock: timers repeat until stopped, as the
// toolbar's do, frames arrive at 30 per second while the camera delivers, and rebuilds
// succeed once the camera is back.
class FakeProgram : public WatchdogPort {
public:
    bool TakeFrameSeen() override {
        const bool seen = frameSeen;
        frameSeen = false;
        return seen;
    }
    bool RebuildCaptureGraph() override {
        rebuilds.push_back(now);
        if (!cameraBack)
            return false;
        delivering = true;
        return true;
    }
    void StartTimer(Timer t, std::chrono::milliseconds p) override { timers[t] = {now + p, p}; }
    void StopTimer(Timer t) override { timers.erase(t); }
    void ShowConnected(bool on) override { Note(on ? "Connect" : "Disconnect"); }
    void ShowToolbar(bool on) override { Note(on ? "toolbar shown" : "toolbar hidden"); }
    void Wait(std::chrono::milliseconds t) override { now += t; }
    void WriteCameraOrientation() override { Note("orientation"); }
    void SetCameraConnected(bool on) override { connected = on; }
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
                t == Timer::Watchdog ? dog.OnWatchdogTimer() : dog.OnReconnectTimer();
                break; // the handler may have changed the timers
            }
        }
    }

    void Note(const std::string& what) { events.push_back({now, what}); }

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
    std::vector<std::chrono::milliseconds> rebuilds;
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

} // namespace
} // namespace brivanta
