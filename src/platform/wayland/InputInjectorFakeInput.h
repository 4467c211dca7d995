// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InputInjector.h"
#include "platform/wayland/WaylandConnection.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace brivanta {

/// Mouse input through Plasma's fake input (org_kde_kwin_fake_input, KWin), on a Wayland
/// connection of its own: no root rights and no uinput device. Safe to call from the
/// tracking worker and the user-interface thread at once.
///
/// KWin offers the interface only to a program it trusts: one whose executable a desktop
/// file names by its absolute path in Exec, with org_kde_kwin_fake_input listed in
/// X-KDE-Wayland-Interfaces (the desktop file the package installs says so). To others the
/// global is simply not there, and Open says so.
///
/// An absolute move is a pixel of the output named by the setting "Monitor" (the first one
/// when it names none): the normalised coordinates turn into its pixels, and those into the
/// compositor's logical space, where fake input's absolute motion lies (the output's place
/// and scale applied).
///
/// Wayland tells no client where the pointer is: CursorPos is where this injector last put
/// it, (0, 0) before the first move.
class InputInjectorFakeInput final : public InputInjector {
public:
    /// Empty, with the reason in *whyNot (when given), when there is no compositor, it
    /// offers no fake input to this program, or its fake input has no absolute motion.
    static std::unique_ptr<InputInjectorFakeInput> Open(std::string_view outputName = {},
                                                        std::string* whyNot = nullptr);
    ~InputInjectorFakeInput() override;
    InputInjectorFakeInput(const InputInjectorFakeInput&) = delete;
    InputInjectorFakeInput& operator=(const InputInjectorFakeInput&) = delete;

    bool SendInput(const MouseInput& input) override;
    ScreenPoint CursorPos() override;

private:
    InputInjectorFakeInput(std::unique_ptr<wayland::WaylandConnection> connection, std::string outputName);

    std::mutex mutex_;
    std::unique_ptr<wayland::WaylandConnection> connection_; // guarded by mutex_
    const std::string wanted_; // the output's name in the settings; empty for the first
    ScreenPoint last_;         // guarded by mutex_
};

} // namespace brivanta
