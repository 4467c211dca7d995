// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DisplayServerChoice.h"
#include "platform/ScreenSurface.h"

#include <optional>
#include <string>

namespace brivanta {

/// What the user sees in `area` (X pixels of the X screen, which on a Wayland desktop are the
/// compositor's logical units that XWayland's windows lie in; the whole screen when empty),
/// as a 32-bit RGB image of the area's size in those pixels, on a desktop of `kind`: read
/// from the X server on X11; on Wayland, where XWayland's root window holds XWayland's
/// windows alone, from the compositor (wlroots' screen copy of the outputs that lie there),
/// else from the desktop's Screenshot portal, else from XWayland after all (said in the log).
/// A null image, with the reason in *whyNot (when given), when nothing could be read.
[[nodiscard]] QImage PhotographDesktop(DisplayServerKind kind, const std::optional<ScreenArea>& area,
                                       std::string* whyNot = nullptr);

} // namespace brivanta
