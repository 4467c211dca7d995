// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PlatformServices.h"

#include <chrono>

namespace brivanta {

/// Puts into `p` the Wayland implementations that the compositor offers what they need
/// for: the monitor list (the compositor's outputs), the screen surface, the pen-tip window
/// (beside a layer-shell surface only) and the pointer. The screen surface or the pointer it
/// cannot have stays empty, and the log says once why (the loader then puts XWayland's in
/// its place); the monitors and the pen tip stay what `p` held.
void UseWaylandImplementations(PlatformServices& p, const PlatformChoiceSettings& settings);

/// For XWayland's screen surface in `p` (a compositor without a layer shell, as mutter): its
/// whole-screen pictures from the desktop's Screenshot portal where there is one, since
/// XWayland's own show none of the native windows; each picture waits at most `limit`. The
/// log says which.
void UsePortalScreenshots(PlatformServices& p, std::chrono::milliseconds limit = std::chrono::seconds(5));

} // namespace brivanta
