// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DisplayServerChoice.h"
#include "platform/GlobalKeys.h"
#include "platform/InputInjector.h"
#include "platform/MessageBoxes.h"
#include "platform/MessageReceiver.h"
#include "platform/Monitors.h"
#include "platform/PenTipWindow.h"
#include "platform/ScreenSurface.h"
#include "platform/WindowSystem.h"

#include <functional>
#include <memory>
#include <string>

namespace brivanta {

class ScreenSurfaceSwitch;

/// The platform implementations the application runs on, chosen once at start-up.
struct PlatformServices {
    /// The kind of desktop the implementations were chosen for.
    DisplayServerKind DisplayServer = DisplayServerKind::X11;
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
    /// True where the tool windows (the toolbar) bypass the window manager: on XWayland,
    /// whose window manager is the compositor's, which focuses a new tool window, places it
    /// itself and stacks it under every native window that is floating or full screen, while
    /// it keeps XWayland's override-redirect windows above them all and out of the focus.
    bool UnmanagedToolWindows = false;
    /// Keys taken from the whole desktop (a presenter remote's); null where the desktop
    /// gives none.
    std::unique_ptr<GlobalKeys> Keys;
};

/// The settings that decide the implementations before anything else is read.
struct PlatformChoiceSettings {
    std::string DisplayServer; ///< "Display Server": "auto" (empty too), "x11" or "wayland"
    std::string Monitor;       ///< "Monitor": the output the Wayland surface goes on
    /// "Pointer Restore Token": the desktop's token for the pointer permission it granted
    /// before (the remote desktop portal); empty when none is kept.
    std::string PointerRestoreToken = {};
    /// Keeps a new token in place of the old one (empty: forget it). Called on the
    /// user-interface thread; may be empty.
    std::function<void(const std::string&)> KeepPointerRestoreToken = {};
};

/// The desktop implementations for this session: the X11 ones, or on Wayland (the setting
/// "Display Server" and the environment decide, see DisplayServerChoice, and the log says
/// which and why) the Wayland ones wherever the compositor offers what they need, each
/// missing one replaced by the X11 one on XWayland with one log line. Members stay empty
/// where nothing can be opened. Needs a running QApplication.
PlatformServices LoadDesktopPlatform(const PlatformChoiceSettings& settings = {});

/// Which of the X11 implementations LoadX11Platform makes beside the windows, dialogs,
/// monitors and the pen-tip window.
struct X11Parts {
    bool Screen = true;  ///< the screen surface (root window or overlay)
    bool Pointer = true; ///< the XTest injector
    bool Keys = true;    ///< the global keys, grabbed on the root window
};

/// The X11 implementations alone (on a Wayland desktop they reach XWayland's windows only).
PlatformServices LoadX11Platform(X11Parts parts = {});
/// The X11 screen surface and its choice between root window and overlay, into `p`.
void AddX11Screen(PlatformServices& p);
/// The XTest injector, into `p`.
void AddX11Pointer(PlatformServices& p);

} // namespace brivanta
