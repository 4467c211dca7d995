// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brivanta {

/// The process that holds an advisory lock (flock) on the file at `path`, as the kernel lists
/// it in /proc/locks (matched by the file's device and inode). Empty when nobody holds one,
/// the file is gone, or the list cannot be read. `locksList` is for tests.
[[nodiscard]] std::optional<std::int64_t> LockHolderPid(const std::string& path,
                                                        const std::string& locksList = "/proc/locks");

} // namespace brivanta
