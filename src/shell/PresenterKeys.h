// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The global keys of a presenter remote without the window system: which keys the settings
// name for which action, and which of them the program holds in each mode.
#include "tracking/TrackingMode.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta {

/// What a global key does.
enum class KeyAction {
    PenToggle, ///< between the pen and the mouse (from the eraser: the mouse)
    Clean,     ///< the clean button (the remotes' "blank screen" key)
};

/// One global key: the action, its key of section SETTING, and the X key name it has (empty:
/// none).
struct KeyBinding {
    KeyAction Action;
    std::string SettingKey;
    std::string Key;
    /// Held only while the pen or the eraser is chosen: in mouse mode the user works with the
    /// programs, whose texts need these keys.
    bool DrawingOnly;
    friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

/// The bindings with their keys from the settings: `setting` gives a key's value, or empty
/// when the settings file does not have it (then the default stands: "Key Pen Toggle" F5,
/// "Key Clean" b). A value with only spaces, or empty, takes the key away. (Page Down and Page
/// Up are the board's, which takes them while it shows.)
[[nodiscard]] std::vector<KeyBinding> ReadKeyBindings(
    const std::function<std::optional<std::string>(std::string_view settingKey)>& setting);

/// The binding's key is held in `mode`.
[[nodiscard]] constexpr bool KeyWanted(const KeyBinding& binding, TrackingMode mode) noexcept {
    return !binding.Key.empty() && (!binding.DrawingOnly || mode != TrackingMode::Mouse);
}

/// The mode a press of the pen toggle chooses.
[[nodiscard]] constexpr TrackingMode ToggledMode(TrackingMode mode) noexcept {
    return mode == TrackingMode::Mouse ? TrackingMode::Pen : TrackingMode::Mouse;
}

} // namespace brivanta
