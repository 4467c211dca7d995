#pragma once

#include "platform/PlatformServices.h"

namespace brivanta {

/// Replaces the members of `p` (the X11 implementations, on XWayland) by the Wayland ones
/// that the compositor offers what they need for; each one it cannot replace stays, and the
/// log says once why.
void UseWaylandImplementations(PlatformServices& p, const PlatformChoiceSettings& settings);

} // namespace brivanta
