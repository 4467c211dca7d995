// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UsableCpus.h"

#include <cstddef>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brivanta {

int UsableCpuCount() noexcept {
    // A fixed set holds 1024 CPUs; a larger machine takes a set sized to fit.
    cpu_set_t fixed;
    CPU_ZERO(&fixed);
    if (sched_getaffinity(0, sizeof fixed, &fixed) == 0)
        return CPU_COUNT(&fixed) > 0 ? CPU_COUNT(&fixed) : 1;
    for (int cpus = 2048; cpus <= 65536; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr)
            return 1;
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const bool got = sched_getaffinity(0, bytes, set) == 0;
        const int count = got ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got)
            return count > 0 ? count : 1;
    }
    return 1;
}

void RunThisThreadWhenIdle() noexcept {
    sched_param param{};
    param.sched_priority = 0;
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0)
        return;
    // Linux keeps the nice value per thread; PRIO_PROCESS with a thread id addresses that one.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
}

} // namespace brivanta
