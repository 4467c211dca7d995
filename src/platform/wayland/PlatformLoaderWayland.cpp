// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/PlatformLoaderWayland.h"

#include "platform/Log.h"
#include "platform/portal/InputInjectorPortal.h"
#include "platform/portal/ScreenSurfacePortalScreenshot.h"
#include "platform/wayland/InputInjectorFakeInput.h"
#include "platform/wayland/InputInjectorVirtualPointer.h"
#include "platform/wayland/MonitorListWayland.h"
#include "platform/wayland/PenTipWindowLayerShell.h"
#include "platform/wayland/ScreenSurfaceLayerShell.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace brivanta {

namespace {

// Runs `f` on the user-interface thread, after what it does now.
void OnUiThread(std::function<void()> f) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

constexpr const char* kPortalRefused =
    "The desktop did not allow Brivanta to control the pointer, so the pen cannot click or "
    "move the pointer. It still draws.\n\nTo allow it, start Brivanta again and allow the "
    "remote control when the desktop asks.";
constexpr const char* kPortalMissing =
    "This desktop offers no remote desktop portal, so the pen cannot move the pointer over "
    "other programs' windows. It still draws.\n\nInstall the desktop portal for your desktop "
    "(on GNOME: the packages xdg-desktop-portal and xdg-desktop-portal-gnome), log in again "
    "and start Brivanta again.";

// The pointer through the remote desktop portal, with its permission's token kept in the
// settings and a refusal shown to the user once.
std::unique_ptr<InputInjector> OpenPortalPointer(PlatformServices& p, const PlatformChoiceSettings& settings,
                                                 std::string* why) {
    MessageBoxes* boxes = p.Boxes.get();
    PortalPointerCallbacks callbacks;
    if (settings.KeepPointerRestoreToken)
        callbacks.KeepRestoreToken = [keep = settings.KeepPointerRestoreToken](const std::string& token) {
            OnUiThread([keep, token] { keep(token); });
        };
    callbacks.StateChanged = [boxes](PortalPointerState state, const std::string& detail) {
        Log(logcat::Platform, "pointer: " + detail);
        if (state == PortalPointerState::Refused && boxes)
            OnUiThread([boxes] { (void)boxes->Show(kPortalRefused, {}, MessageButtons::Ok); });
    };
    auto portal = InputInjectorPortal::Open(settings.PointerRestoreToken, std::move(callbacks), why);
    if (!portal && boxes)
        OnUiThread([boxes] { (void)boxes->Show(kPortalMissing, {}, MessageButtons::Ok); });
    return portal;
}

} // namespace

void UsePortalScreenshots(PlatformServices& p, std::chrono::milliseconds limit) {
    if (!p.Screen)
        return;
    std::string why;
    auto portal = PortalScreenshot::Open(&why);
    if (!portal) {
        Log(logcat::Platform, "screenshot: XWayland's, which shows XWayland's windows only: " + why);
        return;
    }
    // The switch between root window and overlay stays inside, and p.ScreenChoice with it.
    p.Screen = std::make_unique<ScreenSurfacePortalScreenshot>(std::move(p.Screen), std::move(portal), limit);
    Log(logcat::Platform, "screenshot: the desktop's Screenshot portal");
}

void UseWaylandImplementations(PlatformServices& p, const PlatformChoiceSettings& settings) {
    std::string why;
    // The monitors are the compositor's outputs, so that the setting "Monitor" names the
    // same output for the surface, the pointer, the pen tip and the calibration. (XWayland's
    // list names its outputs XWAYLAND0, ...)
    if (auto monitors = MonitorListWayland::Open(&why))
        p.Monitors = std::move(monitors);
    // The pen tip's surface comes before the ink's: sway stacks the older of two surfaces of
    // a layer above. It goes where the ink goes (both take the output the same way).
    std::unique_ptr<PenTipWindow> tip = PenTipWindowLayerShell::Open(settings.Monitor, &why);
    const std::string tipWhy = why;
    if (auto layer = ScreenSurfaceLayerShell::Open(settings.Monitor, &why)) {
        // The surface is the output already: its pixels are the program's screen points.
        p.Screen = std::move(layer);
        p.ScreenChoice = nullptr;
        Log(logcat::Platform, "screen surface: a layer-shell surface of the overlay layer");
        if (tip) {
            p.PenTip = std::move(tip);
            Log(logcat::Platform, "pen-tip window: a layer-shell surface of the overlay layer");
        } else {
            Log(logcat::Platform, "pen-tip window: XWayland's: " + tipWhy);
        }
    } else {
        Log(logcat::Platform, "screen surface: XWayland's, which draws over XWayland's windows "
                              "only: " + why);
    }
    if (auto pointer = InputInjectorVirtualPointer::Open(settings.Monitor, &why)) {
        p.Injector = std::move(pointer);
        Log(logcat::Platform, "pointer: wlroots' virtual pointer");
        return;
    }
    std::string whyNotFake;
    if (auto fake = InputInjectorFakeInput::Open(settings.Monitor, &whyNotFake)) {
        p.Injector = std::move(fake);
        Log(logcat::Platform, "pointer: Plasma's fake input");
        return;
    }
    // GNOME lets ordinary programs reach its pointer through the desktop portal only.
    std::string portalWhy;
    if (auto portal = OpenPortalPointer(p, settings, &portalWhy)) {
        p.Injector = std::move(portal);
        Log(logcat::Platform, "pointer: the remote desktop portal");
        return;
    }
    Log(logcat::Platform, "pointer: XTest on XWayland, which moves the pointer over "
                          "XWayland's windows only: " + why + "; " + whyNotFake + "; " + portalWhy);
}

} // namespace brivanta
