// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/CAboutDlg.h"

#include "platform/qt/DialogUnits.h"
#include "settings/TextCatalog.h"

#include <QLabel>
#include <QPushButton>

namespace brivanta {
namespace {

// Builds a fixed-size about box: the icon, two text lines and the OK button are placed in dialog
// units, then filled from the text catalog. The public constructor delegates to the protected one,
// whose OkText argument decides whether the button's text is replaced. The catalog is read only
// during construction, so later changes to it do not reach an open box.
QString Text(const TextCatalog& catalog, const char* section, const char* key, std::size_t size) {
    return QString::fromStdString(catalog.CatalogText(section, key, size));
}

} // namespace

CAboutDlg::CAboutDlg(const TextCatalog& catalog, const QIcon& icon)
    : CAboutDlg(catalog, icon, OkText::Catalog) {}

CAboutDlg::CAboutDlg(const TextCatalog& catalog, const QIcon& icon, OkText okText)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
    // Dialog 100: 235 x 55 units, the icon at the left, the two lines to its right, OK at
    // the top right.
    const DialogUnits du(font());
    setFixedSize(du.Size(235, 55));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("IDC_ICON"));
    picture->setGeometry(du.Rect(11, 17, 21, 20));
    // The shorter side gives a square icon that fits the label whichever way the units round.
    const int side = std::min(picture->width(), picture->height());
    picture->setPixmap(icon.pixmap(side, side));

    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("IDC_%1").arg(kIdVersion));
    version_->setGeometry(du.Rect(40, 10, 136, 16));
    rights_ = new QLabel(this);
    rights_->setObjectName(QStringLiteral("IDC_%1").arg(kIdRights));
    rights_->setGeometry(du.Rect(40, 28, 136, 16));
    for (QLabel* line : {version_, rights_}) {
        // Plain text keeps Qt from reading markup into catalog strings.
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    // This literal is what remains on the button when okText is Resource.
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("IDOK"));
    ok_->setGeometry(du.Rect(178, 7, 50, 14));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    if (okText == OkText::Catalog)
        ok_->setText(Text(catalog, "String Table", "OK Button", kOkTextSize));
    setWindowTitle(Text(catalog, "About Dialog", "Caption", kTextSize));
    version_->setText(Text(catalog, "About Dialog", "Version", kTextSize));
    rights_->setText(Text(catalog, "About Dialog", "CopyRight", kTextSize));
}

} // namespace brivanta
