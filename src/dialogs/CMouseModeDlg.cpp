// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/CMouseModeDlg.h"

#include "platform/Log.h"
#include "platform/qt/DialogUnits.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace brivanta {
namespace {

// Asks a yes-or-no question and keeps the answer as 1 or 0 under this key in the settings file. A
// click on either button goes through Choose, which writes at once; accept then reads the file
// again, writes a valid value back, closes the dialog and runs the callback. Reading and writing
// share the key, so both sides stay on the same entry.
constexpr const char* kKey = "Operation Mode";

void WriteMode(const std::string& path, std::int32_t value) {
    ProfileFile file(path);
    if (!file.WriteInt(kSettingsSection, kKey, value))
        Log(logcat::Shell, "cannot write \"Operation Mode\" to " + path);
}

// The fallback 0 is also the value for No, so without a stored value the dialog opens with No
// checked.
std::int32_t ReadMode(const std::string& path) {
    return ProfileFile(path).GetInt(kSettingsSection, kKey, 0);
}

} // namespace

CMouseModeDlg::CMouseModeDlg(const TextCatalog& catalog, std::string settingsPath,
                             std::function<void()> applySettings)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint),
      settingsPath_(std::move(settingsPath)), applySettings_(std::move(applySettings)) {
    // Dialog 190: no caption; the title only names the window for the window manager.
    setWindowTitle(WindowTitle(catalog.CatalogText("Mouse Mode", "Caption", kTextSize), "Mouse Mode"));
    const DialogUnits du(font());
    // The catalog's notice is longer than the resource's: the dialog grows to fit it.
    setMinimumSize(du.Size(167, 68));

    auto* group = new QGroupBox(QStringLiteral("Mouse Mode Select"), this);
    group->setObjectName(QStringLiteral("IDC_%1").arg(kIdGroup));
    auto* yes = new QRadioButton(QStringLiteral("Yes"), group);
    yes->setObjectName(QStringLiteral("IDC_%1").arg(kIdYes));
    auto* no = new QRadioButton(QStringLiteral("No"), group);
    no->setObjectName(QStringLiteral("IDC_%1").arg(kIdNo));
    auto* row = new QHBoxLayout(group);
    row->addWidget(yes, 1, Qt::AlignHCenter);
    row->addWidget(no, 1, Qt::AlignHCenter);
    // The buttons share the parent group, which makes them exclusive. Only a user's click gets
    // here: the setChecked calls further down emit no clicked signal and so write nothing.
    connect(yes, &QRadioButton::clicked, this, [this] { Choose(1); });
    connect(no, &QRadioButton::clicked, this, [this] { Choose(0); });

    auto* notice = new QLabel(QStringLiteral("Notice : Brivanta will be exit after setting."), this);
    notice->setObjectName(QStringLiteral("IDC_%1").arg(kIdNotice));
    notice->setMinimumWidth(du.X(153));
    notice->setTextFormat(Qt::PlainText);
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setMinimumSize(du.Size(50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CMouseModeDlg::accept);

    // Made without a parent, since addLayout below hands it to the column layout, which then owns
    // it.
    auto* top = new QHBoxLayout;
    top->addWidget(group, 1);
    top->addWidget(ok, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(du.X(7), du.Y(4), du.X(7), du.Y(4));
    column->addLayout(top);
    column->addWidget(notice);
    // OK comes first, as in the resource: it has the focus, Tab leads on to the choices.
    setTabOrder(ok, yes);
    setTabOrder(yes, no);
    ok->setFocus();

    mode_ = ReadMode(settingsPath_);
    // Any other stored number, such as 2, leaves both buttons unchecked, and mode_ keeps that
    // number until a choice is made.
    if (mode_ == 1)
        yes->setChecked(true);
    else if (mode_ == 0)
        no->setChecked(true);

    ok->setText(QString::fromStdString(catalog.CatalogText("String Table", "OK Button", kTextSize)));
    notice->setText(QString::fromStdString(catalog.CatalogText("String Table", "Msg_Notice", kTextSize)));
}

void CMouseModeDlg::Choose(std::int32_t mode) {
    mode_ = mode;
    WriteMode(settingsPath_, mode_);
}

// Takes the mode from the file rather than from mode_, so a change made there in the meantime is
// kept. With no entry yet, the 0 that is read gets written out, so OK alone stores No; a value
// such as 2 is left as it is.
void CMouseModeDlg::accept() {
    mode_ = ReadMode(settingsPath_);
    if (mode_ == 0 || mode_ == 1)
        WriteMode(settingsPath_, mode_);
    QDialog::accept();
    // Runs for an unlisted mode too, and after the dialog is hidden; under exec() it finishes
    // before that call returns.
    if (applySettings_)
        applySettings_();
}

} // namespace brivanta
