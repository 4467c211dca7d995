// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/SensorControls.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

namespace brivanta::pensim {

namespace {

// What the automatic gain settles on for a bright picture: none.
constexpr std::int32_t AutomaticGain = 0;
// Gain 64 doubles the signal.
constexpr double GainPerDoubling = 64.0;

// The whole text must be a number that fits, so trailing characters, an overflow or an empty text
// give no value. A bare "0x" is too short for the prefix test and fails as decimal at the x.
std::optional<long long> ParseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    long long v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v, base);
    if (ec != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return v;
}

// The words are views into `line` and must not outlive its text. Runs of blanks yield no empty
// words, and a trailing carriage return is dropped.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

std::string Hex(std::uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", id);
    return text;
}

} // namespace

// Both automatic modes start switched on, so exposure time and gain are inactive until their mode
// is changed. Find's results for these four ids are used without a null check elsewhere, so all
// four must stay in the list.
SensorControls::SensorControls() {
    controls_ = {
        {AutoExposureId,
         "auto_exposure",
         "menu",
         0,
         3,
         1,
         ExposureAperturePriority,
         ExposureAperturePriority,
         {ExposureManual, ExposureAperturePriority}},
        {ExposureTimeId, "exposure_time_absolute", "int", 3, 2047, 1, 166, AutomaticExposure, {}},
        {AutoGainId, "gain_automatic", "bool", 0, 1, 1, 1, 1, {}},
        {GainId, "gain", "int", 0, 255, 1, 0, AutomaticGain, {}},
    };
}

// The pointer leads into controls_ itself, so writing through it changes the control. It stays
// valid while the list is not resized.
SensorControl* SensorControls::Find(std::uint32_t id) noexcept {
    const auto it = std::find_if(controls_.begin(), controls_.end(),
                                 [id](const SensorControl& c) { return c.id == id; });
    return it == controls_.end() ? nullptr : &*it;
}

const SensorControl* SensorControls::Find(std::uint32_t id) const noexcept {
    return const_cast<SensorControls*>(this)->Find(id);
}

// Worked out from the mode controls' current values on each call, so a change of mode takes effect
// at once with no flag to update.
bool SensorControls::Inactive(const SensorControl& c) const noexcept {
    if (c.id == ExposureTimeId) {
        return Find(AutoExposureId)->value != ExposureManual;
    }
    if (c.id == GainId) {
        return Find(AutoGainId)->value != 0;
    }
    return false;
}

// In an automatic mode the stored exposure time or gain is ignored. Exposure time 166 with gain
// 64, both manual, gives 2 * 2 = 4. Gain acts linearly: 128 gives a factor of 3.
double SensorControls::LightFactor() const noexcept {
    const bool autoExposure = Find(AutoExposureId)->value != ExposureManual;
    const bool autoGain = Find(AutoGainId)->value != 0;
    // Held as a double so that the division by the integer ReferenceExposure keeps its fraction.
    const double exposure = autoExposure ? AutomaticExposure : Find(ExposureTimeId)->value;
    const double gain = autoGain ? AutomaticGain : Find(GainId)->value;
    return exposure / ReferenceExposure * (1.0 + gain / GainPerDoubling);
}

std::string SensorControls::Answer(std::string_view request) {
    const std::vector<std::string_view> w = Words(request);
    if (w.size() == 1 && w[0] == "list") {
        std::ostringstream out;
        for (const SensorControl& c : controls_) {
            out << "control " << Hex(c.id) << ' ' << c.name << ' ' << c.type << ' ' << c.minimum
                << ' ' << c.maximum << ' ' << c.step << ' ' << c.defaultValue << ' ' << c.value
                << ' ' << (Inactive(c) ? "inactive" : "-");
            if (!c.menu.empty()) {
                out << ' ';
                for (std::size_t i = 0; i < c.menu.size(); ++i) {
                    out << (i ? "," : "") << c.menu[i];
                }
            }
            out << '\n';
        }
        out << "end";
        return out.str();
    }
    if ((w.size() == 2 && w[0] == "get") || (w.size() == 3 && w[0] == "set")) {
        const auto id = ParseNumber(w[1]);
        // The range is checked before the cast, since a larger number would otherwise wrap round
        // and could match a real id.
        SensorControl* c =
            id && *id >= 0 && *id <= 0xffffffffLL ? Find(static_cast<std::uint32_t>(*id)) : nullptr;
        if (!c) {
            return "error EINVAL";
        }
        // Reading is answered before the inactive test, so an inactive control still reports its
        // stored value.
        if (w[0] == "get") {
            return "ok " + std::to_string(c->value);
        }
        const auto v = ParseNumber(w[2]);
        if (!v) {
            return "error EINVAL";
        }
        // A client must therefore switch the mode to manual before it sets the exposure time or
        // gain. A malformed value has already been refused with EINVAL by now, even for an
        // inactive control.
        if (Inactive(*c)) {
            return "error EACCES";
        }
        // Clamping comes before the menu test, so auto exposure 9 is taken as 3, while 2 lies
        // within the range but not in the menu and is refused.
        long long taken = std::clamp<long long>(*v, c->minimum, c->maximum);
        if (!c->menu.empty()) {
            if (std::find(c->menu.begin(), c->menu.end(), taken) == c->menu.end()) {
                return "error EINVAL";
            }
        } else if (c->step > 1) {
            // Rounds down to a whole number of steps counted from the minimum, not from zero: with
            // minimum 3 and step 5, 12 becomes 8.
            taken = c->minimum + (taken - c->minimum) / c->step * c->step;
        }
        c->value = static_cast<std::int32_t>(taken);
        // Replies with the stored value, which can differ from the one requested.
        return "ok " + std::to_string(c->value);
    }
    return "error EINVAL";
}

} // namespace brivanta::pensim
