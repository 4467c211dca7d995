// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InputInjector.h"
#include "platform/ScreenSurface.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta {

/// One monitor of the X screen, as RandR lists it (`xrandr --listmonitors`): its name and
/// where it lies on the screen, in X pixels. On a Wayland desktop one output of the
/// compositor: its name ("HEADLESS-1", "DP-2") and where it lies in the compositor's logical
/// space, which is where XWayland's windows see it.
struct MonitorInfo {
    std::string Name;
    ScreenArea Area;
    bool Primary = false;
    /// The monitor's own pixels per unit of Area: 1 on X11; a Wayland output's scale (2 for
    /// an output of 2048 x 1536 pixels that is 1024 x 768 in the compositor's space).
    double PixelScale = 1.0;
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

/// The monitors of the display.
class MonitorList {
public:
    virtual ~MonitorList() = default;
    /// The active monitors in the server's order; empty when the server tells none.
    [[nodiscard]] virtual std::vector<MonitorInfo> Monitors() = 0;
};

/// The monitor the program works on and why, in words for the log.
struct MonitorChoice {
    MonitorInfo Monitor;
    std::string Reason;
};

/// The monitor named by the setting "Monitor" (exactly, blanks around it ignored); an empty
/// name, or a name that is not among the monitors, gives the primary one, and without a
/// primary the first. Empty when the list is.
[[nodiscard]] std::optional<MonitorChoice> ChooseMonitor(const std::vector<MonitorInfo>& monitors,
                                                         std::string_view wanted);

class CurrentMonitor;

/// Chooses the monitor for the setting "Monitor" from `monitors` (nothing to choose from when
/// null or empty: `current` is then cleared, which means the whole screen) and sets it in
/// `current`. Logs the choice and its reason when the monitor differs from the one before.
/// True when it differs.
bool SelectMonitor(MonitorList* monitors, CurrentMonitor& current, std::string_view wanted);

/// An area as X geometry text, "WIDTHxHEIGHT+LEFT+TOP" (what hands the monitor to the canvas
/// program), and back; empty for text that is no such area or an empty one.
[[nodiscard]] std::string AreaGeometryText(const ScreenArea& area);
[[nodiscard]] std::optional<ScreenArea> ParseAreaGeometry(std::string_view text);

/// A point or area of the monitor at `monitor` (its own pixels, (0, 0) at its top left) as a
/// point or area of the X screen, and back.
[[nodiscard]] constexpr ScreenPoint MonitorToScreen(const ScreenArea& monitor, ScreenPoint p) {
    return {p.x + monitor.left, p.y + monitor.top};
}
[[nodiscard]] constexpr ScreenPoint ScreenToMonitor(const ScreenArea& monitor, ScreenPoint p) {
    return {p.x - monitor.left, p.y - monitor.top};
}
[[nodiscard]] constexpr ScreenArea MonitorToScreen(const ScreenArea& monitor, const ScreenArea& a) {
    return {a.left + monitor.left, a.top + monitor.top, a.right + monitor.left,
            a.bottom + monitor.top};
}
[[nodiscard]] constexpr ScreenArea ScreenToMonitor(const ScreenArea& monitor, const ScreenArea& a) {
    return {a.left - monitor.left, a.top - monitor.top, a.right - monitor.left,
            a.bottom - monitor.top};
}

/// The monitor in use, shared by everything that turns the program's screen points into the
/// X screen's: set on the user-interface thread at start and after a display change, read from
/// any thread. Until it is set it covers nothing, and the users take the whole screen.
class CurrentMonitor {
public:
    void Set(const MonitorInfo& monitor) {
        std::lock_guard lock(mutex_);
        monitor_ = monitor;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        monitor_.reset();
    }
    [[nodiscard]] std::optional<MonitorInfo> Get() const {
        std::lock_guard lock(mutex_);
        return monitor_;
    }
    /// The monitor's area on the X screen, or `whole` when none is set.
    [[nodiscard]] ScreenArea AreaOr(const ScreenArea& whole) const {
        std::lock_guard lock(mutex_);
        return monitor_ ? monitor_->Area : whole;
    }

private:
    mutable std::mutex mutex_;
    std::optional<MonitorInfo> monitor_;
};

} // namespace brivanta
