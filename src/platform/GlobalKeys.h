// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace brivanta {

/// How taking a key from the whole desktop went.
enum class KeyGrab {
    Taken,         ///< its presses now come to the program, wherever the focus is
    HeldElsewhere, ///< another program has taken it: it stays that program's
    UnknownKey,    ///< no key of this keyboard has that name
    Failed,        ///< the window system refused for another reason
};

/// Keys taken from the whole desktop (the keys a presenter remote sends, say), each under an
/// id of the caller's. A key that another program has taken is never taken from it. The
/// presses reach the handler on the user-interface thread, once per press (a held key's
/// repeats are not presses). Every key is given back when the object goes.
class GlobalKeys {
public:
    using Pressed = std::function<void(int id)>;

    virtual ~GlobalKeys() = default;

    /// Takes the key named `name` (an X key name, as xev shows it: "Prior", "Next", "b",
    /// "F5"), pressed without Shift, Control or Alt (Caps Lock and Num Lock do not matter).
    [[nodiscard]] virtual KeyGrab Take(const std::string& name, int id) = 0;
    /// Gives the key taken under `id` back; nothing when none is.
    virtual void Release(int id) = 0;
    virtual void SetHandler(Pressed handler) = 0;
};

} // namespace brivanta
