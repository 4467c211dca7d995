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
    PlatformServices p = LoadX11Platform();
    if (decision.Kind == DisplayServerKind::Wayland)
        UseWaylandImplementations(p, settings);
    return p;
}

} // namespace brivanta
