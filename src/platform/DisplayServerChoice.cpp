// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DisplayServerChoice.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace brivanta {

namespace {

// Trims both ends and lowers the case, so " Wayland " becomes "wayland". Blanks inside stay: "x
// 11" matches no known word.
std::string Normalised(std::string_view text) {
    // The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    std::string word(text);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word;
}

// An unset variable becomes an empty string, as constructing a std::string from null is undefined.
// A variable set to nothing therefore counts as unset.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::optional<DisplayServerPreference> ParseDisplayServerPreference(std::string_view text) {
    const std::string word = Normalised(text);
    if (word.empty() || word == "auto")
        return DisplayServerPreference::Auto;
    if (word == "x11")
        return DisplayServerPreference::X11;
    if (word == "wayland")
        return DisplayServerPreference::Wayland;
    return std::nullopt;
}

// An explicit preference is settled in the switch; only Auto goes on to weigh the session type and
// the X display. Wayland is never returned without a compositor name.
DisplayServerDecision ChooseDisplayServer(const DisplaySessionFacts& facts) {
    using enum DisplayServerKind;
    const bool compositor = !facts.WaylandDisplay.empty();
    // Only the comparisons use the normalised type; the reason at the end quotes the raw value.
    const std::string type = Normalised(facts.SessionType);
    switch (facts.Preference) {
    case DisplayServerPreference::X11:
        if (compositor)
            return {X11, "the setting \"Display Server\" asks for it (on a Wayland desktop only "
                         "the windows of XWayland are reached)"};
        return {X11, "the setting \"Display Server\" asks for it"};
    case DisplayServerPreference::Wayland:
        if (!compositor)
            return {X11, "the setting \"Display Server\" asks for Wayland, but WAYLAND_DISPLAY "
                         "names no compositor"};
        return {Wayland, "the setting \"Display Server\" asks for it (WAYLAND_DISPLAY=" +
                             facts.WaylandDisplay + ")"};
    case DisplayServerPreference::Auto:
        break;
    }
    if (!compositor)
        return {X11, "WAYLAND_DISPLAY is not set"};
    if (type == "wayland")
        return {Wayland, "a Wayland session (WAYLAND_DISPLAY=" + facts.WaylandDisplay +
                             ", XDG_SESSION_TYPE=wayland)"};
    // An unnamed session is decided by DISPLAY: empty gives Wayland here, while ":0" gives X11
    // just below.
    if (type.empty() && facts.X11Display.empty())
        return {Wayland, "WAYLAND_DISPLAY=" + facts.WaylandDisplay +
                             " and no X display (XDG_SESSION_TYPE is not set)"};
    if (type.empty())
        return {X11, "XDG_SESSION_TYPE is not set and DISPLAY=" + facts.X11Display +
                         " is there beside WAYLAND_DISPLAY=" + facts.WaylandDisplay};
    // Any other named type ends here, "tty" as well as "x11".
    return {X11, "XDG_SESSION_TYPE=" + facts.SessionType + " (WAYLAND_DISPLAY=" +
                     facts.WaylandDisplay + " is a compositor inside that session)"};
}

// `unknownSetting` is written only for an unknown value and otherwise keeps its old content, so
// pass an empty string to tell the two apart.
DisplaySessionFacts CurrentDisplaySession(std::string_view setting, std::string* unknownSetting) {
    DisplaySessionFacts facts;
    const auto preference = ParseDisplayServerPreference(setting);
    if (!preference && unknownSetting)
        *unknownSetting = "the setting \"Display Server\" is \"" + std::string(setting) +
                          "\", which is none of auto, x11 and wayland: taken as auto";
    facts.Preference = preference.value_or(DisplayServerPreference::Auto);
    facts.WaylandDisplay = Environment("WAYLAND_DISPLAY");
    facts.SessionType = Environment("XDG_SESSION_TYPE");
    facts.X11Display = Environment("DISPLAY");
    return facts;
}

const char* DisplayServerName(DisplayServerKind kind) noexcept {
    return kind == DisplayServerKind::Wayland ? "Wayland" : "X11";
}

} // namespace brivanta
