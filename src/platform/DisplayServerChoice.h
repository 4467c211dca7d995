// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivanta {

/// The two kinds of desktop session the platform implementations are made for.
enum class DisplayServerKind {
    X11,     ///< an X server (Xorg; XWayland's windows only, when chosen on a Wayland desktop)
    Wayland, ///< a Wayland compositor, through its own protocols
};

/// The setting "Display Server": "auto" (the default, also for an empty value), "x11" or
/// "wayland", without regard to case and blanks around it.
enum class DisplayServerPreference { Auto, X11, Wayland };

/// Empty for a value that is none of the three.
[[nodiscard]] std::optional<DisplayServerPreference> ParseDisplayServerPreference(std::string_view text);

/// What the environment tells of the session.
struct DisplaySessionFacts {
    DisplayServerPreference Preference = DisplayServerPreference::Auto;
    std::string WaylandDisplay; ///< $WAYLAND_DISPLAY; empty when unset
    std::string SessionType;    ///< $XDG_SESSION_TYPE; empty when unset
    std::string X11Display;     ///< $DISPLAY; empty when unset
};

/// The session kind in use and why, in words for the log.
struct DisplayServerDecision {
    DisplayServerKind Kind = DisplayServerKind::X11;
    std::string Reason;
    friend bool operator==(const DisplayServerDecision&, const DisplayServerDecision&) = default;
};

/// Wayland when the setting asks for it or, left to "auto", in a Wayland session: a
/// compositor to talk to ($WAYLAND_DISPLAY) and a session that calls itself "wayland", or
/// does not say and has no X display beside it. X11 otherwise, and whenever there is no
/// compositor to talk to. A session that calls itself "x11" stays on X11 even when a
/// compositor runs inside it (a nested one): the desktop the user sees is the X server's.
[[nodiscard]] DisplayServerDecision ChooseDisplayServer(const DisplaySessionFacts& facts);

/// The facts of this process's environment, with the setting's value (an unknown one counts
/// as "auto"; `unknownSetting` then says so for the log).
[[nodiscard]] DisplaySessionFacts CurrentDisplaySession(std::string_view setting,
                                                        std::string* unknownSetting = nullptr);

[[nodiscard]] const char* DisplayServerName(DisplayServerKind kind) noexcept;

} // namespace brivanta
