// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Monitors.h"
#include "platform/x11/X11Display.h"

#include <memory>
#include <mutex>

namespace brivanta {

/// The monitors of the default screen through RandR 1.5 (XRRGetMonitors), on a connection of
/// its own. A server without RandR 1.5 counts as one primary monitor covering the screen.
class MonitorListX11 final : public MonitorList {
public:
    /// Empty when there is no X server.
    static std::unique_ptr<MonitorListX11> Open();

    std::vector<MonitorInfo> Monitors() override;

private:
    explicit MonitorListX11(x11::DisplayPtr display);

    std::mutex mutex_;
    x11::DisplayPtr display_;
    bool randr15_ = false;
};

} // namespace brivanta
