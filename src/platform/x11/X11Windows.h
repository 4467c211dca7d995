// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Walking and asking about other programs' windows, shared by the X11 implementations. Window
// and atom ids are Xlib's XIDs (unsigned long), so that this header stays free of Xlib's
// macros; errors are the caller's to trap (x11::ErrorTrap).
#include "platform/x11/X11Display.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace brivanta::x11 {

/// The children of the window, bottom first; empty when it has none or is gone.
std::vector<unsigned long> Children(Display* d, unsigned long window);

/// The window carries the property, of any type.
bool HasProperty(Display* d, unsigned long window, unsigned long property);

/// The client windows inside a window manager's frame: the windows a level or two below top
/// that carry WM_STATE (wmState, the atom); below a window that has it nothing more is looked
/// at. Empty for a window that holds no client (top itself is not looked at).
std::vector<unsigned long> FramedClients(Display* d, unsigned long top, unsigned long wmState);

/// The class of the window's WM_CLASS (its res_class); empty when it has none.
std::optional<std::string> WindowClassOf(Display* d, unsigned long window);

/// True when a window manager manages the window: its WM_STATE says normal or iconic. A
/// window never mapped, withdrawn (also while the manager still lets go of it: WM_STATE goes
/// last) or override-redirect has none, or one that says withdrawn.
bool ManagedByWindowManager(Display* d, unsigned long window);

/// The atoms of a 32-bit ATOM property of the window, in order; empty when it has none.
std::vector<unsigned long> AtomsOf(Display* d, unsigned long window, unsigned long property);

/// Asks the window manager, the EWMH way, to act on the window: a 32-bit client message of
/// that type about it, sent to the root window (data: its first longs, the rest 0).
void SendToWindowManager(Display* d, unsigned long window, unsigned long type,
                         std::initializer_list<long> data);

} // namespace brivanta::x11
