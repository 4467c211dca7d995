// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace brivanta {

/// The process that started this one, as it was when this object was made. A program whose
/// parent ended (killed outright, say) is handed to another parent: init, or the session's
/// subreaper.
class ParentProcess {
public:
    ParentProcess();

    /// Whether that parent has ended since: this process has another parent now.
    [[nodiscard]] bool Gone() const;

private:
    int pid_;
};

} // namespace brivanta
