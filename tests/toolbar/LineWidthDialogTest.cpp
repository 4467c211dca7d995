// SPDX-License-Identifier: GPL-3.0-or-later
// The custom line width dialog on Qt's offscreen platform: what the slider, the label and
// OK or Cancel make of the width handed in.
#include "annotation/CLineWidthDlg.h"
#include "settings/TextCatalog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace brivanta {
namespace {

// Creates the one QApplication on first use and hands out the same one afterwards. It is never
// deleted, so no Qt teardown runs at exit. The platform variable is set before the constructor
// runs, because that is where Qt picks its platform plugin.
QApplication& App() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static rather than locals of the first call.
    static int argc = 1;
    static char name[] = "toolbar_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

class LineWidthDialog : public ::testing::Test {
protected:
    // App() comes first because widgets can't be built without a QApplication. The catalog file is
    // written and closed before SetPath names it, and each test gets its own directory.
    void SetUp() override {
        App();
        char pattern[] = "/tmp/linewidth-XXXXXX";
        dir = ::mkdtemp(pattern);
        std::ofstream(dir / "English.ini") << "[String Table]\nOK Button=Take it\n"
                                              "Cancel Button=Leave it\n"
                                              "[Custom Line Dialog]\nCaption=Line Width\n";
        catalog.SetPath((dir / "English.ini").string());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    /// Runs the dialog modally, doing `act` inside its loop, then pressing the named button.
    int Run(CLineWidthDlg& dialog, const std::function<void()>& act, const char* button) {
        // The timer is queued before exec() blocks and fires once the dialog's own event loop
        // runs. The click then ends that loop, so exec() returns the result. The button is looked
        // up by object name, such as "IDOK", not by its visible text, and must exist.
        QTimer::singleShot(0, &dialog, [&dialog, act, button] {
            act();
            dialog.findChild<QPushButton*>(QString::fromLatin1(button))->click();
        });
        return dialog.exec();
    }

    std::filesystem::path dir;
    TextCatalog catalog;
};

TEST_F(LineWidthDialog, TakesItsTextsFromTheCatalogAndItsRangeFromTheSlider) {
    CLineWidthDlg dialog(catalog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Line Width"));
    EXPECT_EQ(dialog.findChild<QPushButton*>("IDOK")->text(), QStringLiteral("Take it"));
    EXPECT_EQ(dialog.findChild<QPushButton*>("IDCANCEL")->text(), QStringLiteral("Leave it"));
    EXPECT_EQ(dialog.Slider()->minimum(), 3);
    EXPECT_EQ(dialog.Slider()->maximum(), 100);
    EXPECT_EQ(dialog.Slider()->tickInterval(), 5);
    EXPECT_EQ(dialog.Slider()->pageStep(), 5);
}

// The label shows the number handed in, while OK gives back a width within the slider's range of 3
// to 100. So 1 is shown as 1 but accepted as 3, and 250 is shown as 250 but accepted as 100.
TEST_F(LineWidthDialog, OkAtOnceKeepsAWidthInRangeAndRaisesOneBelowIt) {
    const struct {
        int in, label, out;
    } cases[] = {{3, 3, 3}, {1, 1, 3}, {57, 57, 57}, {250, 250, 100}};
    for (const auto& c : cases) {
        CLineWidthDlg dialog(catalog);
        dialog.SetWidth(c.in);
        EXPECT_EQ(dialog.Label()->text(), QString::number(c.label)) << "handed " << c.in;
        EXPECT_EQ(Run(dialog, [] {}, "IDOK"), QDialog::Accepted);
        EXPECT_EQ(dialog.Width(), c.out) << "handed " << c.in;
    }
}

TEST_F(LineWidthDialog, TheLabelFollowsTheSliderToTheRightEnd) {
    CLineWidthDlg dialog(catalog);
    dialog.SetWidth(5);
    QString shown;
    EXPECT_EQ(Run(dialog,
                  [&] {
                      dialog.Slider()->triggerAction(QAbstractSlider::SliderToMaximum);
                      // Read inside the dialog's loop, before OK is pressed, so it proves that the
                      // label changes with the slider and not just on closing.
                      shown = dialog.Label()->text();
                  },
                  "IDOK"),
              QDialog::Accepted);
    EXPECT_EQ(shown, QStringLiteral("100"));
    EXPECT_EQ(dialog.Width(), 100);
}

// One page step would take the slider from 12 to 17; Cancel must still leave Width() at the 12
// handed in.
TEST_F(LineWidthDialog, CancelAfterMovingTheSliderKeepsTheWidth) {
    CLineWidthDlg dialog(catalog);
    dialog.SetWidth(12);
    EXPECT_EQ(Run(dialog,
                  [&] { dialog.Slider()->triggerAction(QAbstractSlider::SliderPageStepAdd); },
                  "IDCANCEL"),
              QDialog::Rejected);
    EXPECT_EQ(dialog.Width(), 12);
}

} // namespace
} // namespace brivanta
