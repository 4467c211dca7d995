// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/CDistanceDlg.h"

#include "platform/Log.h"
#include "platform/qt/DialogUnits.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace brivanta {
namespace {

// Offers three thresholds and stores a pick in the settings file as soon as its button is clicked.
// The constructor checks the button that matches the stored value, Choose writes a new one, and
// accept reads the file again, writes a listed value back, closes the dialog and then runs the
// callback. The arrays here and choices_ share one index, so a change of order has to be made in
// all of them.
constexpr std::array<std::int32_t, 3> kThresholds{150, 210, 230};
constexpr std::array<int, 3> kIds{CDistanceDlg::kIdHigh, CDistanceDlg::kIdMiddle,
                                  CDistanceDlg::kIdLow};
constexpr std::array<const char*, 3> kResourceTexts{">3M", ">2M", "<2M"};
constexpr std::array<const char*, 3> kCatalogKeys{"High", "Middle", "Low"};

// Only an exact match counts: 210 gives 1, while 200 gives -1, as no nearest choice is sought.
int ChoiceOf(std::int32_t threshold) {
    for (std::size_t i = 0; i < kThresholds.size(); ++i)
        if (kThresholds[i] == threshold)
            return static_cast<int>(i);
    return -1;
}

// A failed write is logged and not reported to the caller, so threshold_ can then differ from what
// the file holds.
void WriteThreshold(const std::string& path, std::int32_t value) {
    ProfileFile file(path);
    if (!file.WriteInt(kSettingsSection, "Threshold", value))
        Log(logcat::Shell, "cannot write \"Threshold\" to " + path);
}

// The fallback 0 is none of kThresholds, so without a stored value no button starts out checked.
std::int32_t ReadThreshold(const std::string& path) {
    return ProfileFile(path).GetInt(kSettingsSection, "Threshold", 0);
}

} // namespace

CDistanceDlg::CDistanceDlg(const TextCatalog& catalog, std::string settingsPath,
                           std::function<void()> applySettings)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint),
      settingsPath_(std::move(settingsPath)), applySettings_(std::move(applySettings)) {
    // Dialog 189: no caption; the title only names the window for the window manager.
    setWindowTitle(WindowTitle(catalog.CatalogText("Projection Distance", "Caption", kTextSize),
                               "Projection Distance"));
    const DialogUnits du(font());
    // The catalog's texts are longer than the resource's: the dialog grows to fit them.
    setMinimumSize(du.Size(201, 77));

    auto* group = new QGroupBox(QStringLiteral("Select Distance"), this);
    group->setObjectName(QStringLiteral("IDC_%1").arg(kIdGroup));
    auto* row = new QHBoxLayout(group);
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        // Siblings in one group box: the three are exclusive.
        auto* radio = new QRadioButton(QString::fromLatin1(kResourceTexts[i]), group);
        radio->setObjectName(QStringLiteral("IDC_%1").arg(kIds[i]));
        // The signal is clicked, which setChecked does not emit, so checking the stored choice
        // below writes nothing. The index is captured by value because the loop is long over when
        // a click comes.
        connect(radio, &QRadioButton::clicked, this, [this, i] { Choose(i); });
        row->addWidget(radio, 1, Qt::AlignHCenter);
        choices_[i] = radio;
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setMinimumSize(du.Size(50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CDistanceDlg::accept);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
    column->addWidget(group);
    column->addWidget(ok, 0, Qt::AlignHCenter);
    // OK comes first, as in the resource: it has the focus, Tab leads on to the choices.
    setTabOrder(ok, choices_[0]);
    setTabOrder(choices_[0], choices_[1]);
    setTabOrder(choices_[1], choices_[2]);
    ok->setFocus();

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

// The file wins over threshold_, so a value changed there while the dialog was open is kept. One
// outside the list, such as 200, is not written back, yet the callback still runs.
void CDistanceDlg::accept() {
    threshold_ = ReadThreshold(settingsPath_);
    if (ChoiceOf(threshold_) >= 0)
        WriteThreshold(settingsPath_, threshold_);
    // The dialog is hidden and its result set before the callback starts. An empty callback is
    // skipped, since calling an empty std::function throws.
    QDialog::accept();
    if (applySettings_)
        applySettings_();
}

} // namespace brivanta
