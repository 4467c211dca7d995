// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace brivanta {

/// How many CPUs this process may run on now: the CPUs of its affinity mask, which `taskset`
/// and the cgroup's cpuset narrow (the machine's core count does not see either). At least 1.
[[nodiscard]] int UsableCpuCount() noexcept;

/// Lets the calling thread run only on time that no other thread wants (Linux's idle
/// scheduling class; where that is refused, the lowest nice value). For background work that
/// must never hold up the pen or the user interface.
void RunThisThreadWhenIdle() noexcept;

} // namespace brivanta
