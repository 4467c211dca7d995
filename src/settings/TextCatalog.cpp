// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/TextCatalog.h"

#include "platform/Log.h"
#include "platform/MessageBoxes.h"
#include "settings/ProfileFile.h"

#include <unicode/uloc.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace brivanta {

namespace {

// Chooses the language file that a TextCatalog reads its texts from, and works out the user's
// language id from the environment. UserDefaultLangId turns a locale name into a Windows language
// id, which is the form SelectLanguage expects for its search of "Language.ini". SelectLanguage
// then sets the catalog's path, and CatalogText gives empty text as long as no path is set.
constexpr std::uint16_t kEnglishUs = 0x0409;
constexpr std::size_t kIndexBuffer = 200;

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder or a
    // dangling link does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// The primary language of a Windows language id (its low ten bits).
constexpr std::uint16_t PrimaryLanguage(std::uint16_t langId) { return langId & 0x3FF; }

/// A language file is named by a plain file name inside the "Language" folder; anything
/// else ("../x", "/etc/x") is not taken from the index.
bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

} // namespace

std::string TextCatalog::CatalogText(std::string_view section, std::string_view key,
                                     std::size_t size) const {
    if (path_.empty())
        return {};
    return ProfileFile(path_).GetString(section, key, "", size);
}

bool SelectLanguage(TextCatalog& catalog, const std::string& programDir, std::uint16_t langId,
                    MessageBoxes& boxes) {
    const std::string languageDir = programDir + "Language/";
    const ProfileFile index(languageDir + "Language.ini");

    const auto usable = [&](const std::string& name) {
        // The name is checked before the disk is asked, so the empty text of a missing key is
        // refused without building a path to the folder itself.
        return IsPlainFileName(name) && IsRegularFile(languageDir + name);
    };
    char key[8];
    // Lower-case hexadecimal without leading zeros: 0x0409 looks up the key "409". Four digits and
    // the terminator fit the buffer for any 16-bit id.
    std::snprintf(key, sizeof key, "%x", static_cast<unsigned>(langId));
    const std::string name = index.GetString("System", key, "", kIndexBuffer);
    if (usable(name)) {
        catalog.SetPath(languageDir + name);
        return true;
    }
    // Another country's file of the same language (English for en_GB, German for de_AT)
    // reads better than the default: the first entry whose primary language matches.
    for (const auto& [entryKey, value] : index.SectionEntries("System")) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entryKey.c_str(), &end, 16);
        // Keys that are not wholly hexadecimal are passed over. "Default" needs this: strtoul
        // reads "Defa" and stops at "u", so the end test drops it. The upper limit keeps the cast
        // below from cutting off digits.
        if (end == entryKey.c_str() || *end != '\0' || id > 0xFFFF)
            continue;
        // 0x0809 and 0x0409 both have 0x009 in their low ten bits, so they match each other.
        if (PrimaryLanguage(static_cast<std::uint16_t>(id)) != PrimaryLanguage(langId))
            continue;
        const std::string file = CutToBuffer(value, kIndexBuffer);
        if (usable(file)) {
            catalog.SetPath(languageDir + file);
            return true;
        }
    }

    const std::string fallback = index.GetString("System", "Default", "", kIndexBuffer);
    if (IsPlainFileName(fallback)) {
        catalog.SetPath(languageDir + fallback);
    } else {
        Log(logcat::Shell, "no usable \"Default\" language in " + index.Path());
        catalog.SetPath({});
    }
    Log(logcat::Shell, std::string("no language file for language id ") + key);
    boxes.Show(kLanguageFallbackMessage, {}, MessageButtons::Ok);
    // False means that no file for the language was found; the catalog may still have the default
    // file set.
    return false;
}

std::uint16_t LangIdFromLocaleName(std::string_view locale) {
    // Cuts off encoding and modifier, so "de_AT.UTF-8" becomes "de_AT". Without either mark the
    // whole name is kept.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return kEnglishUs;
    std::string id(locale);

    char country[ULOC_COUNTRY_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getCountry(id.c_str(), country, sizeof country, &status);
    if (U_SUCCESS(status) && country[0] == '\0') {
        // A user language id always names a country; take the language's usual one.
        char full[ULOC_FULLNAME_CAPACITY] = {};
        char language[ULOC_LANG_CAPACITY] = {};
        status = U_ZERO_ERROR;
        // ICU completes "de" to "de_Latn_DE", from which language and country are joined again as
        // "de_DE". If a step fails, the name is used as it came; ICU calls return at once on a
        // failed status, so one check after them is enough.
        uloc_addLikelySubtags(id.c_str(), full, sizeof full, &status);
        if (U_SUCCESS(status)) {
            uloc_getLanguage(full, language, sizeof language, &status);
            uloc_getCountry(full, country, sizeof country, &status);
        }
        if (U_SUCCESS(status) && language[0] != '\0' && country[0] != '\0')
            id = std::string(language) + "_" + country;
    }
    return static_cast<std::uint16_t>(uloc_getLCID(id.c_str()) & 0xFFFF);
}

std::uint16_t UserDefaultLangId() {
    // The order is the POSIX precedence for messages. An empty variable counts as unset, but "C"
    // ends the search and gives US English.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return LangIdFromLocaleName(value);
    }
    return kEnglishUs;
}

std::string ExpandLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Turns a backslash followed by "n" into one line break and skips both characters. A
        // backslash before anything else, or at the very end, is copied as it is.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace brivanta
