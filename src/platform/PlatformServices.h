#pragma once

#include "platform/InputInjector.h"
#include "platform/MessageBoxes.h"
#include "platform/MessageReceiver.h"
#include "platform/Monitors.h"
#include "platform/PenTipWindow.h"
#include "platform/ScreenSurface.h"
#include "platform/WindowSystem.h"

#include <memory>

namespace brivanta {

class ScreenSurfaceSwitch;

/// The platform implementations the application runs on, chosen once at start-up.
struct PlatformServices {
    std::unique_ptr<MessageBoxes> Boxes;
    std::unique_ptr<WindowSystem> Windows;
    std::unique_ptr<MessageReceiver> Receiver;
    /// The monitor the program works on (setting "Monitor"): Screen, Injector and PenTip take
    /// their points as points of it. Chosen again from Monitors after every display change.
    std::shared_ptr<CurrentMonitor> Monitor = std::make_shared<CurrentMonitor>();
    std::unique_ptr<MonitorList> Monitors;
    std::unique_ptr<ScreenSurface> Screen;
    /// The choice between the root window and the overlay inside Screen (it follows the
    /// setting "Screen Surface"); null when Screen is a surface of another kind.
    ScreenSurfaceSwitch* ScreenChoice = nullptr;
    std::unique_ptr<InputInjector> Injector;
    /// The eraser's pen-tip window.
    std::unique_ptr<PenTipWindow> PenTip;
};

/// The X11 desktop implementations; members stay empty where the display cannot be opened.
/// Needs a running QApplication.
PlatformServices LoadDesktopPlatform();

} // namespace brivanta
