#pragma once

#include "platform/ToolWindow.h"

#include <vector>

namespace brivanta {

/// A tool window double: records the windows kept off the taskbar and answers ShowsAt from
/// a flag the test sets.
class FakeToolWindow final : public ToolWindow {
public:
    void KeepOffTaskbar(WindowId window) override { offTaskbar.push_back(window); }
    void Raise(WindowId window) override { raised.push_back(window); }
    bool ShowsAt(WindowId, int, int) override { return showing; }

    std::vector<WindowId> offTaskbar;
    std::vector<WindowId> raised;
    bool showing = true;
};

} // namespace brivanta
