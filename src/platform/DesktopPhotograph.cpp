// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesktopPhotograph.h"

#include "platform/Log.h"
#include "platform/portal/PortalScreenshot.h"
#include "platform/portal/ScreenSurfacePortalScreenshot.h"
#include "platform/wayland/CompositorPhotograph.h"
#include "platform/x11/ScreenSurfaceX11.h"

#include <QImage>

namespace brivanta {

namespace {

// A missing area means the whole screen; a given one goes to CopyRegion as it is, with no clipping
// here.
QImage FromX(ScreenSurface& screen, const std::optional<ScreenArea>& area) {
    return area ? screen.CopyRegion(*area) : screen.Screenshot();
}

} // namespace

// Tries the sources in turn and returns the first picture it gets. A failed Wayland source only
// logs its reason and falls through to the next one.
QImage PhotographDesktop(DisplayServerKind kind, const std::optional<ScreenArea>& area,
                         std::string* whyNot) {
    std::string why;
    if (kind == DisplayServerKind::Wayland) {
        // wlroots' screen copy where the compositor offers it (sway, Hyprland, labwc, ...).
        QImage shot = wayland::PhotographCompositor(area, &why);
        if (!shot.isNull())
            return shot;
        Log(logcat::Platform, "photograph: " + why);
    }
    // Needed on Wayland too: the portal surface takes this screen over, and the last fallback
    // reads from it.
    auto screen = ScreenSurfaceX11::Open();
    if (!screen) {
        if (whyNot)
            *whyNot = "no X display";
        return {};
    }
    if (kind == DisplayServerKind::Wayland) {
        // Else the desktop's Screenshot portal (KWin, GNOME): it pictures the whole desktop.
        if (auto portal = PortalScreenshot::Open(&why)) {
            // `screen` is moved from here on, so every path in this block must return before FromX
            // below would use it.
            ScreenSurfacePortalScreenshot desktop(std::move(screen), std::move(portal));
            QImage whole = desktop.Screenshot();
            if (!area || whole.isNull())
                return whole;
            // Cuts the area to the picture, since QImage::copy fills whatever lies outside it with
            // blank pixels. With a picture 1920 wide, an area from x 1800 to 2100 keeps 1800 to
            // 1920.
            const ScreenArea a = area->Intersected({0, 0, whole.width(), whole.height()});
            if (a.Empty() && whyNot)
                *whyNot = "the portal's picture does not reach the monitor";
            return a.Empty() ? QImage() : whole.copy(a.left, a.top, a.Width(), a.Height());
        }
        Log(logcat::Platform, "photograph from XWayland, which shows XWayland's windows only: " + why);
    }
    QImage shot = FromX(*screen, area);
    if (shot.isNull() && whyNot)
        *whyNot = "the X server did not give the screen's pixels";
    return shot;
}

} // namespace brivanta
