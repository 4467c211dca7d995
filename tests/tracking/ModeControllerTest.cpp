// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/ModeController.h"

#include "TrackingFixtures.h"
#include "annotation/ToolbarModel.h"
#include "platform/fake/RecordingInputInjector.h"
#include "settings/SettingsStore.h"
#include "tracking/FrameHandlerState.h"
#include "tracking/ModeFlags.h"
#include "tracking/MouseEmulator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <sched.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brivanta {
namespace {

using testing::Eventually;
using testing::TestCamera;
using testing::TestFrame;

using PriorityCall = std::pair<WorkerKind, WorkerPriority>;

// Records which handler saw which frame, and whether two handlers ever ran at once.
class HandlerLog {
public:
    explicit HandlerLog(CGrabberCallback& grabber) : grabber_(grabber) {}

    // The returned function holds a pointer to this log, so the log has to outlive any worker that
    // may still call it. It does what a real handler must, acquiring and releasing one frame, and
    // returns 1 for a frame and 0 for none.
    std::function<std::int32_t()> Handler(WorkerKind kind) {
        return [this, kind] {
            // fetch_add returns the count from before the call: 0 when no other handler is inside.
            // A second one entering before the first reaches fetch_sub gets 1 and sets overlap_,
            // which is not reset afterwards.
            if (inside_.fetch_add(1) != 0)
                overlap_ = true;
            std::int32_t found = 0;
            // An empty result, such as when the ring is shut down during the wait, is not logged,
            // so seen_ holds real frames only.
            if (const auto frame = grabber_.AcquireFrame()) {
                std::uint32_t id = 0;
                // The first four bytes carry the number that FrameFeeder stamped there. It has to
                // be copied out before ReleaseFrame, after which the slot may be filled again.
                std::memcpy(&id, frame->pixels, sizeof id);
                {
                    std::lock_guard lock(mutex_);
                    seen_.emplace_back(kind, id);
                }
                grabber_.ReleaseFrame();
                found = 1;
            }
            inside_.fetch_sub(1);
            return found;
        };
    }

    std::size_t Count(WorkerKind kind) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& s : seen_)
            n += s.first == kind ? 1 : 0;
        return n;
    }
    // Returns a copy made under the lock, so a test can walk it without holding up the workers.
    std::vector<std::pair<WorkerKind, std::uint32_t>> Seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    bool Overlapped() const { return overlap_; }

private:
    CGrabberCallback& grabber_;
    mutable std::mutex mutex_;
    std::vector<std::pair<WorkerKind, std::uint32_t>> seen_;
    std::atomic<int> inside_{0};
    std::atomic<bool> overlap_{false};
};

// Feeds numbered frames into the ring as fast as the workers take them.
class FrameFeeder {
public:
    // The thread starts inside the initializer list and keeps a reference to the camera, which
    // must therefore outlive the feeder. Numbers start at 1 and go up by one per frame, so a
    // number logged twice means one frame was handled twice.
    explicit FrameFeeder(TestCamera& camera, std::int32_t w, std::int32_t h, bool lit = false)
        : thread_([this, &camera, w, h, lit] {
              for (std::uint32_t id = 1; !stop_; ++id) {
                  TestFrame frame(w, h);
                  if (lit)
                      frame.Spot(w / 2, h / 2);
                  // The number goes into a copy of the image, over its first four bytes: with
                  // three bytes a pixel, that is the first pixel and one byte of the second. The
                  // smallest frame here, 4 x 4, has 48 bytes, so it fits.
                  std::vector<std::uint8_t> bytes(frame.Data(), frame.Data() + frame.Length());
                  std::memcpy(bytes.data(), &id, sizeof id);
                  camera.grabber.BufferCB(0.0, bytes.data(), frame.Length());
                  // As long as the ring has no free-slot object, this sleep paces the loop, which
                  // would otherwise spin and build frames without pause.
                  if (!camera.ring.FreeSlots().Exists())
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    // Call after the ring is shut down, which wakes a blocked BufferCB.
    void Stop() {
        // The loop looks at the flag only between frames, so join waits until the current BufferCB
        // returns. Calling Stop twice is fine: after the first join the thread is no longer
        // joinable, and the destructor's call does nothing more.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    ~FrameFeeder() { Stop(); }

private:
    // Must stay declared before thread_: members are initialized in declaration order, and the new
    // thread reads this flag at once.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Builds a controller whose hooks and priority requests are recorded instead of carried out. The
// records are written from the test's thread and from workers, so `mutex` guards calls, clears and
// priorities.
class ModeFixture : public ::testing::Test {
protected:
    static constexpr std::int32_t kSide = 4; // tiny frames: the handlers here only count

    ModeFixture() {
        controller = std::make_unique<ModeController>(flags, toolbar, state, settings,
                                                      camera.grabber, Hooks());
        // Takes the place of a real scheduling change: these tests check which priority is asked
        // for, while the WorkerPriorityTest cases check what the request does to a thread.
        controller->SetPrioritySetter([this](WorkerKind k, WorkerPriority p) {
            std::lock_guard lock(mutex);
            priorities.emplace_back(k, p);
        });
    }
    // The body runs before the members are destroyed, so workers end while the mutex and the
    // vectors they write to still exist. Tests that have already shut down come through here
    // again, so a repeated Shutdown has to return true as well.
    ~ModeFixture() override { EXPECT_TRUE(controller->Shutdown()); }

    // Each hook takes its own copy of `note`, which holds only the fixture pointer, so the hooks
    // stay valid after this function returns. A hook with a bool is logged under two names, and
    // the radio hook adds its id, as in "Radio 1086".
    ModeHooks Hooks() {
        auto note = [this](std::string what) {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(what));
        };
        ModeHooks h;
        h.StartCanvas = [note] { note("StartCanvas"); };
        h.EndCanvas = [note] { note("EndCanvas"); };
        h.ShowTaskbar = [note] { note("ShowTaskbar"); };
        h.EnableDrawingButtons = [note](bool on) { note(on ? "EnableButtons" : "DisableButtons"); };
        h.ShowToolbar = [note](bool on) { note(on ? "ShowToolbar" : "HideToolbar"); };
        h.RadioChecked = [note](std::int32_t id) { note("Radio " + std::to_string(id)); };
        h.ReloadDrawSensitivity = [note] { note("ReloadDrawSensitivity"); };
        h.ClearStrokeState = [note] { note("ClearStrokeState"); };
        h.RepaintDesktop = [note] { note("RepaintDesktop"); };
        return h;
    }

    // The calls of the user-interface thread's side, in order; the per-stroke clear, which a
    // worker makes, is counted apart.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        // std::exchange takes the list and leaves an empty one, so each call reports what came in
        // since the call before. That lets a test compare one step's hooks exactly, or drop the
        // setup's hooks by ignoring the result.
        for (std::string& c : std::exchange(calls, {})) {
            if (c == "ClearStrokeState")
                ++clears;
            else
                out.push_back(std::move(c));
        }
        return out;
    }
    int Clears() {
        (void)Calls();
        std::lock_guard lock(mutex);
        return std::exchange(clears, 0);
    }
    std::vector<PriorityCall> Priorities() {
        std::lock_guard lock(mutex);
        return priorities;
    }
    // Polls, because the request can come from the worker's thread after the start call has
    // returned. Priorities() is not emptied by reading, so a match means the request was made at
    // some time, not that the worker still runs.
    bool Started(WorkerKind kind, WorkerPriority prio) {
        return Eventually([&] {
            const auto p = Priorities();
            return std::find(p.begin(), p.end(), PriorityCall{kind, prio}) != p.end();
        });
    }

    // The ring starts disabled so that the tests can tell whether a mode start enabled it.
    TestCamera camera{kSide, kSide, /*enableRing=*/false};
    std::shared_ptr<ModeFlags> flags = std::make_shared<ModeFlags>();
    ToolbarModel toolbar;
    FrameHandlerState state;
    SettingsStore settings;
    std::mutex mutex;
    std::vector<std::string> calls;
    int clears = 0;
    std::vector<PriorityCall> priorities;
    // Declared last and so destroyed first: the controller refers to the toolbar, state, settings
    // and camera above it.
    std::unique_ptr<ModeController> controller;
};

// --- the start operations ----------------------------------------------------------------

struct UncheckedCase {
    std::string name;
    std::int32_t checkedRadio;
    void (ModeController::*start)();
};

// A start operation acts only if its own radio is the checked one. Each row checks one radio and
// calls the start of another mode, which must leave hooks, flags, stroke state, ring and workers
// as they were.
class UncheckedStart : public ModeFixture, public ::testing::WithParamInterface<UncheckedCase> {};

TEST_P(UncheckedStart, ChangesNothing) {
    const UncheckedCase& c = GetParam();
    toolbar.CheckRadio(c.checkedRadio);
    const TrackingMode before = toolbar.SelectedMode();
    // A start that goes ahead clears this flag, as the pen start test below shows, so finding it
    // still true proves that the stroke state was not touched.
    state.StrokeActive = true;
    (controller.get()->*c.start)();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(toolbar.SelectedMode(), before);
    EXPECT_FALSE(flags->MouseActive || flags->PenActive || flags->EraserActive);
    EXPECT_TRUE(state.StrokeActive.load());
    EXPECT_FALSE(camera.ring.RingEnabled());
    for (WorkerKind k : {WorkerKind::Mouse, WorkerKind::Pen, WorkerKind::Eraser})
        EXPECT_FALSE(controller->WorkerRunning(k));
}

INSTANTIATE_TEST_SUITE_P(Radios, UncheckedStart,
                         ::testing::Values(UncheckedCase{"PenWhileMouseChecked", mode_radio::Mouse,
                                                         &ModeController::StartPenMode},
                                           UncheckedCase{"EraserWhileMouseChecked",
                                                         mode_radio::Mouse,
                                                         &ModeController::StartEraserMode},
                                           UncheckedCase{"MouseWhilePenChecked", mode_radio::Pen,
                                                         &ModeController::StartMouseMode}),
                         [](const auto& row) { return row.param.name; });

TEST_F(ModeFixture, PenStartThenMouseStartRunEveryStepInOrder) {
    // Makes the pen start open the canvas by itself, which is where StartCanvas in the expected
    // list comes from.
    settings.PenCanvasAuto = true;
    // Left over on purpose, as if from an earlier stroke, so that the check further down can see
    // the start clear it.
    state.StrokeActive = true;
    toolbar.CheckRadio(mode_radio::Pen);
    controller->StartPenMode();
    // The whole list is compared, so order counts: the toolbar is hidden before the canvas opens
    // and shown again once the drawing buttons are enabled.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"ReloadDrawSensitivity", "HideToolbar", "StartCanvas",
                                        "EnableButtons", "ShowToolbar"}));
    EXPECT_EQ(toolbar.SelectedMode(), TrackingMode::Pen);
    EXPECT_TRUE(toolbar.CanvasOpen());
    EXPECT_TRUE(toolbar.Visible());
    EXPECT_TRUE(flags->PenActive && !flags->MouseActive && !flags->EraserActive);
    EXPECT_FALSE(state.StrokeActive.load());
    EXPECT_TRUE(camera.ring.RingEnabled());
    EXPECT_TRUE(controller->WorkerRunning(WorkerKind::Pen));
    EXPECT_TRUE(Started(WorkerKind::Pen, WorkerPriority::Highest));

    state.OutsideSeen = true;
    // SelectMode checks the radio itself before it starts the mode, so "Radio 1086", the mouse
    // radio, comes first. The pen start's calls were taken out by the earlier Calls(), so the list
    // holds this switch alone.
    EXPECT_TRUE(controller->SelectMode(static_cast<std::int32_t>(TrackingMode::Mouse)));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Radio 1086", "EndCanvas", "ShowTaskbar",
                                                 "DisableButtons"}));
    EXPECT_FALSE(toolbar.CanvasOpen());
    EXPECT_FALSE(state.OutsideSeen.load());
    EXPECT_TRUE(flags->MouseActive && !flags->PenActive);
    EXPECT_TRUE(Started(WorkerKind::Mouse, WorkerPriority::Normal));
}

// A board stays while the pen works as a mouse (on the toolbar, in a dialog): only closing
// the board ends it.
TEST_F(ModeFixture, MouseModeLeavesABoardShown) {
    settings.PenCanvasAuto = true;
    toolbar.CheckRadio(mode_radio::Pen);
    controller->StartPenMode();
    ASSERT_TRUE(toolbar.CanvasOpen());
    toolbar.SetBoardShown(true);
    (void)Calls();
    EXPECT_TRUE(controller->SelectMode(static_cast<std::int32_t>(TrackingMode::Mouse)));
    // The setup's calls have just been discarded, so an EndCanvas found here could come only from
    // the switch to the mouse.
    const std::vector<std::string> made = Calls();
    EXPECT_EQ(std::count(made.begin(), made.end(), "EndCanvas"), 0);
    EXPECT_TRUE(toolbar.CanvasOpen());
    EXPECT_TRUE(flags->MouseActive && !flags->PenActive);
}

// The per-stroke state is cleared before the new worker runs its first frame, under
// FrameDispatchMutex, even when the clear takes its time.
TEST_F(ModeFixture, AModeStartClearsTheStrokeStateBeforeTheNewWorkersFirstFrame) {
    std::mutex orderLock;
    std::vector<std::string> order;
    auto note = [&](const char* what) {
        std::lock_guard lock(orderLock);
        order.emplace_back(what);
    };
    // Only the clear is hooked, since its place relative to the pen frames is all this test
    // records.
    ModeHooks hooks;
    hooks.ClearStrokeState = [&] {
        // Widens the gap: a worker that did not wait for the clear would get its "pen frame" into
        // the list during these 50 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        note("clear");
    };
    // A second controller on the fixture's camera and flags, with its own hooks. The fixture's
    // controller is not started in this test, so it adds no workers.
    ModeController modes(flags, toolbar, state, settings, camera.grabber, std::move(hooks));
    modes.SetPrioritySetter([](WorkerKind, WorkerPriority) {});
    FrameHandlers handlers;
    handlers.Pen = [&] {
        // Noted on entry, before waiting for a frame, so the earliest moment the worker gets into
        // the handler is what is compared with the clear.
        note("pen frame");
        if (camera.grabber.AcquireFrame())
            camera.grabber.ReleaseFrame();
        return 0;
    };
    modes.SetHandlers(std::move(handlers));
    toolbar.CheckRadio(mode_radio::Pen);
    modes.StartPenMode();
    FrameFeeder feeder(camera, kSide, kSide);
    // Three entries are enough to tell one clear per start from one per frame: the right order is
    // clear, pen frame, pen frame, while a clear repeated for each frame would appear a second
    // time and fail the count.
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(orderLock);
        return order.size() >= 3;
    }));
    // The shutdown goes first because it wakes a BufferCB blocked on a full ring; Stop would
    // otherwise wait on it. It also ends the workers that use the local lock and list.
    EXPECT_TRUE(modes.Shutdown());
    feeder.Stop();
    std::lock_guard lock(orderLock);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "clear");
    EXPECT_EQ(std::count(order.begin(), order.end(), "clear"), 1) << "once per start";
}

// What a thread's scheduling came to: the class, its real-time priority, its nice value.
struct Scheduling {
    // -1 is neither a scheduling class nor a priority Linux reports, so a value that could not be
    // read does not pass for SCHED_OTHER, whose priority reads as 0.
    int policy = -1;
    int priority = -1;
    int nice = 0;
};

Scheduling ThisThreadScheduling() {
    Scheduling s;
    // Linux reports the reset-on-fork flag in the same number as the class. It is masked out so
    // that the result compares equal to plain SCHED_RR or SCHED_OTHER.
    s.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    sched_param param{};
    if (sched_getparam(0, &param) == 0)
        s.priority = param.sched_priority;
    // On Linux the nice value belongs to a thread, so the thread's own id is passed; the process
    // id would give the main thread's value.
    s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    return s;
}

// A pen worker raised to Highest, a thread it starts, and the worker back at Normal.
struct RaisedWorker {
    // Holds nothing but ints, which is what allows the child process to send it through a pipe as
    // raw bytes.
    Scheduling raised, started, back;
};

// The work is done on a thread of its own so that the caller's scheduling is left alone. Both
// joins come before the result is used, so the threads can write to `w` without a lock.
RaisedWorker RaiseAWorker() {
    RaisedWorker w;
    std::thread([&] {
        ApplyWorkerPriority(WorkerKind::Pen, WorkerPriority::Highest);
        w.raised = ThisThreadScheduling();
        // Started while its parent is raised: a new thread normally inherits its creator's class
        // and priority, and this records whether it did.
        std::thread([&] { w.started = ThisThreadScheduling(); }).join();
        ApplyWorkerPriority(WorkerKind::Pen, WorkerPriority::Normal);
        w.back = ThisThreadScheduling();
    }).join();
    return w;
}

// What the process may have decides what Highest is. Each row runs in a child process that
// sets RLIMIT_RTPRIO and, unless privileged, gives up CAP_SYS_NICE first.
struct RaiseCase {
    const char* name;
    bool privileged; // keeps CAP_SYS_NICE (root)
    rlim_t rtLimit;  // RLIMIT_RTPRIO
    bool realtime;   // Highest is SCHED_RR ...
    int priority;    // ... at this priority
};

void PrintTo(const RaiseCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkerPriorityTest : public ::testing::TestWithParam<RaiseCase> {};

// Reads the current capability sets and writes them back with one bit cleared, so the others are
// kept. Pid 0 means the calling thread, and threads it starts later inherit the reduced sets.
bool DropSysNice() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Version 3 spreads each set over two 32-bit words. CAP_SYS_NICE is 23, so 23 / 32 picks word
    // 0 and 23 % 32 picks bit 23.
    const unsigned bit = 1u << (CAP_SYS_NICE % 32);
    data[CAP_SYS_NICE / 32].effective &= ~bit;
    // The permitted set has to lose the bit too, or the thread could put it back into its
    // effective set.
    data[CAP_SYS_NICE / 32].permitted &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The limit and the capability are changed in a forked child, so they end with it and do not reach
// later tests. The child sends its measurements through a pipe, and the assertions run in the
// parent, where googletest can record them.
TEST_P(WorkerPriorityTest, HighestIsRealTimeWhenAllowedAndEveryOtherThreadIsNormal) {
    const RaiseCase& c = GetParam();
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::close(channel[0]);
        const rlimit limit{c.rtLimit, c.rtLimit};
        // An int rather than a bool because it is also the first message on the pipe. It becomes 0
        // when the limit cannot be set or the capability cannot be dropped, and the parent then
        // skips the row.
        int ready = setrlimit(RLIMIT_RTPRIO, &limit) == 0 && (c.privileged || DropSysNice());
        if (ready && c.privileged) {
            // The privileged row has a limit of 0, so only CAP_SYS_NICE can let this attempt
            // succeed. Afterwards the child returns to SCHED_OTHER, which accepts no priority but
            // 0, so the measurement starts from a normal thread.
            sched_param probe{1};
            ready = sched_setscheduler(0, SCHED_RR, &probe) == 0;
            probe.sched_priority = 0;
            (void)sched_setscheduler(0, SCHED_OTHER, &probe);
        }
        RaisedWorker w;
        if (ready)
            w = RaiseAWorker();
        // The parent reads in this same order: `ready` first, then the measurements only if it is
        // nonzero. Both messages are far below PIPE_BUF, so each is written in one piece. _exit
        // then leaves without running the exit handlers copied from the test process.
        const bool sent = ::write(channel[1], &ready, sizeof ready) == sizeof ready &&
                          (!ready || ::write(channel[1], &w, sizeof w) == sizeof w);
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    int ready = 0;
    RaisedWorker w;
    // The parent has closed its own write end, so if the child dies early the read meets end of
    // file and returns short instead of blocking for good.
    const bool read = ::read(channel[0], &ready, sizeof ready) == sizeof ready &&
                      (!ready || ::read(channel[0], &w, sizeof w) == sizeof w);
    ::close(channel[0]);
    int status = 0;
    // Reaps the child before any check on its result can leave the test, so that no zombie process
    // remains.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(read && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    if (!ready)
        GTEST_SKIP() << "this process may not set up the case (raising RLIMIT_RTPRIO needs "
                        "CAP_SYS_RESOURCE, the privileged case CAP_SYS_NICE)";

    // The child was forked from this process and inherited its nice value, so the value read here
    // is what the worker should return to.
    const int process = getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (c.realtime) {
        EXPECT_EQ(w.raised.policy, SCHED_RR);
        EXPECT_EQ(w.raised.priority, c.priority);
    } else {
        EXPECT_EQ(w.raised.policy, SCHED_OTHER) << "no real-time class without the right to it";
        // A lower nice value is a higher priority. Equal is accepted as well, because a process
        // without the right to it cannot lower its nice value.
        EXPECT_LE(w.raised.nice, process);
    }
    EXPECT_EQ(w.started.policy, SCHED_OTHER) << "a thread the raised worker starts is normal";
    EXPECT_EQ(w.back.policy, SCHED_OTHER);
    EXPECT_EQ(w.back.nice, process);
}

// Without CAP_SYS_NICE a thread may go as high as RLIMIT_RTPRIO. A limit of 50 leaves the wanted 5
// as it is, a limit of 3 brings it down to 3, and 0 rules the real-time class out. With the
// capability the limit does not apply, so the first row gets 5 despite its 0.
INSTANTIATE_TEST_SUITE_P(Rights, WorkerPriorityTest,
                         ::testing::Values(RaiseCase{"Privileged", true, 0, true, 5},
                                           RaiseCase{"LimitAboveThePriority", false, 50, true, 5},
                                           RaiseCase{"LimitBelowThePriority", false, 3, true, 3},
                                           RaiseCase{"NoLimitNoPrivilege", false, 0, false, 0}),
                         [](const ::testing::TestParamInfo<RaiseCase>& row) {
                             return row.param.name;
                         });

// In this process as it runs: whatever Highest came to, Normal goes all the way back.
TEST(WorkerPriorityHere, NormalGoesBackToTheProcessPriority) {
    const RaisedWorker w = RaiseAWorker();
    const int process = getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    // Which of the two holds depends on the rights the test run has, so either is accepted; the
    // checks on `back` hold in both cases.
    EXPECT_TRUE(w.raised.policy == SCHED_RR || w.raised.nice <= process);
    EXPECT_EQ(w.back.policy, SCHED_OTHER);
    EXPECT_EQ(w.back.nice, process);
}

TEST_F(ModeFixture, SwitchToMouseWhileEraserSelectedReallyStartsMouse) {
    toolbar.CheckRadio(mode_radio::Eraser);
    controller->StartEraserMode();
    ASSERT_TRUE(flags->EraserActive);
    // StartMouseMode alone would do nothing here, since the eraser radio is checked. SwitchToMouse
    // has to check the mouse radio first and then start.
    controller->SwitchToMouse();
    EXPECT_TRUE(toolbar.RadioChecked(mode_radio::Mouse));
    EXPECT_EQ(toolbar.SelectedMode(), TrackingMode::Mouse);
    EXPECT_TRUE(flags->MouseActive && !flags->EraserActive);
    EXPECT_TRUE(controller->WorkerRunning(WorkerKind::Mouse));
}

TEST_F(ModeFixture, SelectModeRefusesUnknownIds) {
    EXPECT_FALSE(controller->SelectMode(1087)); // a radio id, not a mode
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(flags->MouseActive);
}

// --- workers and hand-over ---------------------------------------------------------------

TEST_F(ModeFixture, SelectingPenWhileMouseRunsHandsEveryFrameToOneHandler) {
    HandlerLog log(camera.grabber);
    // The handlers are given by position: mouse, pen, eraser, calibration. Empty braces leave that
    // handler unset.
    controller->SetHandlers({log.Handler(WorkerKind::Mouse),
                             log.Handler(WorkerKind::Pen),
                             log.Handler(WorkerKind::Eraser),
                             {}});
    // No radio is checked beforehand, so this relies on a new ToolbarModel having the mouse
    // selected.
    controller->StartMouseMode();
    FrameFeeder feeder(camera, kSide, kSide);
    ASSERT_TRUE(Eventually([&] { return log.Count(WorkerKind::Mouse) >= 3; }));

    ASSERT_TRUE(controller->SelectMode(static_cast<std::int32_t>(TrackingMode::Pen)));
    // Waits for the old worker's end as well as for pen frames, since the two workers may exist
    // side by side for a moment during the hand-over.
    ASSERT_TRUE(Eventually([&] {
        return log.Count(WorkerKind::Pen) >= 3 && !controller->WorkerRunning(WorkerKind::Mouse);
    }));
    EXPECT_TRUE(Started(WorkerKind::Pen, WorkerPriority::Highest));
    // Taken once the mouse worker has ended, so the count must stay the same while the pen goes on
    // to ten frames.
    const std::size_t mouseFrames = log.Count(WorkerKind::Mouse);
    ASSERT_TRUE(Eventually([&] { return log.Count(WorkerKind::Pen) >= 10; }));
    EXPECT_EQ(log.Count(WorkerKind::Mouse), mouseFrames) << "the mouse worker has ended";

    ASSERT_TRUE(controller->Shutdown());
    feeder.Stop();
    std::set<std::uint32_t> ids;
    // insert reports false for a number already in the set, which is how a frame handled by both
    // workers, or twice by one, shows up. Gaps in the numbers are not checked.
    for (const auto& s : log.Seen())
        EXPECT_TRUE(ids.insert(s.second).second) << "frame " << s.second << " handled twice";
    EXPECT_FALSE(log.Overlapped());
}

TEST_F(ModeFixture, RapidModeChangesLeaveTheSelectedWorkerRunning) {
    FrameFeeder feeder(camera, kSide, kSide);
    // There is no wait between changes, so a start often meets workers that are still ending. The
    // last round is i = 299, and 299 % 3 is 2, which selects the mouse.
    for (int i = 0; i < 300; ++i) {
        const TrackingMode mode = i % 3 == 0   ? TrackingMode::Pen
                                  : i % 3 == 1 ? TrackingMode::Eraser
                                               : TrackingMode::Mouse;
        ASSERT_TRUE(controller->SelectMode(static_cast<std::int32_t>(mode)));
    }
    // The last one selected the mouse: it runs, the drawing workers end.
    EXPECT_TRUE(Eventually([&] {
        // All three conditions are tested in the same poll, so a passing moment in which just one
        // of them holds does not count.
        return controller->WorkerRunning(WorkerKind::Mouse) &&
               !controller->WorkerRunning(WorkerKind::Pen) &&
               !controller->WorkerRunning(WorkerKind::Eraser);
    }));
    ASSERT_TRUE(controller->Shutdown());
}

TEST_F(ModeFixture, DrawingHandlerHandOverStartsTheMouseWorker) {
    std::atomic<int> penFrames{0};
    controller->SetHandlers({{},
                             [&] {
                                 if (const auto f = camera.grabber.AcquireFrame())
                                     camera.grabber.ReleaseFrame();
                                 ++penFrames;
                                 flags->MouseActive = true; // the light reached the toolbar
                                 return 1;
                             },
                             {},
                             {}});
    toolbar.CheckRadio(mode_radio::Pen);
    controller->StartPenMode();
    FrameFeeder feeder(camera, kSide, kSide);
    // Nothing in this test asks for the mouse worker, so a recorded request for it can come only
    // from the flag the pen handler set.
    EXPECT_TRUE(Started(WorkerKind::Mouse, WorkerPriority::Normal));
    EXPECT_TRUE(Eventually([&] { return controller->WorkerRunning(WorkerKind::Mouse); }));
    ASSERT_TRUE(controller->Shutdown());
}

TEST_F(ModeFixture, EnvironmentCheckCountsFramesInsteadOfRunningTheMouseHandler) {
    std::atomic<int> mouseCalls{0};
    controller->SetHandlers({[&] {
                                 ++mouseCalls;
                                 if (camera.grabber.AcquireFrame())
                                     camera.grabber.ReleaseFrame();
                                 return 0;
                             },
                             {},
                             {},
                             {}});
    // Set before the start, so that the worker's first frame already belongs to the check and the
    // mouse handler is not called for it.
    flags->EnvironmentCheckActive = true;
    camera.grabber.ResetEnvCheckCounters();
    controller->StartMouseMode();
    TestFrame lit(kSide, kSide);
    lit.Spot(1, 1);
    // Every frame is lit, so the two counters differ only by the frames left out at the start: 7
    // examined, the first 5 not judged for light, 2 counted.
    for (int i = 0; i < 7; ++i)
        camera.Feed(lit);
    ASSERT_TRUE(Eventually([&] { return camera.grabber.FramesExamined() == 7; }));
    EXPECT_EQ(camera.grabber.FramesWithLight(), 2) << "frames 6 and 7 count";
    EXPECT_EQ(mouseCalls, 0);

    flags->EnvironmentCheckActive = false;
    // Two frames, because the worker may already be waiting for one on behalf of the check when
    // the flag is cleared. The first may then still go to the check, and the second reaches the
    // handler.
    camera.Feed(lit);
    camera.Feed(lit);
    EXPECT_TRUE(Eventually([&] { return mouseCalls >= 1; }));
}

TEST_F(ModeFixture, CalibrationEndStartsTheSelectedModeAgain) {
    std::atomic<int> steps{0};
    controller->SetHandlers({{}, {}, {}, [&] {
                                 if (camera.grabber.AcquireFrame())
                                     camera.grabber.ReleaseFrame();
                                 ++steps;
                             }});
    toolbar.CheckRadio(mode_radio::Eraser);
    controller->StartEraserMode();
    (void)Calls();
    controller->StartCalibration();
    EXPECT_TRUE(flags->CalibrationActive && !flags->EraserActive && !flags->CalibrationDone);
    FrameFeeder feeder(camera, kSide, kSide);
    ASSERT_TRUE(Eventually([&] { return steps >= 3; }));

    // Stands in for the calibration handler reporting its end. The worker sees the flag, finishes,
    // and starts whichever mode the toolbar has selected, here the eraser.
    flags->CalibrationDone = true;
    ASSERT_TRUE(Eventually([&] {
        return !controller->WorkerRunning(WorkerKind::Calibration) && flags->EraserActive &&
               controller->WorkerRunning(WorkerKind::Eraser);
    }));
    EXPECT_EQ(toolbar.SelectedMode(), TrackingMode::Eraser);
    const auto c = Calls();
    // Calls() was emptied just before StartCalibration, so the two repaints cover the calibration
    // from start to end. Radio 1088 is the eraser's and must be reported once, by the restart.
    EXPECT_EQ(std::count(c.begin(), c.end(), "RepaintDesktop"), 2);
    EXPECT_EQ(std::count(c.begin(), c.end(), "Radio 1088"), 1);
    ASSERT_TRUE(controller->Shutdown());
}

// The mouse worker lets go of a held button as it ends, whatever ends it, and only then: a
// pen pressed on the toolbar's pen button must not leave the desktop dragging.
enum class MouseTakeOver { Pen, Calibration, Shutdown };
// Runs the same check for each way a mouse worker can end: another mode, calibration, or shutdown.
// MouseEnded must be called once in each.
class MouseWorkerEnd : public ModeFixture, public ::testing::WithParamInterface<MouseTakeOver> {};

TEST_P(MouseWorkerEnd, EndsWhatTheMouseHandlerHeld) {
    std::atomic<int> frames{0}, ended{0};
    FrameHandlers handlers;
    handlers.Mouse = [&] {
        if (camera.grabber.AcquireFrame())
            camera.grabber.ReleaseFrame();
        ++frames;
        return 0;
    };
    handlers.MouseEnded = [&] { ++ended; };
    controller->SetHandlers(std::move(handlers));
    toolbar.CheckRadio(mode_radio::Mouse);
    controller->StartMouseMode();
    FrameFeeder feeder(camera, kSide, kSide);
    ASSERT_TRUE(Eventually([&] { return frames >= 3; }));
    EXPECT_EQ(ended, 0) << "not while it runs";
    switch (GetParam()) {
    case MouseTakeOver::Pen:
        // The pen radio has to be checked first, or StartPenMode would return without taking over
        // and the mouse worker would go on.
        toolbar.CheckRadio(mode_radio::Pen);
        controller->StartPenMode();
        break;
    case MouseTakeOver::Calibration:
        controller->StartCalibration();
        break;
    case MouseTakeOver::Shutdown:
        ASSERT_TRUE(controller->Shutdown());
        break;
    }
    // The next check reads `ended` without waiting, so the controller has to call MouseEnded
    // before it reports the worker as no longer running.
    ASSERT_TRUE(Eventually([&] { return !controller->WorkerRunning(WorkerKind::Mouse); }));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(controller->Shutdown());
    feeder.Stop();
}

INSTANTIATE_TEST_SUITE_P(TakeOvers, MouseWorkerEnd,
                         ::testing::Values(MouseTakeOver::Pen, MouseTakeOver::Calibration,
                                           MouseTakeOver::Shutdown));

TEST_F(ModeFixture, ShutdownWakesAWorkerWaitingForAFrameAndRefusesNewStarts) {
    std::atomic<bool> waiting{false};
    // No frames are fed in this test, so AcquireFrame blocks until the shutdown wakes it and then
    // yields nothing to release.
    controller->SetHandlers({[&] {
                                 waiting = true;
                                 if (camera.grabber.AcquireFrame())
                                     camera.grabber.ReleaseFrame();
                                 return 0;
                             },
                             {},
                             {},
                             {}});
    controller->StartMouseMode();
    ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
    EXPECT_TRUE(controller->Shutdown(std::chrono::seconds(5)));
    EXPECT_FALSE(controller->WorkerRunning(WorkerKind::Mouse));
    // With the pen radio checked, StartPenMode would normally go ahead, so a pen worker that does
    // not run is due to the shutdown alone.
    toolbar.CheckRadio(mode_radio::Pen);
    controller->StartPenMode();
    EXPECT_FALSE(controller->WorkerRunning(WorkerKind::Pen));
}

// The whole road: the real mouse handler sees the light away from the hidden toolbar with pen
// selected and hands over; its worker starts the pen worker at normal priority.
TEST(ModeHandOver, MouseHandlerHandOverStartsThePenWorker) {
    TestCamera camera;
    ActiveCalibration calibration;
    testing::BuildAxisTable(calibration);
    SettingsStore settings;
    ToolbarModel toolbar;
    FrameHandlerState state;
    RecordingInputInjector injector(1024, 768);
    auto flags = std::make_shared<ModeFlags>();
    // The last argument takes a duration and returns at once, so the emulator's pauses cost the
    // test no time.
    MouseEmulator mouse(camera.grabber, calibration, settings, toolbar, *flags, state, injector,
                        {}, [](std::chrono::milliseconds) {});
    std::mutex mutex;
    std::vector<PriorityCall> priorities;
    std::atomic<int> penFrames{0};
    {
        // The inner scope ends the controller and the feeder before the priorities are read, while
        // the emulator, flags and counters they use live on outside it.
        ModeController controller(flags, toolbar, state, settings, camera.grabber);
        controller.SetPrioritySetter([&](WorkerKind k, WorkerPriority p) {
            std::lock_guard lock(mutex);
            priorities.emplace_back(k, p);
        });
        controller.SetHandlers({[&] { return mouse.MouseFrame(); },
                                [&] {
                                    if (camera.grabber.AcquireFrame())
                                        camera.grabber.ReleaseFrame();
                                    return ++penFrames;
                                },
                                {},
                                {}});
        controller.StartMouseMode();
        // Has to come after StartMouseMode, which starts nothing unless the mouse is selected. The
        // feeder is created last, so the first light arrives with the pen selected and the toolbar
        // hidden.
        toolbar.SetSelectedMode(TrackingMode::Pen); // as a drawing hand-over leaves it
        toolbar.SetVisible(false);
        FrameFeeder feeder(camera, kCameraWidth, kCameraHeight, /*lit=*/true);
        EXPECT_TRUE(Eventually(
            [&] { return penFrames >= 1 && !controller.WorkerRunning(WorkerKind::Mouse); }));
        EXPECT_TRUE(flags->PenActive && !flags->MouseActive);
        EXPECT_TRUE(state.StrokeActive.load()) << "the pen takes the light as its stroke";
        EXPECT_TRUE(injector.Events().empty()) << "no button was pressed";
        EXPECT_TRUE(controller.Shutdown());
        feeder.Stop();
    }
    std::lock_guard lock(mutex);
    // Comparing the whole list also shows that neither worker was started twice. The pen gets
    // Normal here, whereas StartPenMode asks for Highest.
    EXPECT_EQ(priorities, (std::vector<PriorityCall>{{WorkerKind::Mouse, WorkerPriority::Normal},
                                                     {WorkerKind::Pen, WorkerPriority::Normal}}));
}

} // namespace
} // namespace brivanta
