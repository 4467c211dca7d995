#pragma once

namespace brivanta {

/// How many CPUs this process may run on now: the CPUs of its affinity mask, which `taskset`
/// and the cgroup's cpuset narrow (the machine's core count does not see either). At least 1.
[[nodiscard]] int UsableCpuCount() noexcept;

} // namespace brivanta
