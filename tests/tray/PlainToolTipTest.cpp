// SPDX-License-Identifier: GPL-3.0-or-later
// The tray tooltip shows a language file's text as it is written, markup included.
#include "platform/qt/TrayBackendQt.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>

namespace brivanta {
namespace {

struct TipCase {
    const char* name;
    const char* text;
};

class PlainToolTipTest : public ::testing::TestWithParam<TipCase> {};

TEST_P(PlainToolTipTest, ShowsEveryCharacterAndNoMarkup) {
    const QString tip = PlainToolTip(GetParam().text);
    // The tooltip renders as rich text (what the toolkit does with it); what the user reads
    // is the text itself, and nothing names a resource to load.
    QTextDocument doc;
    doc.setHtml(tip);
    EXPECT_EQ(doc.toPlainText().toStdString(), GetParam().text);
    EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>"))) << tip.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PlainToolTipTest,
    ::testing::Values(TipCase{"Plain", "Brivanta: camera connected"},
                      TipCase{"Bold", "<b>Connected</b>"},
                      TipCase{"Colour", "<font color=red>Disconnected</font>"},
                      TipCase{"LocalImage", "<img src=\"file:///etc/hostname\">"},
                      TipCase{"Entities", "Tom &amp; Jerry < 3 > 2"},
                      TipCase{"Utf8", "\xe5\xb7\xb2\xe9\x80\xa3\xe6\x8e\xa5"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace brivanta
