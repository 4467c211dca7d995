// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/RemoteRequests.h"

#include <string>
#include <vector>

namespace brivanta {

/// How the command line's calls to the running program went.
enum class RemoteOutcome {
    Done,       ///< every call was answered without an error
    Refused,    ///< a call was refused or failed (said on standard error); the rest were not sent
    NotRunning, ///< no program answers on the session bus (nothing was said yet)
};

/// Sends the calls, in order, to the program that holds the remote control's bus name.
/// When `starting` (another copy holds the single-instance lock but has not taken the bus
/// name yet) the name is waited for a few seconds. Every refusal is written to standard
/// error with the call it ended.
[[nodiscard]] RemoteOutcome SendRemoteCalls(const std::vector<RemoteCall>& calls, bool starting);

} // namespace brivanta
