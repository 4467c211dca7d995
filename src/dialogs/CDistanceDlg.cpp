#include "dialogs/CDistanceDlg.h"

#include "platform/Log.h"
#include "shell/DialogUnits.h"
#include "shell/ProfileFile.h"
#include "shell/SettingsStore.h"
#include "shell/TextCatalog.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace brivanta {
namespace {

constexpr std::array<std::int32_t, 3> kThresholds{150, 210, 230};
constexpr std::array<int, 3> kIds{CDistanceDlg::kIdHigh, CDistanceDlg::kIdMiddle,
                                  CDistanceDlg::kIdLow};
constexpr std::array<const char*, 3> kResourceTexts{">3M", ">2M", "<2M"};
constexpr std::array<const char*, 3> kCatalogKeys{"High", "Middle", "Low"};

int ChoiceOf(std::int32_t threshold) {
    for (std::size_t i = 0; i < kThresholds.size(); ++i)
        if (kThresholds[i] == threshold)
            return static_cast<int>(i);
    return -1;
}

void WriteThreshold(const std::string& path, std::int32_t value) {
    ProfileFile file(path);
    if (!file.WriteInt(kSettingsSection, "Threshold", value))
        Log(logcat::Shell, "cannot write \"Threshold\" to " + path);
}

std::int32_t ReadThreshold(const std::string& path) {
    return ProfileFile(path).GetInt(kSettingsSection, "Threshold", 0);
}

} // namespace

CDistanceDlg::CDistanceDlg(const TextCatalog& catalog, std::string settingsPath,
                           std::function<void()> applySettings)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint),
      settingsPath_(std::move(settingsPath)), applySettings_(std::move(applySettings)) {
    // Dialog 189: no caption; the title only names the window for the window manager.
    setWindowTitle(QStringLiteral("Projection Distance"));
    const DialogUnits du(font());
    setFixedSize(du.Size(201, 77));

    auto* group = new QGroupBox(QStringLiteral("Select Distance"), this);
    group->setObjectName(QStringLiteral("IDC_%1").arg(kIdGroup));
    group->setGeometry(du.Rect(7, 7, 187, 40));
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(kResourceTexts[i]), this);
        radio->setObjectName(QStringLiteral("IDC_%1").arg(kIds[i]));
        radio->setGeometry(du.Rect(11 + 61 * static_cast<int>(i), 22, 60, 14));
        connect(radio, &QRadioButton::clicked, this, [this, i] { Choose(i); });
        choices_[i] = radio;
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setGeometry(du.Rect(75, 55, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CDistanceDlg::accept);

    threshold_ = ReadThreshold(settingsPath_);
    if (const int choice = ChoiceOf(threshold_); choice >= 0)
        choices_[static_cast<std::size_t>(choice)]->setChecked(true);

    // QGroupBox and buttons show their titles as plain text.
    group->setTitle(QString::fromStdString(catalog.CatalogText("String Table", "Msg_Distance", kTextSize)));
    ok->setText(QString::fromStdString(catalog.CatalogText("String Table", "OK Button", kTextSize)));
    for (std::size_t i = 0; i < choices_.size(); ++i)
        choices_[i]->setText(QString::fromStdString(
            catalog.CatalogText("Projection Distance", kCatalogKeys[i], kTextSize)));
}

void CDistanceDlg::Choose(std::size_t choice) {
    threshold_ = kThresholds[choice];
    WriteThreshold(settingsPath_, threshold_);
}

void CDistanceDlg::accept() {
    threshold_ = ReadThreshold(settingsPath_);
    if (ChoiceOf(threshold_) >= 0)
        WriteThreshold(settingsPath_, threshold_);
    QDialog::accept();
    if (applySettings_)
        applySettings_();
}

} // namespace brivanta
