// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DisplayServerChoice.h"
#include "platform/Log.h"
#include "platform/PlatformServices.h"
#include "platform/wayland/PlatformLoaderWayland.h"

namespace brivanta {

PlatformServices LoadDesktopPlatform(const PlatformChoiceSettings& settings) {
    std::string unknown;
    const DisplayServerDecision decision =
        ChooseDisplayServer(CurrentDisplaySession(settings.DisplayServer, &unknown));
    if (!unknown.empty())
        Log(logcat::Platform, unknown);
    Log(logcat::Platform, std::string("display server: ") + DisplayServerName(decision.Kind) +
                              " (" + decision.Reason + ")");
    // The windows, dialogs and the tray are the toolkit's on the X server in either case
    // (XWayland on a Wayland desktop); only what draws over, points at and reads the whole
    // screen needs the compositor's own protocols.
    if (decision.Kind == DisplayServerKind::X11)
        return LoadX11Platform();
    // XWayland's grabs see only the keys that go to its own windows: no global keys there.
    PlatformServices p = LoadX11Platform({.Screen = false, .Pointer = false, .Keys = false});
    UseWaylandImplementations(p, settings);
    p.DisplayServer = DisplayServerKind::Wayland;
    p.UnmanagedToolWindows = true;
    Log(logcat::Platform, "toolbar: an override-redirect window on XWayland, above the "
                          "compositor's windows and out of its focus");
    // What the compositor cannot give: XWayland's (UseWaylandImplementations said so).
    if (!p.Screen) {
        AddX11Screen(p);
        UsePortalScreenshots(p);
    }
    if (!p.Injector)
        AddX11Pointer(p);
    return p;
}

} // namespace brivanta
