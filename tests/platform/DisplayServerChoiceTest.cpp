// SPDX-License-Identifier: GPL-3.0-or-later
// The choice between the X11 and the Wayland implementations of the platform.
#include "platform/DisplayServerChoice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace brivanta {
namespace {

using enum DisplayServerKind;
using Pref = DisplayServerPreference;

// Follows the choice of display server from the setting's text to the decision.
// ParseDisplayServerPreference turns a word into a preference, CurrentDisplaySession puts a
// preference together with the environment's facts, and ChooseDisplayServer derives from such
// facts a kind and a reason in words. The table of sessions passes its facts in directly, so it
// does not depend on the environment of the test run; the last test sets the variables itself.
TEST(DisplayServerPreference, ParsesTheThreeWordsWithoutRegardToCaseAndBlanks) {
    EXPECT_EQ(ParseDisplayServerPreference(""), Pref::Auto);
    EXPECT_EQ(ParseDisplayServerPreference(" auto"), Pref::Auto);
    EXPECT_EQ(ParseDisplayServerPreference("X11 "), Pref::X11);
    EXPECT_EQ(ParseDisplayServerPreference("\tWayland"), Pref::Wayland);
    // The whole word has to match: neither a beginning nor a longer word containing one is
    // accepted.
    EXPECT_EQ(ParseDisplayServerPreference("x"), std::nullopt);
    EXPECT_EQ(ParseDisplayServerPreference("xwayland"), std::nullopt);
}

struct SessionCase {
    const char* name;
    // Filled by position in the table: preference, WAYLAND_DISPLAY, XDG_SESSION_TYPE, DISPLAY. An
    // empty string stands for a variable that is not set.
    DisplaySessionFacts facts;
    DisplayServerKind kind;
    // A part of the reason, enough to show which rule decided without fixing the whole sentence.
    const char* reasonHas;
};

class DisplayServerChoice : public ::testing::TestWithParam<SessionCase> {};

TEST_P(DisplayServerChoice, FollowsTheSessionUnlessTheSettingForcesOne) {
    const SessionCase& c = GetParam();
    const DisplayServerDecision d = ChooseDisplayServer(c.facts);
    EXPECT_EQ(d.Kind, c.kind);
    EXPECT_NE(d.Reason.find(c.reasonHas), std::string::npos) << d.Reason;
}

// Under Auto these rows give Wayland only if a compositor is named and the session type is wayland
// in any case, or is empty with no X display. So "wayland-1" without a type gives Wayland, but X11
// once DISPLAY is ":0". A forced X11 wins even in a Wayland session; a forced Wayland still needs
// a compositor and otherwise falls back to X11.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayServerChoice,
    ::testing::Values(
        SessionCase{"X11Session", {Pref::Auto, "", "x11", ":0"}, X11, "WAYLAND_DISPLAY is not set"},
        SessionCase{"XvfbWithoutSessionType", {Pref::Auto, "", "", ":99"}, X11, "not set"},
        SessionCase{"WaylandSessionWithXWayland", {Pref::Auto, "wayland-0", "wayland", ":1"}, Wayland,
                    "XDG_SESSION_TYPE=wayland"},
        SessionCase{"SessionTypeInAnyCase", {Pref::Auto, "wayland-0", "Wayland", ""}, Wayland,
                    "a Wayland session"},
        SessionCase{"CompositorAloneWithoutSessionType", {Pref::Auto, "wayland-1", "", ""}, Wayland,
                    "no X display"},
        SessionCase{"CompositorBesideAnXDisplayUntyped", {Pref::Auto, "wayland-1", "", ":0"}, X11,
                    "DISPLAY=:0"},
        SessionCase{"NestedCompositorInAnX11Session", {Pref::Auto, "wayland-1", "x11", ":0"}, X11,
                    "XDG_SESSION_TYPE=x11"},
        SessionCase{"WaylandSessionWithoutCompositor", {Pref::Auto, "", "wayland", ":1"}, X11,
                    "WAYLAND_DISPLAY is not set"},
        SessionCase{"X11ForcedOnWayland", {Pref::X11, "wayland-0", "wayland", ":1"}, X11, "XWayland"},
        SessionCase{"X11ForcedOnX11", {Pref::X11, "", "x11", ":0"}, X11, "\"Display Server\""},
        SessionCase{"WaylandForcedInAnX11Session", {Pref::Wayland, "wayland-1", "x11", ":0"}, Wayland,
                    "\"Display Server\""},
        SessionCase{"WaylandForcedWithoutCompositor", {Pref::Wayland, "", "wayland", ":0"}, X11,
                    "names no compositor"}),
    [](const auto& row) { return std::string(row.param.name); });

// The variables belong to the whole process and stay changed after this test.
TEST(CurrentDisplaySession, ReadsTheEnvironmentAndTakesAnUnknownSettingAsAuto) {
    ::setenv("WAYLAND_DISPLAY", "wayland-7", 1);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    ::unsetenv("DISPLAY");
    std::string unknown;
    const DisplaySessionFacts facts = CurrentDisplaySession("weston", &unknown);
    EXPECT_EQ(facts.Preference, Pref::Auto);
    EXPECT_EQ(facts.WaylandDisplay, "wayland-7");
    EXPECT_EQ(facts.SessionType, "wayland");
    EXPECT_EQ(facts.X11Display, "");
    // The rejected word is handed back in quotes, so a caller can report it although the choice
    // goes on as Auto.
    EXPECT_NE(unknown.find("\"weston\""), std::string::npos) << unknown;

    // Emptied first, so that the check below proves a known word writes no message.
    unknown.clear();
    EXPECT_EQ(CurrentDisplaySession("x11", &unknown).Preference, Pref::X11);
    EXPECT_EQ(unknown, "");
}

} // namespace
} // namespace brivanta
