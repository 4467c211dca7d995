// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"

#include <QImage>

#include <optional>
#include <string>

namespace brivanta::wayland {

/// What the compositor shows in `area` of its logical space (every output when empty),
/// through wlroots' screen copy on a connection of its own: each output that lies there is
/// copied and, when its scale is not 1, fitted to its logical size, so the image has the
/// area's size in logical units. Parts no output covers stay black. A null image, with the
/// reason in *whyNot (when given), when there is no compositor, it offers no screen copy,
/// no output lies in the area or a copy failed.
[[nodiscard]] QImage PhotographCompositor(const std::optional<ScreenArea>& area,
                                          std::string* whyNot = nullptr);

} // namespace brivanta::wayland
