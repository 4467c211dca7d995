// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DesktopWindows.h"

#include <filesystem>
#include <vector>

namespace brivanta {

/// Hides the desktop's dock windows (panels and taskbars) while the canvas freezes the
/// screen, and shows them again. The hidden ones are also written to a small file, so that a
/// Brivanta that died while they were hidden shows them again at its next start.
///
/// The file lies in the user's private runtime directory; without one the hidden windows are
/// only remembered in memory. A window named in the file is shown again only while it still
/// is a dock: an id of a window that has gone may name another program's window by now.
class HiddenDocks {
public:
    /// `stateFile` empty: no file. `desktop` must outlive this object.
    HiddenDocks(DesktopWindows& desktop, std::filesystem::path stateFile);

    /// "$XDG_RUNTIME_DIR/brivanta-hidden-docks"; empty when XDG_RUNTIME_DIR is unset or not
    /// an absolute path.
    [[nodiscard]] static std::filesystem::path DefaultStateFile();

    /// Hides every mapped dock window and remembers it.
    void Hide();

    /// Shows every dock window hidden by this object or named in the file, and forgets them.
    void Show();

    /// The windows hidden now (for tests and the log).
    [[nodiscard]] const std::vector<WindowId>& Hidden() const noexcept { return hidden_; }

private:
    std::vector<WindowId> ReadFile() const;
    void WriteFile() const;

    DesktopWindows& desktop_;
    std::filesystem::path file_;
    std::vector<WindowId> hidden_;
};

} // namespace brivanta
