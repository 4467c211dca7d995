#include "platform/PlatformServices.h"
#include "platform/qt/QtMessageBoxes.h"
#include "platform/x11/InputInjectorXTest.h"
#include "platform/x11/MessageReceiverX11.h"
#include "platform/x11/PenTipWindowX11.h"
#include "platform/x11/ScreenSurfaceX11.h"
#include "platform/x11/WindowSystemX11.h"

namespace brivanta {

PlatformServices LoadDesktopPlatform() {
    PlatformServices p;
    p.Boxes = std::make_unique<QtMessageBoxes>();
    p.Windows = WindowSystemX11::Open();
    p.Receiver = MessageReceiverX11::Open();
    p.Screen = ScreenSurfaceX11::Open();
    p.Injector = InputInjectorXTest::Open();
    p.PenTip = PenTipWindowX11::Open();
    return p;
}

} // namespace brivanta
