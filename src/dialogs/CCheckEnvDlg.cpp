// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/CCheckEnvDlg.h"

#include "capture/CGrabberCallback.h"
#include "platform/qt/DialogUnits.h"
#include "settings/TextCatalog.h"

#include <QLabel>

#include <atomic>

namespace brivanta {
namespace {

// Set by the first tick of any check in this process and never cleared, so a second check
// would end at its first tick.
std::atomic<bool> g_firstTickSeen{false};

} // namespace

CCheckEnvDlg::CCheckEnvDlg(const TextCatalog& catalog)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(WindowTitle(catalog.CatalogText("CheckEnv Dialog", "Caption", 300), "Check Environment"));
    const DialogUnits du(font());
    resize(du.Size(187, 42));
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("IDC_1089"));
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignCenter);
    text_->setGeometry(du.Rect(7, 14, 173, 14));
    text_->setText(QString::fromStdString(catalog.CatalogText("CheckEnv Dialog", "Wait-Message", 300)));

    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CCheckEnvDlg::OnTimer);
}

QString CCheckEnvDlg::WaitText() const { return text_->text(); }

void CCheckEnvDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // One pixel, where it would have been: the check is meant to go unnoticed.
    setFixedSize(1, 1);
    CGrabberCallback::Instance().ResetEnvCheckCounters();
    timer_.start(1);
}

void CCheckEnvDlg::OnTimer() {
    timer_.stop();
    if (g_firstTickSeen.load()) {
        done(CGrabberCallback::Instance().FramesWithLight() == 0 ? 1 : 0);
        return;
    }
    // Hiding a dialog ends its modal loop here, so it stays a single pixel instead.
    timer_.start(1000);
    g_firstTickSeen.store(true);
}

} // namespace brivanta
