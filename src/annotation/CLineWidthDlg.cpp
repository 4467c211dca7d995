// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/CLineWidthDlg.h"

#include "platform/qt/DialogUnits.h"
#include "settings/TextCatalog.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace brivanta {

namespace {
// The size passed with each catalog lookup for the caption and the two buttons.
constexpr std::size_t kTextBuffer = 200;
}

CLineWidthDlg::CLineWidthDlg(const TextCatalog& catalog, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CLineWidthDlg"));
    // The positions below are in dialog units, which du turns into pixels from this dialog's font,
    // so the layout grows with the font.
    const DialogUnits du(font());
    setFixedSize(du.Size(188, 95));
    const auto text = [&catalog](const char* section, const char* key) {
        return QString::fromStdString(catalog.CatalogText(section, key, kTextBuffer));
    };
    setWindowTitle(text("Custom Line Dialog", "Caption"));

    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken); // etched
    frame->setGeometry(du.Rect(7, 7, 174, 58));

    label_ = new QLabel(QStringLiteral("1"), this);
    label_->setObjectName(QStringLiteral("IDC_1080"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setTextFormat(Qt::PlainText);
    label_->setGeometry(du.Rect(14, 14, 160, 12));

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("IDC_1079"));
    // The range is set before valueChanged is connected. Moving the slider from its initial 0 up
    // to 3 therefore leaves the label at "1" until SetWidth or the user changes it.
    slider_->setRange(kMinWidth, kMaxWidth);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setTickInterval(5);
    slider_->setPageStep(5);
    slider_->setSingleStep(1);
    slider_->setGeometry(du.Rect(14, 30, 160, 28));
    // The label follows the slider while it moves.
    connect(slider_, &QSlider::valueChanged, this,
            [this](int value) { label_->setText(QString::number(value)); });

    auto* ok = new QPushButton(text("String Table", "OK Button"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setDefault(true);
    ok->setGeometry(du.Rect(77, 74, 50, 14));
    connect(ok, &QPushButton::clicked, this, &CLineWidthDlg::accept);
    auto* cancel = new QPushButton(text("String Table", "Cancel Button"), this);
    cancel->setObjectName(QStringLiteral("IDCANCEL"));
    cancel->setGeometry(du.Rect(131, 74, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &CLineWidthDlg::reject);
}

void CLineWidthDlg::SetWidth(std::int32_t width) {
    width_ = width;
    {
        // The slider keeps to its range; the label shows the number as handed in.
        const QSignalBlocker quiet(slider_);
        // The slider clamps: 150 puts it at 100, 1 puts it at 3. With signals on, the label would
        // briefly take the clamped number before the line below writes the real one.
        slider_->setValue(width);
    }
    label_->setText(QString::number(width));
}

// Takes the slider's value before the dialog closes, so Width() is already right when exec()
// returns. Cancel goes through reject(), which leaves width_ alone: after SetWidth(1), OK gives 3
// and Cancel gives 1.
void CLineWidthDlg::accept() {
    width_ = slider_->value();
    QDialog::accept();
}

} // namespace brivanta
