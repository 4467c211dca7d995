// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Monitors.h"
#include "platform/wayland/WaylandConnection.h"

#include <memory>
#include <mutex>
#include <string>

namespace brivanta {

/// The outputs of a Wayland compositor as monitors, on a connection of its own: each one's
/// name (xdg-output's, "HEADLESS-1"), its place in the compositor's logical space (where
/// XWayland's windows see it) and its scale (its pixels per logical unit). Outputs without a
/// mode are left out; Wayland has no primary output, so none is marked primary and the first
/// one stands in for it, as the screen surface and the pointer take the first one too.
class MonitorListWayland final : public MonitorList {
public:
    /// Empty, with the reason in *whyNot (when given), when there is no compositor.
    static std::unique_ptr<MonitorListWayland> Open(std::string* whyNot = nullptr);

    /// The outputs in the compositor's order, as they are now (outputs that came or went
    /// since the last call are taken in first).
    std::vector<MonitorInfo> Monitors() override;

private:
    explicit MonitorListWayland(std::unique_ptr<wayland::WaylandConnection> connection)
        : connection_(std::move(connection)) {}

    std::mutex mutex_;
    std::unique_ptr<wayland::WaylandConnection> connection_;
};

} // namespace brivanta
