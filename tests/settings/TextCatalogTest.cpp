// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/TextCatalog.h"

#include "platform/fake/RecordingMessageBoxes.h"
#include "settings/ProfileFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brivanta {
namespace {

using test::ScopedEnv;
using test::TempDir;

/// A program folder with a language index; each test adds the files it needs.
class SelectLanguageTest : public ::testing::Test {
protected:
    TempDir dir;
    // Ends in a slash, as the language folder's name is appended directly to it.
    std::string ProgramDir() const { return dir.Path().string() + "/"; }
    // Writes the whole index anew under `[System]`. Tests that do not call it run without an
    // index.
    void Index(const std::string& entries) { dir.Write("Language/Language.ini", "[System]\n" + entries); }
    std::string Lang(const std::string& name) const { return dir.File("Language/" + name); }

    TextCatalog catalog;
    RecordingMessageBoxes boxes;
};

TEST_F(SelectLanguageTest, OwnLanguageFileNoMessage) {
    // The index key is the language id in hexadecimal without leading zeros: 0x0404 is looked up
    // as "404".
    Index("404=Chinese.ini\nDefault=English.ini\n");
    dir.Write("Language/Chinese.ini", "[String Table]\nMenu_Exit=\xE9\x80\x80\xE5\x87\xBA\n");
    SelectLanguage(catalog, ProgramDir(), 0x0404, boxes);
    EXPECT_EQ(catalog.Path(), Lang("Chinese.ini"));
    EXPECT_TRUE(boxes.Boxes.empty());
    // Section and key are found although their case differs from the file's, and the UTF-8 bytes
    // of the text come back unchanged.
    EXPECT_EQ(catalog.CatalogText("string table", "menu_exit", 150), "\xE9\x80\x80\xE5\x87\xBA");
}

// `Index` holds the entries for the language index, each time without a usable file for language
// 407.
struct FallbackCase {
    const char* Name;
    std::string Index;
};

class LanguageFallback : public SelectLanguageTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(LanguageFallback, UsesDefaultAndSaysSoOnce) {
    Index(GetParam().Index);
    dir.Write("Language/English.ini", "[String Table]\nMenu_Exit=Exit\n");
    // A folder with the name of a language file: a check for mere existence would accept it.
    std::filesystem::create_directories(dir.File("Language/Folder.ini"));
    // This file exists and could be read, so the case that points to it fails for one reason only,
    // that it lies outside the language folder.
    dir.Write("outside.ini", "[String Table]\nMenu_Exit=Elsewhere\n");
    SelectLanguage(catalog, ProgramDir(), 0x0407, boxes);
    EXPECT_EQ(catalog.Path(), Lang("English.ini"));
    // Fatal because the next lines read the first element, which an empty list does not have.
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Sorry, the local language is not supported, application will execute in English.");
    EXPECT_EQ(boxes.Boxes[0].Buttons, MessageButtons::Ok);
}

// The rows go from no entry at all to entries whose target is empty, missing, a folder or outside
// the language folder. All end with the default file and a single message.
INSTANTIATE_TEST_SUITE_P(
    Catalog, LanguageFallback,
    ::testing::Values(FallbackCase{"NoEntry", "409=English.ini\nDefault=English.ini\n"},
                      FallbackCase{"EmptyValue", "407=\nDefault=English.ini\n"},
                      FallbackCase{"MissingFile", "407=Deutsch.ini\nDefault=English.ini\n"},
                      FallbackCase{"FolderIsNoFile", "407=Folder.ini\nDefault=English.ini\n"},
                      FallbackCase{"PathOutsideLanguageFolder", "407=../outside.ini\nDefault=English.ini\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

struct PrimaryCase {
    const char* Name;
    std::uint16_t LangId;
    const char* File; // nullptr: the default, with the message
};

class LanguageByPrimary : public SelectLanguageTest, public ::testing::WithParamInterface<PrimaryCase> {};

TEST_P(LanguageByPrimary, TakesTheSameLanguageOfAnotherCountryBeforeTheDefault) {
    // The entry for 40c names a file that is not there, and "xyz" is no hexadecimal id. The search
    // through the other entries must pass over both without harm.
    Index("409=English.ini\n407=Deutsch.ini\n40c=Missing.ini\nxyz=Deutsch.ini\nDefault=English.ini\n");
    dir.Write("Language/English.ini", "[String Table]\nMenu_Exit=Exit\n");
    dir.Write("Language/Deutsch.ini", "[String Table]\nMenu_Exit=Beenden\n");
    const bool found = SelectLanguage(catalog, ProgramDir(), GetParam().LangId, boxes);
    const char* file = GetParam().File ? GetParam().File : "English.ini";
    EXPECT_EQ(catalog.Path(), Lang(file));
    // The result tells whether a file for the language was found. It is false for the default
    // taken as a last resort, even though the catalog then has a path and can be used.
    EXPECT_EQ(found, GetParam().File != nullptr);
    EXPECT_EQ(boxes.Boxes.size(), GetParam().File ? 0u : 1u);
}

// The low ten bits of an id are the language and the rest is the country. 0x0809 and 0x0409 both
// give 9, so British English takes the entry 409, and 0x0c07 and 0x0807 both give 7 and take 407.
// French gives 0x0c, whose one entry has no file, and Italian gives 0x10, which is not listed, so
// both use the default.
INSTANTIATE_TEST_SUITE_P(
    Catalog, LanguageByPrimary,
    ::testing::Values(PrimaryCase{"EnglishBritain", 0x0809, "English.ini"},
                      PrimaryCase{"GermanAustria", 0x0c07, "Deutsch.ini"},
                      PrimaryCase{"GermanSwitzerland", 0x0807, "Deutsch.ini"},
                      PrimaryCase{"FrenchWithMissingFileFallsBack", 0x040c, nullptr},
                      PrimaryCase{"ItalianNotListed", 0x0410, nullptr}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(SelectLanguageTest, NoIndexGivesEmptyTextsNeverACrash) {
    SelectLanguage(catalog, ProgramDir(), 0x0409, boxes);
    // The message appears here too, although there is no default file to fall back on. Lookups
    // afterwards give empty texts, as they do in a catalog that never had a path.
    EXPECT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(catalog.CatalogText("String Table", "Menu_Exit", 150), "");
    EXPECT_EQ(TextCatalog{}.CatalogText("String Table", "Menu_Exit", 150), "");
}

TEST_F(SelectLanguageTest, LongTextCutToBufferMinusOne) {
    Index("409=English.ini\n");
    dir.Write("Language/English.ini", "[String Table]\nOK Button=" + std::string(80, 'x') + "\n");
    SelectLanguage(catalog, ProgramDir(), 0x0409, boxes);
    // The last argument is a buffer size that counts the terminator, so 50 leaves room for 49 of
    // the 80 characters.
    EXPECT_EQ(catalog.CatalogText("String Table", "OK Button", 50), std::string(49, 'x'));
    EXPECT_EQ(catalog.CatalogText("String Table", "Missing", 50), "");
}

struct LocaleCase {
    const char* Name;
    const char* Locale;
    std::uint16_t LangId;
};

class LocaleLangId : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleLangId, FromIcu) { EXPECT_EQ(LangIdFromLocaleName(GetParam().Locale), GetParam().LangId); }

// The character set after "." and the modifier after "@" play no part. A bare "de" gets its usual
// country and becomes 0x0407. "C", "POSIX" and an empty name count as US English, while an unknown
// language gives 0, which is not the same as that default.
INSTANTIATE_TEST_SUITE_P(Catalog, LocaleLangId,
                         ::testing::Values(LocaleCase{"EnglishUsUtf8", "en_US.UTF-8", 0x0409},
                                           LocaleCase{"ChineseTaiwan", "zh_TW", 0x0404},
                                           LocaleCase{"GermanWithModifier", "de_DE.UTF-8@euro", 0x0407},
                                           LocaleCase{"LanguageOnlyTakesUsualCountry", "de", 0x0407},
                                           LocaleCase{"CLocale", "C", 0x0409},
                                           LocaleCase{"CUtf8", "C.UTF-8", 0x0409},
                                           LocaleCase{"Posix", "POSIX", 0x0409},
                                           LocaleCase{"Empty", "", 0x0409},
                                           LocaleCase{"Unknown", "xx_YY", 0}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(UserDefaultLangId, MessageLocaleOrder) {
    // `LC_ALL` must be out of the way first, since it outranks the other two and a value from the
    // surrounding shell would decide the result.
    ScopedEnv all{"LC_ALL", std::nullopt};
    ScopedEnv messages{"LC_MESSAGES", "zh_TW.UTF-8"};
    ScopedEnv lang{"LANG", "de_DE.UTF-8"};
    EXPECT_EQ(UserDefaultLangId(), 0x0404);
    {
        // Outranks both other variables until the block ends, after which `LC_MESSAGES` counts
        // again.
        ScopedEnv allSet{"LC_ALL", "en_US.UTF-8"};
        EXPECT_EQ(UserDefaultLangId(), 0x0409);
    }
    // An empty value counts as unset, so the choice passes on to `LANG` and gives German instead
    // of the default for an empty name.
    ScopedEnv noMessages{"LC_MESSAGES", ""};
    EXPECT_EQ(UserDefaultLangId(), 0x0407);
    ScopedEnv noLang{"LANG", std::nullopt};
    EXPECT_EQ(UserDefaultLangId(), 0x0409);
}

TEST(ExpandLineBreaks, BackslashNBecomesLineFeed) {
    // In the source, "\\n" stands for the two characters backslash and n, which is how a language
    // file writes a line break within a one-line value.
    EXPECT_EQ(ExpandLineBreaks("Exit?\\nStrokes go."), "Exit?\nStrokes go.");
    EXPECT_EQ(ExpandLineBreaks("a\\n\\nb\\"), "a\n\nb\\");
    // There is no way to escape the pair, so a backslash followed by n is turned into a line break
    // even inside a path. A lone backslash at the end, or one before another letter, stays.
    EXPECT_EQ(ExpandLineBreaks("C:\\new"), "C:\new");
    EXPECT_EQ(ExpandLineBreaks("\\t stays"), "\\t stays");
}

// Every section and key the program reads from a language file.
const std::vector<std::pair<const char*, const char*>> kCatalogKeys = {
    {"String Table", "Dialog_Caption"}, {"String Table", "Dialog Caption"}, {"String Table", "Msg_terminate"},
    {"String Table", "Menu_About"}, {"String Table", "Menu_Calibration"},
    {"String Table", "Menu_ProjectionDistance"}, {"String Table", "Menu_MouseMode"}, {"String Table", "Menu_Exit"},
    {"String Table", "Connect Tooltips"}, {"String Table", "Disconnect Tooltips"},
    {"String Table", "Msg_Camera_NoFind"}, {"String Table", "Pen_Transparency"},
    {"String Table", "Pen_Custom_Color"}, {"String Table", "Pen_Custom_LineSize"},
    {"String Table", "Support File Format"}, {"String Table", "Msg_Save_Failed"},
    {"String Table", "Save Dialog Caption"}, {"String Table", "Msg_Saved"}, {"String Table", "Msg_Replace"},
    {"String Table", "Msg_Name_TooLong"}, {"String Table", "OK Button"}, {"String Table", "Cancel Button"},
    {"String Table", "Msg_Notice"}, {"String Table", "Msg_Distance"}, {"About Dialog", "Caption"},
    {"About Dialog", "Version"}, {"About Dialog", "CopyRight"}, {"CheckEnv Dialog", "Wait-Message"},
    {"CheckEnv Dialog", "NG-Message"}, {"Custom Line Dialog", "Caption"}, {"Calibration Msg", "error"},
    {"Calibration Msg", "correct"}, {"Calibration Msg", "recalibration"}, {"Calibration Msg", "Projection Method"},
    {"Calibration Msg", "desktop"}, {"Calibration Msg", "ceiling"}, {"Calibration Msg", "OK Button"},
    {"Calibration Msg", "Cancel Button"}, {"Projection Distance", "High"}, {"Projection Distance", "Middle"},
    {"Projection Distance", "Low"}};

TEST(ShippedLanguages, EveryIndexedFileCarriesEveryKey) {
    const std::string programDir = std::string(BRIVANTA_DATA_DIR) + "/";
    const ProfileFile index(programDir + "Language/Language.ini");
    const auto entries = index.SectionEntries("System");
    ASSERT_GE(entries.size(), 3u);
    ASSERT_EQ(index.GetString("System", "409", "", 200), "English.ini");
    ASSERT_EQ(index.GetString("System", "Default", "", 200), "English.ini");
    // The "Default" entry is part of the section as well, so the file it names is simply checked a
    // second time.
    for (const auto& [id, file] : entries) {
        SCOPED_TRACE(file);
        TextCatalog catalog;
        // Sets the file directly instead of going through `SelectLanguage`, whose fallback to the
        // default could hide a broken entry.
        catalog.SetPath(programDir + "Language/" + file);
        ASSERT_TRUE(ProfileFile(catalog.Path()).Exists());
        for (const auto& [section, key] : kCatalogKeys)
            EXPECT_FALSE(catalog.CatalogText(section, key, 400).empty()) << section << " / " << key;
        // Both spellings of the caption key are read by the program and have to carry the same
        // text. The second read is limited to 99 characters, so a longer caption would fail here
        // as well.
        EXPECT_EQ(catalog.CatalogText("String Table", "Dialog_Caption", 300),
                  catalog.CatalogText("String Table", "Dialog Caption", 100));
        // `CatalogText` hands out the line break still written as backslash and n; turning it into
        // a real one is left to `ExpandLineBreaks`.
        EXPECT_NE(catalog.CatalogText("String Table", "Msg_terminate", 300).find("\\n"), std::string::npos);
    }
}

} // namespace
} // namespace brivanta
