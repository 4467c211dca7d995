// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Log.h"
#include "tracking/ModeController.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brivanta {

namespace {

// A modest real-time priority (1 to 99): above every thread under normal scheduling, so that
// a frame wakes the pen worker at once and no busy thread delays its drawing, and far below
// the kernel's own real-time threads and a sound server's (which take 50 and more).
constexpr int kPenRealtimePriority = 5;

// Linux keeps the nice value per thread; PRIO_PROCESS with a thread id addresses that thread.
id_t ThisThreadId() {
    return static_cast<id_t>(::syscall(SYS_gettid));
}

std::atomic<bool> outcomeLogged{false};

void LogOutcomeOnce(const std::string& what) {
    if (!outcomeLogged.exchange(true, std::memory_order_relaxed))
        Log(logcat::Tracking, what);
}

// Round-robin real time at kPenRealtimePriority, or at the most RLIMIT_RTPRIO allows an
// unprivileged process when that is less. A thread that this one starts begins under normal
// scheduling again (reset on fork). The pen worker sleeps on the frame ring between frames
// and in the X server's reply while it draws, so it takes the processor only for its scan
// and mapping; the kernel's real-time throttling still keeps a share for everybody else
// should it ever run away.
bool EnterRealtime(int& priority) {
    sched_param param{};
    param.sched_priority = kPenRealtimePriority;
    if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) {
        priority = param.sched_priority;
        return true;
    }
    rlimit limit{};
    if (errno != EPERM || getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0 ||
        limit.rlim_cur >= static_cast<rlim_t>(kPenRealtimePriority))
        return false;
    param.sched_priority = static_cast<int>(limit.rlim_cur);
    if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) != 0)
        return false;
    priority = param.sched_priority;
    return true;
}

// The lowest nice value the limits allow; false when none is below the current one.
bool LowerNice(int& nice) {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, ThisThreadId());
    if (current == -1 && errno != 0)
        return false;
    for (nice = -20; nice < current; ++nice) {
        if (setpriority(PRIO_PROCESS, ThisThreadId(), nice) == 0)
            return true;
    }
    return false;
}

// A new thread inherits its creator's nice value (and, but for the reset on fork, its
// scheduling class), so a worker that the raised pen worker starts by a hand-over would run
// raised too. Going back down is always permitted.
void BackToProcessPriority() {
    const int policy = sched_getscheduler(0);
    if (policy != -1 && (policy & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) {
        sched_param param{};
        (void)sched_setscheduler(0, SCHED_OTHER, &param);
    }
    errno = 0;
    // The thread whose id is the process id is the main thread, which is never raised.
    const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (processNice == -1 && errno != 0)
        return;
    errno = 0;
    const int threadNice = getpriority(PRIO_PROCESS, ThisThreadId());
    if ((threadNice != -1 || errno == 0) && threadNice < processNice)
        (void)setpriority(PRIO_PROCESS, ThisThreadId(), processNice);
}

} // namespace

void ApplyWorkerPriority(WorkerKind /*kind*/, WorkerPriority priority) {
    if (priority == WorkerPriority::Normal) {
        BackToProcessPriority();
        return;
    }
    int level = 0;
    if (EnterRealtime(level)) {
        LogOutcomeOnce("the pen worker runs at the real-time priority " + std::to_string(level));
        return;
    }
    if (LowerNice(level)) {
        LogOutcomeOnce("the pen worker runs at the nice value " + std::to_string(level) +
                       " (a real-time priority was refused)");
        return;
    }
    LogOutcomeOnce("the pen worker keeps the normal priority (raising it was refused: " +
                   std::string(std::strerror(EPERM)) + ")");
}

} // namespace brivanta
