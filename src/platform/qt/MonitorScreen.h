// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Monitors.h"

#include <QRect>

#include <memory>

class QScreen;
class QWidget;

namespace brivanta {

/// The toolkit's side of the monitor in use: windows are placed in the toolkit's units,
/// while the monitor and the program's screen points are X pixels.
struct MonitorOnScreen {
    /// The toolkit's screen that shows the monitor (by name, else by place), else the primary
    /// screen; null when there is no screen at all.
    QScreen* Screen = nullptr;
    /// The monitor in the toolkit's units, and its work area (less the panels).
    QRect Geometry;
    QRect WorkArea;
    /// Device pixels per toolkit unit.
    qreal Ratio = 1.0;
    /// The monitor in X pixels.
    ScreenArea Area;
    /// The monitor's own pixels per X pixel: a Wayland output's scale (XWayland's windows
    /// lie in the compositor's units), 1 on X11.
    qreal PixelScale = 1.0;

    /// A rectangle in the toolkit's units as the monitor's own pixels, and back.
    [[nodiscard]] ScreenArea ToMonitorPixels(const QRect& r) const;
    [[nodiscard]] QPoint ToToolkit(ScreenPoint p) const;
};

/// Where `monitor` is for the toolkit; the primary screen while none is set.
[[nodiscard]] MonitorOnScreen LocateMonitor(const CurrentMonitor& monitor);

/// Moves a top-level window so that its centre is that of the monitor.
void CentreOnMonitor(QWidget& window, const CurrentMonitor& monitor);

/// The monitor the dialogs go on. From then on every dialog (not the tool windows) that is
/// shown elsewhere is centred on it as it is shown; one that is on it already stays where it is.
void PlaceDialogsOn(std::shared_ptr<const CurrentMonitor> monitor);
/// The monitor of PlaceDialogsOn in the toolkit's units; the primary screen before, or
/// without a screen an empty rectangle.
[[nodiscard]] QRect DialogMonitorGeometry();

} // namespace brivanta
