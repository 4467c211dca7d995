// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Monitors.h"

#include "platform/Log.h"

#include <algorithm>
#include <charconv>

namespace brivanta {

namespace {

// Picks the monitor to work on, keeps that choice up to date, and turns screen areas into geometry
// text and back. SelectMonitor passes the listed monitors to ChooseMonitor, which returns one with
// the reason for it, then stores and logs the result only when it differs from the current one.
// Its return value tells the caller whether the current monitor changed.
std::string_view Trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string Describe(const MonitorInfo& m) {
    return m.Name + " (" + std::to_string(m.Area.Width()) + "x" + std::to_string(m.Area.Height()) +
           "+" + std::to_string(m.Area.left) + "+" + std::to_string(m.Area.top) + ")";
}

} // namespace

std::optional<MonitorChoice> ChooseMonitor(const std::vector<MonitorInfo>& monitors,
                                           std::string_view wanted) {
    // Monitors with an empty area are dropped first, so neither a matching name nor the primary
    // flag can select one.
    std::vector<MonitorInfo> usable;
    std::copy_if(monitors.begin(), monitors.end(), std::back_inserter(usable),
                 [](const MonitorInfo& m) { return !m.Area.Empty(); });
    if (usable.empty())
        return std::nullopt;
    wanted = Trimmed(wanted);
    if (!wanted.empty()) {
        // The name must match exactly, including case; only blanks around the setting are ignored.
        const auto named = std::find_if(usable.begin(), usable.end(),
                                        [wanted](const MonitorInfo& m) { return m.Name == wanted; });
        if (named != usable.end())
            return MonitorChoice{*named, "monitor " + Describe(*named) + " as the setting names it"};
    }
    const auto primary = std::find_if(usable.begin(), usable.end(),
                                      [](const MonitorInfo& m) { return m.Primary; });
    // The reference points into usable, so the choice must copy the monitor before this function
    // returns.
    const MonitorInfo& fallback = primary != usable.end() ? *primary : usable.front();
    std::string reason = (primary != usable.end() ? "the primary monitor " : "the first monitor ") +
                         Describe(fallback);
    if (!wanted.empty())
        reason = "the monitor \"" + std::string(wanted) + "\" of the setting \"Monitor\" is not "
                 "connected: using " + reason;
    return MonitorChoice{fallback, std::move(reason)};
}

std::string AreaGeometryText(const ScreenArea& a) {
    return std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + "+" +
           std::to_string(a.left) + "+" + std::to_string(a.top);
}

std::optional<ScreenArea> ParseAreaGeometry(std::string_view text) {
    // Four decimal numbers of at most 5 digits each, separated by 'x', '+', '+'.
    int v[4] = {};
    const char separators[4] = {'x', '+', '+', '\0'};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        const char* start = p;
        const auto [next, ec] = std::from_chars(p, end, v[i]);
        // from_chars accepts a minus sign, so it is refused here. The limit of five digits,
        // leading zeros included, keeps the sums below at 199998 or less, well within an int.
        if (ec != std::errc() || next == start || next - start > 5 || *start == '-')
            return std::nullopt;
        p = next;
        if (i < 3) {
            if (p == end || *p != separators[i])
                return std::nullopt;
            ++p;
        }
    }
    // Text left over after the fourth number is refused. Sizes must be above 0, while offsets may
    // be 0.
    if (p != end || v[0] <= 0 || v[1] <= 0)
        return std::nullopt;
    // The text has the size first, the area its corners: "1920x1080+1280+0" gives left 1280, top
    // 0, right 3200, bottom 1080.
    return ScreenArea{v[2], v[3], v[2] + v[0], v[3] + v[1]};
}

bool SelectMonitor(MonitorList* monitors, CurrentMonitor& current, std::string_view wanted) {
    // A null list is treated like one without monitors.
    const std::optional<MonitorChoice> choice =
        ChooseMonitor(monitors ? monitors->Monitors() : std::vector<MonitorInfo>{}, wanted);
    const std::optional<MonitorInfo> before = current.Get();
    if (!choice) {
        current.Clear();
        if (before)
            Log(logcat::Platform, "no monitor is listed: using the whole screen");
        // Clearing counts as a change only if a monitor was set before, so repeated calls without
        // monitors log once.
        return before.has_value();
    }
    // The same monitor chosen for another reason is no change either, and that new reason is not
    // logged.
    if (before && *before == choice->Monitor)
        return false;
    current.Set(choice->Monitor);
    Log(logcat::Platform, "monitor: " + choice->Reason);
    return true;
}

} // namespace brivanta
