// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PlatformServices.h"

namespace brivanta {

/// Puts into `p` the Wayland implementations that the compositor offers what they need
/// for: the screen surface and the pointer. Each one it cannot have stays empty, and the log
/// says once why (the loader then puts XWayland's in its place).
void UseWaylandImplementations(PlatformServices& p, const PlatformChoiceSettings& settings);

} // namespace brivanta
