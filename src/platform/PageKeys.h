// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace brivanta {

/// The keys that turn a board's pages, as presenter remotes send them.
enum class PageKey { Next, Previous };

/// Page Down and Page Up for the whole desktop while a board shows: the board covers the
/// screen and takes no focus, so no window of the program would see them otherwise.
class PageKeys {
public:
    virtual ~PageKeys() = default;
    /// Takes the keys; `pressed` is called on the user-interface thread for each press. False
    /// (logged) when the keys could not be taken, for example because another program has them.
    virtual bool Grab(std::function<void(PageKey key)> pressed) = 0;
    /// Gives them back to the focused window; nothing when not taken.
    virtual void Release() = 0;
};

} // namespace brivanta
