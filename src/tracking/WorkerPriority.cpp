#include "platform/Log.h"
#include "tracking/ModeController.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brivanta {

namespace {

// Linux keeps the nice value per thread; PRIO_PROCESS with a thread id addresses that thread.
id_t ThisThreadId() {
    return static_cast<id_t>(::syscall(SYS_gettid));
}

std::atomic<bool> refusalLogged{false};

void LogRefusalOnce(const std::string& why) {
    if (!refusalLogged.exchange(true, std::memory_order_relaxed)) {
        Log(logcat::Tracking,
            "the pen worker keeps the normal priority (raising it was refused: " + why + ")");
    }
}

bool LowerNice() {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, ThisThreadId());
    if (current == -1 && errno != 0)
        return false;
    // The lowest value the limits allow wins; without a privilege none is below the current.
    for (int nice = -20; nice < current; ++nice) {
        if (setpriority(PRIO_PROCESS, ThisThreadId(), nice) == 0)
            return true;
    }
    return false;
}

// A new thread inherits its creator's nice value, so a worker that the raised pen worker
// starts by a hand-over would run raised too. Going back down is always permitted.
void BackToProcessPriority() {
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
    if (LowerNice())
        return;
    LogRefusalOnce(std::strerror(EPERM));
}

} // namespace brivanta
