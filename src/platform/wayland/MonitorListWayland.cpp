// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/MonitorListWayland.h"

namespace brivanta {

// Lists the compositor's outputs afresh on each call to Monitors, under mutex_ because the
// connection is shared by all callers. A failed roundtrip gives an empty list, not the outputs
// known before.
std::unique_ptr<MonitorListWayland> MonitorListWayland::Open(std::string* whyNot) {
    auto connection = wayland::WaylandConnection::Open(whyNot);
    if (!connection)
        return nullptr;
    return std::unique_ptr<MonitorListWayland>(new MonitorListWayland(std::move(connection)));
}

std::vector<MonitorInfo> MonitorListWayland::Monitors() {
    std::lock_guard lock(mutex_);
    // A new output's global, then its wl_output events, then its xdg-output description.
    for (int i = 0; i < 3; ++i)
        if (!connection_->Roundtrip())
            return {};
    std::vector<MonitorInfo> result;
    for (const auto& o : connection_->Outputs()) {
        if (o->PixelWidth() <= 0 || o->PixelHeight() <= 0)
            continue;
        MonitorInfo m;
        m.Name = o->Name();
        m.Area = o->LogicalArea();
        // 3840 pixels across 1920 logical units give a scale of 2.0. Without a logical width the
        // scale keeps MonitorInfo's own default.
        if (m.Area.Width() > 0)
            m.PixelScale = static_cast<double>(o->PixelWidth()) / m.Area.Width();
        result.push_back(std::move(m));
    }
    return result;
}

} // namespace brivanta
