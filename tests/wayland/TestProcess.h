// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace brivanta::testing {

/// Execs argv with exactly the environment `env` (NAME=VALUE entries), standard output and
/// error appended to outPath (/dev/null when empty), standard input from /dev/null. For the
/// child of a fork: never returns.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& outPath);

/// Ends the process group `pgid` and reaps its leader `pid`: TERM, and KILL after a second
/// (and KILL for what the group still holds once the leader is gone).
void EndGroup(int pid, int pgid);

/// Makes this process the parent of the orphans of its descendants (a compositor that the
/// session bus wrapper started, once the wrapper ended), so that EndGroup reaps them.
void ReapOrphans();

} // namespace brivanta::testing
