// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PlatformServices.h"
#include "platform/qt/MonitorSurface.h"
#include "platform/qt/QtMessageBoxes.h"
#include "platform/qt/ScreenSurfaceSwitch.h"
#include "platform/x11/CompositorWatchX11.h"
#include "platform/x11/GlobalKeysX11.h"
#include "platform/x11/InputInjectorXTest.h"
#include "platform/x11/MessageReceiverX11.h"
#include "platform/x11/MonitorListX11.h"
#include "platform/x11/PenTipWindowX11.h"
#include "platform/x11/ScreenSurfaceOverlay.h"
#include "platform/x11/ScreenSurfaceX11.h"
#include "platform/x11/WindowSystemX11.h"

namespace brivanta {

// Opens the X11 implementations of the platform's services, with the screen, pointer and keys only
// if asked for. The screen, the injector and the pen tip get the same p.Monitor, so their points
// refer to one monitor. An Open that fails leaves its member empty, and the loading goes on with
// the rest.
PlatformServices LoadX11Platform(X11Parts parts) {
    PlatformServices p;
    p.Boxes = std::make_unique<QtMessageBoxes>();
    p.Windows = WindowSystemX11::Open();
    p.Receiver = MessageReceiverX11::Open();
    p.Monitors = MonitorListX11::Open();
    if (parts.Screen)
        AddX11Screen(p);
    if (parts.Pointer)
        AddX11Pointer(p);
    p.PenTip = PenTipWindowX11::Open(p.Monitor);
    if (parts.Keys)
        p.Keys = GlobalKeysX11::Open();
    return p;
}

void AddX11Screen(PlatformServices& p) {
    // Without the root surface p.Screen and p.ScreenChoice stay as they were.
    auto root = ScreenSurfaceX11::Open();
    if (!root)
        return;
    // The root window or, on a composited desktop, the overlay: decided when the settings
    // are known, and again whenever a compositing manager starts or stops.
    auto screen = std::make_unique<ScreenSurfaceSwitch>(
        std::move(root), [](std::string* whyNot) -> std::unique_ptr<ScreenSurface> {
            return ScreenSurfaceOverlay::Open(whyNot);
        });
    // Taken before the move below. Moving the unique_ptr leaves the switch at its address, so the
    // callback and p.ScreenChoice, which do not own it, still point to it afterwards.
    ScreenSurfaceSwitch* choice = screen.get();
    choice->Follow(CompositorWatchX11::Open(
        [choice](bool running) { choice->SetCompositorRunning(running); }));
    p.ScreenChoice = choice;
    p.Screen = std::make_unique<MonitorSurface>(std::move(screen), p.Monitor);
}

void AddX11Pointer(PlatformServices& p) { p.Injector = InputInjectorXTest::Open(p.Monitor); }

} // namespace brivanta
