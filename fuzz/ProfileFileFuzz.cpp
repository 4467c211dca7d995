// SPDX-License-Identifier: GPL-3.0-or-later
// The profile file on arbitrary bytes: every lookup agrees with the section listing, and a
// write of one key changes that key and nothing else that the reader sees.
#include "FuzzSupport.h"

#include "settings/ProfileFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <map>

namespace {

using brivanta::ProfileFile;
using brivanta::ProfileSnapshot;

bool HasAny(std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
}
// Only space and tab count as blanks here; line ends are left for the validity checks.
bool Blank(char c) { return c == ' ' || c == '\t'; }
// Returns a view into the caller's characters, so these must outlive it. Text made only of blanks
// becomes empty.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && Blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && Blank(s.back()))
        s.remove_suffix(1);
    return s;
}
// Folds ASCII letters only, whatever the locale; other bytes stay as they are.
std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

/// Everything the reader sees: (section, key) folded to lower case -> value.
std::map<std::pair<std::string, std::string>, std::string> Everything(const ProfileSnapshot& s) {
    // Emplace keeps the first value when two entries fold to the same pair, and the map's ordering
    // makes comparisons independent of the file's order.
    std::map<std::pair<std::string, std::string>, std::string> all;
    for (const std::string& section : s.SectionNames())
        for (const auto& [key, value] : s.SectionEntries(section))
            all.emplace(std::pair{Lower(section), Lower(key)}, value);
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string section = in.ConsumeRandomLengthString(24);
    const std::string key = in.ConsumeRandomLengthString(24);
    const std::string value = in.ConsumeRandomLengthString(48);
    const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::string text = in.ConsumeRemainingBytesAsString();

    // The same scratch name is truncated on every run, so nothing written by an earlier input
    // remains.
    ProfileFile file(brivanta::fuzz::WriteScratch("Setting.ini", text));
    // Taken before the write below, since it is the baseline for the lookups and for the final
    // comparison.
    const ProfileSnapshot before = file.Load();
    FUZZ_CHECK(before.Loaded());

    // Lookups agree with the listing, and with the key-by-key calls.
    for (const std::string& s : before.SectionNames()) {
        FUZZ_CHECK(before.HasSection(s));
        for (const auto& [k, v] : before.SectionEntries(s)) {
            const auto found = before.FindValue(s, k);
            FUZZ_CHECK(found.has_value() && *found == v);
            // The size behaves like a buffer with room for a terminator: with 5, "abcdef" may give
            // at most "abcd". Sizes 0 and 1 both give an empty string.
            const std::string got = before.GetString(s, k, "", cut);
            FUZZ_CHECK(got.size() < std::max<std::size_t>(cut, 1) && v.compare(0, got.size(), got) == 0);
            FUZZ_CHECK(before.GetInt(s, k, 7) == (v.empty() ? 7 : brivanta::ParseProfileInt(v)));
        }
    }
    FUZZ_CHECK(file.FindValue(section, key) == before.FindValue(section, key));

    // The write round trip.
    const bool validSection =
        !Trim(section).empty() && !HasAny(section, std::string_view("\r\n\0]", 4));
    // The first character is judged after trimming, so "  ;x" is refused as a key just like ";x".
    const std::string_view k = Trim(key);
    const bool validKey = !k.empty() && !HasAny(key, std::string_view("\r\n\0=", 4)) &&
                          k.front() != '[' && k.front() != ';' && k.front() != '#';
    const bool validValue = !HasAny(value, std::string_view("\r\n\0", 3));
    const bool written = file.WriteString(section, key, value);
    // Checked in both directions: a valid triple must be written, and one bad part is enough for a
    // refusal.
    FUZZ_CHECK(written == (validSection && validKey && validValue));
    const ProfileSnapshot after = file.Load();
    auto seenBefore = Everything(before);
    auto seenAfter = Everything(after);
    if (!written) {
        FUZZ_CHECK(seenBefore == seenAfter);
        return 0;
    }
    // The reader drops blanks around a value and one pair of quotes around it.
    const std::string_view v = Trim(value);
    // True if reading back should give the exact bytes. A lone quote still counts as plain, while
    // "a" in quotes does not, because the reader would strip them.
    const bool plainValue = v.size() == value.size() &&
                            !(v.size() >= 2 && v.front() == '"' && v.back() == '"');
    const auto now = after.FindValue(Trim(section), k);
    FUZZ_CHECK(now.has_value());
    if (plainValue)
        FUZZ_CHECK(*now == value);
    // Folded like the map's keys. Erasing the pair from both maps covers a replaced key and a
    // newly added one alike, as erasing an absent key does nothing; whatever remains must match.
    const std::pair<std::string, std::string> target{Lower(Trim(section)), Lower(k)};
    seenBefore.erase(target);
    seenAfter.erase(target);
    FUZZ_CHECK(seenBefore == seenAfter);
    return 0;
}
