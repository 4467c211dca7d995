#include "dialogs/CMouseModeDlg.h"

#include "platform/Log.h"
#include "shell/DialogUnits.h"
#include "shell/ProfileFile.h"
#include "shell/SettingsStore.h"
#include "shell/TextCatalog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace brivanta {
namespace {

constexpr const char* kKey = "Operation Mode";

void WriteMode(const std::string& path, std::int32_t value) {
    ProfileFile file(path);
    if (!file.WriteInt(kSettingsSection, kKey, value))
        Log(logcat::Shell, "cannot write \"Operation Mode\" to " + path);
}

std::int32_t ReadMode(const std::string& path) {
    return ProfileFile(path).GetInt(kSettingsSection, kKey, 0);
}

} // namespace

CMouseModeDlg::CMouseModeDlg(const TextCatalog& catalog, std::string settingsPath,
                             std::function<void()> applySettings)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint),
      settingsPath_(std::move(settingsPath)), applySettings_(std::move(applySettings)) {
    // Dialog 190: no caption; the title only names the window for the window manager.
    setWindowTitle(QStringLiteral("Mouse Mode"));
    const DialogUnits du(font());
    setFixedSize(du.Size(167, 68));

    auto* group = new QGroupBox(QStringLiteral("Mouse Mode Select"), this);
    group->setObjectName(QStringLiteral("IDC_%1").arg(kIdGroup));
    group->setGeometry(du.Rect(7, 4, 100, 30));
    auto* yes = new QRadioButton(QStringLiteral("Yes"), this);
    yes->setObjectName(QStringLiteral("IDC_%1").arg(kIdYes));
    yes->setGeometry(du.Rect(14, 16, 40, 12));
    auto* no = new QRadioButton(QStringLiteral("No"), this);
    no->setObjectName(QStringLiteral("IDC_%1").arg(kIdNo));
    no->setGeometry(du.Rect(60, 16, 40, 12));
    connect(yes, &QRadioButton::clicked, this, [this] { Choose(1); });
    connect(no, &QRadioButton::clicked, this, [this] { Choose(0); });

    auto* notice = new QLabel(QStringLiteral("Notice : Brivanta will be exit after setting."), this);
    notice->setObjectName(QStringLiteral("IDC_%1").arg(kIdNotice));
    notice->setGeometry(du.Rect(7, 38, 153, 26));
    notice->setTextFormat(Qt::PlainText);
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setGeometry(du.Rect(113, 11, 47, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CMouseModeDlg::accept);

    mode_ = ReadMode(settingsPath_);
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

void CMouseModeDlg::accept() {
    mode_ = ReadMode(settingsPath_);
    if (mode_ == 0 || mode_ == 1)
        WriteMode(settingsPath_, mode_);
    QDialog::accept();
    if (applySettings_)
        applySettings_();
}

} // namespace brivanta
