// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/PresenterKeys.h"

namespace brivanta {

// Starts from a fixed table of defaults and overlays the settings on it, so the result has the
// same entries in the same order whatever the settings hold; only Key ever changes.
std::vector<KeyBinding> ReadKeyBindings(
    const std::function<std::optional<std::string>(std::string_view settingKey)>& setting) {
    std::vector<KeyBinding> bindings = {
        {KeyAction::PenToggle, "Key Pen Toggle", "F5", false},
        {KeyAction::Clean, "Key Clean", "b", true},
    };
    for (KeyBinding& b : bindings) {
        const std::optional<std::string> value = setting ? setting(b.SettingKey) : std::nullopt;
        if (!value)
            continue;
        const auto first = value->find_first_not_of(" \t");
        const auto last = value->find_last_not_of(" \t");
        // " F6 " gives first 1, last 2 and the key "F6".
        b.Key = first == std::string::npos ? std::string() : value->substr(first, last - first + 1);
    }
    return bindings;
}

} // namespace brivanta
