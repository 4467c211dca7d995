// SPDX-License-Identifier: GPL-3.0-or-later
// The presenter keys' settings and the modes in which each key is held.
#include "shell/PresenterKeys.h"

#include <gtest/gtest.h>

#include <map>

namespace brivanta {
namespace {

// Checks how key settings become bindings and in which modes a binding's key is held. From turns a
// map into the lookup that ReadKeyBindings calls, so no settings file is needed. The tests rely on
// the order of the result: pen toggle first, clean second.
std::vector<KeyBinding> From(const std::map<std::string, std::string>& file) {
    return ReadKeyBindings([&file](std::string_view key) -> std::optional<std::string> {
        const auto it = file.find(std::string(key));
        // Absent and empty must stay apart: nullopt keeps the default key, while an empty string
        // removes it.
        return it == file.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
}

TEST(PresenterKeys, TheRemotesKeysByDefaultAndTheSettingsReplaceOrRemoveThem) {
    const auto defaults = From({});
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_EQ(defaults[0].Key, "F5");
    EXPECT_EQ(defaults[1].Key, "b");

    const auto set = From({{"Key Pen Toggle", " F9 "}, {"Key Clean", ""}});
    EXPECT_EQ(set[0].Key, "F9");
    EXPECT_EQ(set[1].Key, "") << "an empty value takes the key away";
    EXPECT_EQ(From({{"Key Clean", "  "}})[1].Key, "") << "so does one of spaces";
}

TEST(PresenterKeys, OnlyThePenToggleIsHeldInMouseMode) {
    for (const KeyBinding& b : From({})) {
        EXPECT_TRUE(KeyWanted(b, TrackingMode::Pen)) << b.SettingKey;
        EXPECT_TRUE(KeyWanted(b, TrackingMode::Eraser)) << b.SettingKey;
        EXPECT_EQ(KeyWanted(b, TrackingMode::Mouse), b.Action == KeyAction::PenToggle) << b.SettingKey;
    }
    KeyBinding none = From({{"Key Pen Toggle", ""}})[0];
    // A binding without a key is not held, even for the pen toggle.
    EXPECT_FALSE(KeyWanted(none, TrackingMode::Mouse));
    EXPECT_EQ(ToggledMode(TrackingMode::Mouse), TrackingMode::Pen);
    EXPECT_EQ(ToggledMode(TrackingMode::Pen), TrackingMode::Mouse);
    // The eraser toggles to the mouse, not to the pen.
    EXPECT_EQ(ToggledMode(TrackingMode::Eraser), TrackingMode::Mouse);
}

} // namespace
} // namespace brivanta
