// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ParentProcess.h"

#include <unistd.h>

namespace brivanta {

// Tells whether the parent has ended by comparing the parent id kept at construction with the
// current one.
ParentProcess::ParentProcess() : pid_(static_cast<int>(::getppid())) {}

bool ParentProcess::Gone() const { return static_cast<int>(::getppid()) != pid_; }

} // namespace brivanta
