#include "platform/wayland/PlatformLoaderWayland.h"

#include "platform/Log.h"
#include "platform/wayland/InputInjectorVirtualPointer.h"

namespace brivanta {

void UseWaylandImplementations(PlatformServices& p, const PlatformChoiceSettings& settings) {
    (void)settings;
    std::string why;
    if (auto pointer = InputInjectorVirtualPointer::Open(p.Monitor, &why)) {
        p.Injector = std::move(pointer);
        Log(logcat::Platform, "pointer: wlroots' virtual pointer");
    } else {
        Log(logcat::Platform, "pointer: XTest on XWayland, which moves the pointer over "
                              "XWayland's windows only: " + why);
    }
}

} // namespace brivanta
