// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ScreenSurfaceChoice.h"

#include <algorithm>
#include <cctype>

namespace brivanta {

// Turns the setting's text into a preference, then weighs that preference against the facts about
// the screen to pick a surface and word the reason. Parsing trims and lowers the text first, so "
// Root " matches "root"; an unknown word gives no value rather than Auto, which leaves the
// fallback to the caller.
std::optional<ScreenSurfacePreference> ParseScreenSurfacePreference(std::string_view text) {
    // isspace is undefined for negative values, which a plain char may hold for non-ASCII bytes,
    // hence the cast.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    std::string word(text);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (word.empty() || word == "auto")
        return ScreenSurfacePreference::Auto;
    if (word == "root")
        return ScreenSurfacePreference::Root;
    if (word == "overlay")
        return ScreenSurfacePreference::Overlay;
    return std::nullopt;
}

ScreenSurfaceDecision ChooseScreenSurface(const ScreenSurfaceFacts& facts) {
    using enum ScreenSurfaceKind;
    switch (facts.Preference) {
    case ScreenSurfacePreference::Root:
        return {Root, "the setting \"Screen Surface\" asks for it"};
    case ScreenSurfacePreference::Overlay:
        // Checked before the compositing manager, because an overlay that cannot be made rules out
        // even an explicit request.
        if (!facts.OverlayUnavailable.empty())
            return {Root, "the setting \"Screen Surface\" asks for the overlay, but " +
                              facts.OverlayUnavailable};
        // Unlike under Auto, a missing compositing manager changes only the reason here, not the
        // choice.
        if (!facts.CompositorRunning)
            return {Overlay, "the setting \"Screen Surface\" asks for it (no compositing manager "
                             "runs: the overlay's transparent parts will not show the desktop)"};
        return {Overlay, "the setting \"Screen Surface\" asks for it"};
    case ScreenSurfacePreference::Auto:
        break;
    }
    // Tested first, so that without a compositing manager the reason does not mention an
    // unavailable overlay.
    if (!facts.CompositorRunning)
        return {Root, "no compositing manager runs"};
    if (!facts.OverlayUnavailable.empty())
        return {Root, "a compositing manager runs, but " + facts.OverlayUnavailable +
                          "; drawings on the screen may flicker or stay behind"};
    return {Overlay, "a compositing manager runs"};
}

const char* ScreenSurfaceName(ScreenSurfaceKind kind) noexcept {
    return kind == ScreenSurfaceKind::Overlay ? "overlay" : "root window";
}

} // namespace brivanta
