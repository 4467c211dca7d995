// SPDX-License-Identifier: GPL-3.0-or-later
// X error traps of several threads at once, each on its own connection, as the user-interface
// thread, the pen worker and the eraser worker use them: every trap reports the errors of its
// own requests, no more and no fewer. On an X server of the test's own.
#include "AppHarness.h"

#include "platform/x11/X11Display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <thread>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

namespace brivanta {
namespace {

using x11::DisplayPtr;
using x11::ErrorTrap;

// A window id that names nothing on the server: created and destroyed again.
Window GoneWindow(Display* d) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(d, w);
    XSync(d, False);
    return w;
}

// A request that fails (BadWindow), or one that succeeds, without a round trip.
void Request(Display* d, Window gone, bool fail) {
    if (fail)
        XMapWindow(d, gone);
    else
        XNoOp(d);
}

std::atomic<int> g_untrapped{0};
int CountUntrapped(Display*, XErrorEvent*) {
    g_untrapped.fetch_add(1);
    return 0;
}

class ErrorTraps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Up()) << "Xvfb did not start";
        a_.reset(XOpenDisplay(nullptr));
        b_.reset(XOpenDisplay(nullptr));
        ASSERT_TRUE(a_ && b_);
        goneA_ = GoneWindow(a_.get());
        goneB_ = GoneWindow(b_.get());
        g_untrapped = 0;
        previous_ = XSetErrorHandler(CountUntrapped);
    }
    void TearDown() override { XSetErrorHandler(previous_); }

    testing::PrivateDisplay server_;
    DisplayPtr a_, b_;
    Window goneA_ = 0, goneB_ = 0;
    XErrorHandler previous_ = nullptr;
};

// The two orders in which one process-wide count went wrong, made to happen: thread A's error
// has arrived when thread B opens its trap (the count was reset: A's error lost), and A's
// error arrives while B's trap is open too (B took it).
TEST_F(ErrorTraps, AnErrorStaysWithTheTrapOfItsConnectionWhateverTheOtherThreadDoes) {
    for (const bool arrivesBeforeTheOtherOpens : {true, false}) {
        SCOPED_TRACE(arrivesBeforeTheOtherOpens ? "error in before B opens" : "error while both are open");
        std::barrier step(2);
        bool okA = true;
        bool okB = false;
        std::thread a([&] {
            ErrorTrap trap(a_.get());
            if (arrivesBeforeTheOtherOpens) {
                Request(a_.get(), goneA_, true);
                XSync(a_.get(), False); // the error has reached the handler
            }
            step.arrive_and_wait(); // B opens its trap
            step.arrive_and_wait();
            if (!arrivesBeforeTheOtherOpens) {
                Request(a_.get(), goneA_, true);
                XSync(a_.get(), False);
            }
            step.arrive_and_wait(); // B syncs
            step.arrive_and_wait();
            okA = trap.Sync();
        });
        std::thread b([&] {
            step.arrive_and_wait();
            ErrorTrap trap(b_.get());
            Request(b_.get(), goneB_, false);
            step.arrive_and_wait();
            step.arrive_and_wait(); // A's error is in
            okB = trap.Sync();
            step.arrive_and_wait();
        });
        a.join();
        b.join();
        EXPECT_FALSE(okA) << "thread A's failed request went unreported";
        EXPECT_TRUE(okB) << "thread B's trap reported thread A's error";
    }
    EXPECT_EQ(g_untrapped.load(), 0);
}

// Free-running: two threads open, fail or not, sync and close traps as fast as they can, each
// with its own pattern of failures. Every Sync says exactly whether its own round failed.
TEST_F(ErrorTraps, ManyRoundsOnTwoThreadsEachSeeOnlyTheirOwnErrors) {
    constexpr int kRounds = 400;
    std::atomic<int> wrongA{0}, wrongB{0};
    auto run = [](Display* d, Window gone, int every, std::atomic<int>& wrong) {
        for (int i = 0; i < kRounds; ++i) {
            const bool fail = i % every == 0;
            ErrorTrap trap(d);
            Request(d, gone, fail);
            if (trap.Sync() == fail)
                ++wrong;
        }
    };
    std::thread a(run, a_.get(), goneA_, 2, std::ref(wrongA));
    std::thread b(run, b_.get(), goneB_, 3, std::ref(wrongB));
    a.join();
    b.join();
    EXPECT_EQ(wrongA.load(), 0);
    EXPECT_EQ(wrongB.load(), 0);
    EXPECT_EQ(g_untrapped.load(), 0);
}

// Traps on one connection nest (the inner one takes its errors), and an error on a connection
// without a trap is not taken by another connection's trap: it reaches the handler installed
// before.
TEST_F(ErrorTraps, NestedTrapsAndConnectionsWithoutATrap) {
    {
        ErrorTrap outer(a_.get());
        {
            ErrorTrap inner(a_.get());
            Request(a_.get(), goneA_, true);
            EXPECT_FALSE(inner.Sync());
            EXPECT_TRUE(inner.Sync()) << "an error is reported once";
        }
        EXPECT_TRUE(outer.Sync());
        Request(a_.get(), goneA_, true);
        EXPECT_FALSE(outer.Sync());

        Request(b_.get(), goneB_, true);
        XSync(b_.get(), False);
        EXPECT_TRUE(outer.Sync()) << "connection A's trap took connection B's error";
        EXPECT_EQ(g_untrapped.load(), 1);
    }
    // With every trap closed, the handler from before is back.
    Request(a_.get(), goneA_, true);
    XSync(a_.get(), False);
    EXPECT_EQ(g_untrapped.load(), 2);
}

} // namespace
} // namespace brivanta
