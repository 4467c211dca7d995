// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace brivanta {

/// Anything that handles command ids: windows first, then the application object.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    /// True when the id was handled.
    virtual bool OnCommand(int id) = 0;
};

/// Offers a command to the window, then to the application; true when one handled it.
inline bool RouteCommand(CommandTarget* window, CommandTarget& application, int id) {
    if (window && window->OnCommand(id))
        return true;
    return application.OnCommand(id);
}

} // namespace brivanta
