// SPDX-License-Identifier: GPL-3.0-or-later
// The about box, the projection-distance and the mouse-mode dialogs on Qt's offscreen
// platform: what they show, what they write at once and what only OK applies.
#include "dialogs/CAboutDlg.h"
#include "dialogs/CDistanceDlg.h"
#include "dialogs/CMouseModeDlg.h"
#include "dialogs/CProjectionMethodDlg.h"
#include "settings/SettingsStore.h"
#include "settings/ProfileFile.h"
#include "settings/TextCatalog.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>

namespace brivanta {
namespace {

using test::TempDir;

// The settings-dialog tests write an ini file into a temporary directory, construct the dialog on
// its path, drive its real widgets and read the file back. The shared fixture supplies the
// directory, a text catalog loaded from the strings below, and a callback that counts how often a
// dialog applies its settings. File content and callback count are checked separately, because a
// choice reaches the file on the click while the callback runs only on OK. The about-box tests
// need only the catalog.
const char* const kLanguage = "[String Table]\n"
                              "OK Button=Fine\n"
                              "Msg_Distance=How far?\n"
                              "Msg_Notice=<b>Notice</b>\n"
                              "[Projection Distance]\n"
                              "High=far\nMiddle=middle\nLow=near\n"
                              "[About Dialog]\n"
                              "Caption=About it\nVersion=Version 9\nCopyRight=<i>(C) us</i>\n";

class SetupDialogs : public ::testing::Test {
protected:
    // GoogleTest runs this once for each suite, and both SetupDialogs and DistanceOpening inherit
    // it.
    static void SetUpTestSuite() {
        // Must precede the QApplication, which picks its platform plugin while it is constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication keeps a reference to argc and uses argv for its whole
        // lifetime, which outlasts this function.
        static int argc = 1;
        static char name[] = "tray_dialog_tests";
        static char* argv[] = {name, nullptr};
        // A process may hold only one QApplication, so the second suite to start reuses the first
        // one's.
        if (!QApplication::instance())
            app_ = new QApplication(argc, argv);
    }

    SetupDialogs() { catalog.SetPath(dir.Write("English.ini", kLanguage)); }

    // Puts `lines` under the [SETTING] header and returns the path the dialogs take. As a
    // constructor argument it runs before the dialog opens the file.
    std::string Settings(const std::string& lines) {
        return dir.Write("Setting.ini", "[SETTING]\n" + lines);
    }
    // Opens the file afresh on each call, so a test sees what was really written and not what the
    // dialog remembers.
    std::optional<std::string> Stored(const std::string& key) const {
        return ProfileFile(dir.File("Setting.ini")).FindValue("SETTING", key);
    }
    // Finds a child by object name, "IDC_" plus the decimal id. The result is null if the name is
    // missing or belongs to a widget that is not a W.
    template <typename W> static W* Control(QWidget& dialog, int id) {
        return dialog.findChild<W*>(QStringLiteral("IDC_%1").arg(id));
    }
    static QPushButton* Ok(QWidget& dialog) {
        return dialog.findChild<QPushButton*>(QStringLiteral("IDOK"));
    }

    // Declared before the catalog, so it is destroyed after it and the language file's directory
    // outlasts its reader.
    TempDir dir;
    TextCatalog catalog;
    int applied = 0;
    std::function<void()> apply = [this] { ++applied; };

private:
    static inline QApplication* app_ = nullptr;
};

// --- projection distance ---

struct DistanceRow {
    const char* name;
    // Kept as text so that a row can also store something that is not a number.
    const char* stored;
    int checkedId; // 0: none
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class DistanceOpening : public SetupDialogs, public ::testing::WithParamInterface<DistanceRow> {};

TEST_P(DistanceOpening, ChecksTheChoiceOfTheStoredThreshold) {
    const DistanceRow& row = GetParam();
    CDistanceDlg dialog(catalog, Settings(std::string("Threshold=") + row.stored + "\n"), apply);
    // Checks all three buttons, so a row proves that the others are clear too: "210" wants Middle
    // checked, High and Low not. An id of 0 equals none of them and wants all three clear.
    for (const int id : {CDistanceDlg::kIdHigh, CDistanceDlg::kIdMiddle, CDistanceDlg::kIdLow}) {
        auto* radio = Control<QRadioButton>(dialog, id);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->isChecked(), id == row.checkedId) << id;
    }
}

// Only exact values select a button: 180 lies between 150 and 210 but is not rounded to either.
INSTANTIATE_TEST_SUITE_P(Thresholds, DistanceOpening,
                         ::testing::Values(DistanceRow{"Far150", "150", CDistanceDlg::kIdHigh},
                                           DistanceRow{"Middle210", "210", CDistanceDlg::kIdMiddle},
                                           DistanceRow{"Near230", "230", CDistanceDlg::kIdLow},
                                           DistanceRow{"Other180", "180", 0},
                                           DistanceRow{"Text", "abc", 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SetupDialogs, DistanceChoiceIsWrittenAtOnceAndEscapeKeepsItWithoutApplying) {
    CDistanceDlg dialog(catalog, Settings("Threshold=150\nFlip=1\n"), apply);
    Control<QRadioButton>(dialog, CDistanceDlg::kIdMiddle)->click();
    EXPECT_EQ(Stored("Threshold"), "210");
    EXPECT_EQ(dialog.Threshold(), 210);
    // QDialog calls reject() for the Escape key, so this stands for the key press.
    dialog.reject();
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(Stored("Threshold"), "210");
    EXPECT_EQ(Stored("Flip"), "1") << "other keys are untouched";
}

TEST_F(SetupDialogs, DistanceOkRereadsTheFileAndApplies) {
    CDistanceDlg dialog(catalog, Settings("Threshold=150\n"), apply);
    Control<QRadioButton>(dialog, CDistanceDlg::kIdLow)->click();
    // Someone else changed the file meanwhile: OK takes what the file holds now.
    ASSERT_TRUE(ProfileFile(dir.File("Setting.ini")).WriteString("SETTING", "Threshold", "210"));
    // The Low button is still the selected one here, so a final 210 can only have come from the
    // file, not from the selection.
    Ok(dialog)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Threshold(), 210);
    EXPECT_EQ(Stored("Threshold"), "210");
    EXPECT_EQ(applied, 1);
}

// With 180 no button is checked, so OK has no choice to store, yet the callback still runs once.
TEST_F(SetupDialogs, DistanceOkWithAnUnlistedThresholdWritesNothingAndStillApplies) {
    CDistanceDlg dialog(catalog, Settings("Threshold=180\n"), apply);
    Ok(dialog)->click();
    EXPECT_EQ(Stored("Threshold"), "180");
    EXPECT_EQ(applied, 1);
}

TEST_F(SetupDialogs, DistanceTextsComeFromTheCatalog) {
    CDistanceDlg dialog(catalog, Settings(""), apply);
    EXPECT_EQ(Control<QGroupBox>(dialog, CDistanceDlg::kIdGroup)->title(), "How far?");
    EXPECT_EQ(Ok(dialog)->text(), "Fine");
    EXPECT_EQ(Control<QRadioButton>(dialog, CDistanceDlg::kIdHigh)->text(), "far");
    EXPECT_EQ(Control<QRadioButton>(dialog, CDistanceDlg::kIdMiddle)->text(), "middle");
    EXPECT_EQ(Control<QRadioButton>(dialog, CDistanceDlg::kIdLow)->text(), "near");
}

// --- mouse mode ---

TEST_F(SetupDialogs, MouseModeOpensOnTheStoredModeAndNoneForAnyOther) {
    for (const auto& [stored, yes, no] : {std::tuple{"1", true, false}, std::tuple{"0", false, true},
                                          std::tuple{"2", false, false}}) {
        SCOPED_TRACE(stored);
        // Each round rewrites the settings file before its dialog reads it.
        CMouseModeDlg dialog(catalog, Settings(std::string("Operation Mode=") + stored + "\n"), apply);
        EXPECT_EQ(Control<QRadioButton>(dialog, CMouseModeDlg::kIdYes)->isChecked(), yes);
        EXPECT_EQ(Control<QRadioButton>(dialog, CMouseModeDlg::kIdNo)->isChecked(), no);
    }
}

TEST_F(SetupDialogs, MouseModeYesIsWrittenAtOnceAndEscapeDoesNotApply) {
    CMouseModeDlg dialog(catalog, Settings("Operation Mode=0\n"), apply);
    Control<QRadioButton>(dialog, CMouseModeDlg::kIdYes)->click();
    EXPECT_EQ(Stored("Operation Mode"), "1");
    dialog.reject();
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(Stored("Operation Mode"), "1");
}

TEST_F(SetupDialogs, MouseModeOkAppliesAndWritesOnlyAKnownMode) {
    {
        CMouseModeDlg dialog(catalog, Settings("Operation Mode=1\n"), apply);
        Control<QRadioButton>(dialog, CMouseModeDlg::kIdNo)->click();
        Ok(dialog)->click();
        EXPECT_EQ(Stored("Operation Mode"), "0");
        EXPECT_EQ(dialog.Mode(), 0);
    }
    {
        CMouseModeDlg dialog(catalog, Settings("Operation Mode=2\n"), apply);
        Ok(dialog)->click();
        EXPECT_EQ(Stored("Operation Mode"), "2");
    }
    // One for each of the two dialogs: the unknown mode 2 is left in the file, but its OK applies
    // as well.
    EXPECT_EQ(applied, 2);
}

TEST_F(SetupDialogs, MouseModeNoticeAndOkFromTheCatalogAsPlainText) {
    CMouseModeDlg dialog(catalog, Settings(""), apply);
    auto* notice = Control<QLabel>(dialog, CMouseModeDlg::kIdNotice);
    EXPECT_EQ(notice->text(), "<b>Notice</b>");
    // text() returns the same string whether or not the label renders markup, so the format needs
    // its own check.
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    EXPECT_EQ(Ok(dialog)->text(), "Fine");
    // The test catalog has no entry for this text or the group title, so both are the defaults
    // used when a text is missing.
    EXPECT_EQ(Control<QRadioButton>(dialog, CMouseModeDlg::kIdYes)->text(), "Yes");
    EXPECT_EQ(Control<QGroupBox>(dialog, CMouseModeDlg::kIdGroup)->title(), "Mouse Mode Select");
}

// --- projection method ---

// Its prompt and notices show the catalog's texts as they stand: a "\n" in them stays.
TEST_F(SetupDialogs, ProjectionMethodMessageShowsTheTextAsItStands) {
    SettingsStore settings;
    CProjectionMethodDlg dialog(catalog, settings, Settings(""));
    ASSERT_TRUE(dialog.Create());
    // The doubled backslash puts two characters, a backslash and an n, into the text; they must
    // not turn into a line break.
    dialog.SetMessageText("Hold the pen still.\\nThen lift it.");
    auto* message = Control<QLabel>(dialog, projection_dialog::Message);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text().toStdString(), "Hold the pen still.\\nThen lift it.");
}

// --- about box ---

TEST_F(SetupDialogs, AboutBoxesShowTheCatalogsCaptionAndLinesAndDifferOnlyInOk) {
    CAboutDlg tray(catalog, QIcon());
    CSystemAboutDlg windowMenu(catalog, QIcon());
    for (QDialog* about : {static_cast<QDialog*>(&tray), static_cast<QDialog*>(&windowMenu)}) {
        EXPECT_EQ(about->windowTitle(), "About it");
        EXPECT_EQ(Control<QLabel>(*about, CAboutDlg::kIdVersion)->text(), "Version 9");
        auto* rights = Control<QLabel>(*about, CAboutDlg::kIdRights);
        EXPECT_EQ(rights->text(), "<i>(C) us</i>");
        EXPECT_EQ(rights->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(Ok(tray)->text(), "Fine");
    // The catalog's "Fine" is not used here: this box keeps a fixed "OK".
    EXPECT_EQ(Ok(windowMenu)->text(), "OK");
}

TEST_F(SetupDialogs, AboutBoxWithoutItsSectionIsEmpty) {
    // Replaces the fixture's language file before the dialog is built. Without the [About Dialog]
    // section the texts stay empty, with no default put in their place.
    catalog.SetPath(dir.Write("Bare.ini", "[String Table]\nOK Button=Fine\n"));
    CAboutDlg about(catalog, QIcon());
    EXPECT_EQ(about.windowTitle(), "");
    EXPECT_EQ(Control<QLabel>(about, CAboutDlg::kIdVersion)->text(), "");
    EXPECT_EQ(Control<QLabel>(about, CAboutDlg::kIdRights)->text(), "");
}

} // namespace
} // namespace brivanta
