// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ToolWindow.h"

#include <vector>

namespace brivanta {

/// A tool window double: records the windows whose states were kept and the raises, and
/// answers Withdrawn and Covered from flags the test sets.
class FakeToolWindow final : public ToolWindow {
public:
    bool KeepStates(WindowId window) override {
        kept.push_back(window);
        return true;
    }
    bool Withdrawn(WindowId) override { return withdrawn; }
    void Raise(WindowId window) override { raised.push_back(window); }
    bool Covered(WindowId) override { return covered; }

    std::vector<WindowId> kept;
    std::vector<WindowId> raised;
    bool withdrawn = true;
    bool covered = false;
};

} // namespace brivanta
