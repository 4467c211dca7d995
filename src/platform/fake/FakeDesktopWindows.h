// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DesktopWindows.h"

#include <algorithm>
#include <map>
#include <string>

namespace brivanta {

/// A desktop of windows in memory: each has a class, a dock flag and a mapped state; the
/// topmost window at every point is whatever the test says.
class FakeDesktopWindows final : public DesktopWindows {
public:
    struct Window {
        std::string Class;
        bool Dock = false;
        bool Mapped = true;
        ScreenArea Area{};
    };
    // Ordered by id, so the searches and lists below give the lowest id first.
    std::map<WindowId, Window> Windows;
    // Set apart from Windows: it need not name an entry there, and hiding or raising a window
    // leaves it as it is.
    std::optional<WindowId> Top;

    std::optional<WindowId> TopLevelAt(int, int) override { return Top; }
    // A window in the map is its own top-level window, as no frames or children are modelled; an
    // unknown id gives nothing.
    std::optional<WindowId> TopLevelOf(WindowId window) override {
        return Windows.count(window) ? std::optional<WindowId>(window) : std::nullopt;
    }
    // Only tells whether both windows exist; no stacking order is kept, so a test cannot read one
    // back.
    bool StackBelow(WindowId window, WindowId sibling) override {
        return Windows.count(window) && Windows.count(sibling);
    }
    std::vector<WindowId> MappedDockWindows() override {
        std::vector<WindowId> out;
        for (const auto& [id, w] : Windows)
            if (w.Dock && w.Mapped)
                out.push_back(id);
        return out;
    }
    bool IsDockWindow(WindowId window) override {
        const auto it = Windows.find(window);
        return it != Windows.end() && it->second.Dock;
    }
    bool HideWindow(WindowId window) override { return SetMapped(window, false); }
    bool ShowWindow(WindowId window) override { return SetMapped(window, true); }
    // Mapped is not looked at, so a hidden window is found too and can then be given to
    // RestoreWindow. When two windows share a class, the lower id wins.
    std::optional<WindowId> FindWindowOfClass(std::string_view windowClass) override {
        for (const auto& [id, w] : Windows)
            if (w.Class == windowClass)
                return id;
        return std::nullopt;
    }
    bool RestoreWindow(WindowId window) override { return SetMapped(window, true); }
    bool MoveWindow(WindowId window, const ScreenArea& area) override {
        const auto it = Windows.find(window);
        if (it == Windows.end())
            return false;
        it->second.Area = area;
        return true;
    }
    // This and the two calls below record nothing: they succeed for a window in the map and fail
    // for an unknown one.
    bool NeverFocus(WindowId window) override { return Windows.count(window) != 0; }
    bool KeepOffTaskbar(WindowId window) override { return Windows.count(window) != 0; }
    bool Raise(WindowId window) override { return Windows.count(window) != 0; }

private:
    // Uses find rather than operator[], which would add a window for an unknown id. Setting the
    // state it already has also returns true.
    bool SetMapped(WindowId window, bool on) {
        const auto it = Windows.find(window);
        if (it == Windows.end())
            return false;
        it->second.Mapped = on;
        return true;
    }
};

} // namespace brivanta
