// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/WindowSystem.h"
#include "platform/x11/X11Display.h"

#include <memory>
#include <string>
#include <vector>

namespace brivanta {

/// Registered messages as X11 ClientMessage events: the type is the atom interned from the
/// message name, format 32, data.l[0] = wParam, data.l[1] = lParam.
class WindowSystemX11 final : public WindowSystem {
public:
    /// Empty when there is no X server.
    static std::unique_ptr<WindowSystemX11> Open();

    std::optional<WindowId> FindInstanceWindow(const InstanceQuery& query) override;
    void ShowAndRaise(WindowId window) override;
    bool PostMessage(WindowId window, std::string_view message, std::int32_t wParam,
                     std::int32_t lParam, MessageSeal seal = 0) override;
    int Broadcast(std::string_view message, std::int32_t wParam, std::int32_t lParam) override;

private:
    explicit WindowSystemX11(x11::DisplayPtr display) : display_(std::move(display)) {}
    // X ids as unsigned long, so that no Xlib header leaks out of this class.
    std::vector<unsigned long> TopLevelWindows();
    // True when w matches the query apart from its role; requires an error trap.
    bool IsInstanceWindow(unsigned long w, const InstanceQuery& query);
    bool Send(unsigned long w, unsigned long type, std::int32_t wParam, std::int32_t lParam,
              MessageSeal seal = 0);

    x11::DisplayPtr display_;
};

} // namespace brivanta
