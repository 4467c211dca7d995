// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/PlatformLoaderWayland.h"

#include "platform/Log.h"
#include "platform/wayland/InputInjectorFakeInput.h"
#include "platform/wayland/InputInjectorVirtualPointer.h"
#include "platform/wayland/ScreenSurfaceLayerShell.h"

namespace brivanta {

void UseWaylandImplementations(PlatformServices& p, const PlatformChoiceSettings& settings) {
    std::string why;
    if (auto layer = ScreenSurfaceLayerShell::Open(settings.Monitor, &why)) {
        // The surface is the output already: its pixels are the program's screen points.
        p.Screen = std::move(layer);
        p.ScreenChoice = nullptr;
        Log(logcat::Platform, "screen surface: a layer-shell surface of the overlay layer");
    } else {
        Log(logcat::Platform, "screen surface: XWayland's, which draws over XWayland's windows "
                              "only: " + why);
    }
    std::string whyNotFake;
    if (auto pointer = InputInjectorVirtualPointer::Open(settings.Monitor, &why)) {
        p.Injector = std::move(pointer);
        Log(logcat::Platform, "pointer: wlroots' virtual pointer");
    } else if (auto fake = InputInjectorFakeInput::Open(settings.Monitor, &whyNotFake)) {
        p.Injector = std::move(fake);
        Log(logcat::Platform, "pointer: Plasma's fake input");
    } else {
        Log(logcat::Platform, "pointer: XTest on XWayland, which moves the pointer over "
                              "XWayland's windows only: " + why + "; " + whyNotFake);
    }
}

} // namespace brivanta
