// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Monitors.h"

namespace brivanta {

/// Monitors a test sets.
class FakeMonitorList final : public MonitorList {
public:
    explicit FakeMonitorList(std::vector<MonitorInfo> monitors = {}) : monitors_(std::move(monitors)) {}
    // Replaces the whole list. Monitors returns a copy, so a list that a caller took earlier keeps
    // its old contents until it asks again.
    void Set(std::vector<MonitorInfo> monitors) { monitors_ = std::move(monitors); }
    std::vector<MonitorInfo> Monitors() override { return monitors_; }

private:
    std::vector<MonitorInfo> monitors_;
};

} // namespace brivanta
