// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brivanta {

class MessageBoxes;

/// The chosen language file. Texts are read from the file each time they are needed.
class TextCatalog {
public:
    /// Path of the active language file; empty until SelectLanguage has run.
    const std::string& Path() const noexcept { return path_; }
    void SetPath(std::string path) { path_ = std::move(path); }

    /// The text of key in section, empty when missing, cut to size - 1 characters.
    std::string CatalogText(std::string_view section, std::string_view key,
                            std::size_t size) const;

private:
    std::string path_;
};

/// Shown once at startup when the user's language has no file of its own.
inline constexpr const char* kLanguageFallbackMessage =
    "Sorry, the local language is not supported, application will execute in English.";

/// Chooses the language file from section "System" of programDir + "Language/Language.ini":
/// the entry named by langId ("%x", e.g. 404); else the first entry of the same primary
/// language (407 for de_AT's c07); else the "Default" entry, with the fallback message in an
/// OK box. An entry counts only when it is a plain file name of an existing regular file.
/// programDir ends with "/". A "Default" that names no file is not detected: every text is
/// then empty. True when the user's language was found, false after the fallback.
bool SelectLanguage(TextCatalog& catalog, const std::string& programDir, std::uint16_t langId,
                    MessageBoxes& boxes);

/// The Windows language id of the user's message locale: the first set of LC_ALL,
/// LC_MESSAGES and LANG, read by LangIdFromLocaleName.
std::uint16_t UserDefaultLangId();

/// The Windows language id of a POSIX locale name ("en_US.UTF-8" gives 0x0409, "zh_TW"
/// 0x0404), from ICU. The codeset and modifier are ignored; a name without a country takes
/// the language's usual one ("de" gives 0x0407). Empty, "C" and "POSIX" give 0x0409
/// (English); a language ICU does not know gives 0.
std::uint16_t LangIdFromLocaleName(std::string_view locale);

/// Turns each two-character sequence backslash-n into a line break ("\n"; the toolkit
/// breaks lines at LF alone, and a CR would show as a stray glyph).
std::string ExpandLineBreaks(std::string_view text);

} // namespace brivanta
