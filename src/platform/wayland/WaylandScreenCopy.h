// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurface.h"

#include <QImage>

#include <chrono>

namespace brivanta::wayland {

class WaylandConnection;
class WaylandOutput;

/// What `output` shows now, as a 32-bit RGB image of its pixels, through wlroots' screen
/// copy (zwlr_screencopy_manager_v1), without the cursor. Taken on `connection`, so that
/// everything this connection committed before is on it. A null image when the compositor
/// offers no screen copy, the copy failed or took longer than `limit`.
[[nodiscard]] QImage CaptureOutput(WaylandConnection& connection, WaylandOutput& output,
                                   std::chrono::milliseconds limit = std::chrono::seconds(2));

/// The same for the part `area` of the output, in its logical coordinates ((0, 0) at its top
/// left), clipped to it; the image has the pixels the compositor copies for that part (as
/// many as the area's at scale 1).
[[nodiscard]] QImage CaptureOutputArea(WaylandConnection& connection, WaylandOutput& output,
                                       const ScreenArea& area,
                                       std::chrono::milliseconds limit = std::chrono::seconds(2));

} // namespace brivanta::wayland
