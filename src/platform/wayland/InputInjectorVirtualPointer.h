// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InputInjector.h"
#include "platform/wayland/WaylandConnection.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct zwlr_virtual_pointer_v1;

namespace brivanta {

/// Mouse input through wlroots' virtual pointer (sway, Hyprland, labwc, Wayfire, river), on a
/// Wayland connection of its own: no root rights and no uinput device. Safe to call from the
/// tracking worker and the user-interface thread at once.
///
/// The pointer is bound to one output, the one named by the setting "Monitor" (the first
/// output when it names none; followed when outputs come and go), and an absolute move is a
/// pixel of that output: the normalised coordinates turn into its pixels, and the motion goes
/// out with the output's pixel size as the extent. A compositor with the protocol's first
/// version only binds no output; the motion then covers the compositor's whole logical space.
/// (It takes the output by the setting's name, as MonitorListWayland's choice does.)
///
/// Wayland tells no client where the pointer is: CursorPos is where this injector last put
/// it, (0, 0) before the first move.
class InputInjectorVirtualPointer final : public InputInjector {
public:
    /// Empty, with the reason in *whyNot (when given), when there is no compositor or it
    /// offers no zwlr_virtual_pointer_manager_v1.
    static std::unique_ptr<InputInjectorVirtualPointer> Open(std::string_view outputName = {},
                                                             std::string* whyNot = nullptr);
    ~InputInjectorVirtualPointer() override;
    InputInjectorVirtualPointer(const InputInjectorVirtualPointer&) = delete;
    InputInjectorVirtualPointer& operator=(const InputInjectorVirtualPointer&) = delete;

    bool SendInput(const MouseInput& input) override;
    ScreenPoint CursorPos() override;

private:
    InputInjectorVirtualPointer(std::unique_ptr<wayland::WaylandConnection> connection,
                                std::string outputName);
    // The output the pointer is bound to now, made anew when the outputs changed. Null when there is no output. Requires mutex_.
    wayland::WaylandOutput* FollowOutput();

    std::mutex mutex_;
    std::unique_ptr<wayland::WaylandConnection> connection_;
    const std::string wanted_; // the output's name in the settings; empty for the first
    zwlr_virtual_pointer_v1* pointer_ = nullptr; // guarded by mutex_
    std::string boundTo_;                        // the output's name; guarded by mutex_
    bool outputsChanged_ = false;                // guarded by mutex_
    ScreenPoint last_;                           // guarded by mutex_
};

} // namespace brivanta
