// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/CProjectionMethodDlg.h"

#include "platform/qt/DialogUnits.h"
#include "platform/qt/MonitorScreen.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsStore.h"
#include "settings/TextCatalog.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace brivanta {
namespace {

namespace dlg = projection_dialog;

QString FromText(const std::string& text) { return QString::fromStdString(text); }

} // namespace

CProjectionMethodDlg::CProjectionMethodDlg(const TextCatalog& catalog, SettingsStore& settings,
                                           std::string settingsPath)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      catalog_(catalog), settings_(settings), settingsPath_(std::move(settingsPath)) {
    setWindowTitle(QStringLiteral("Projection Method"));
    const DialogUnits du(font());
    setFixedSize(du.Size(187, 87));

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("IDC_1118"));
    message_->setTextFormat(Qt::PlainText); // a language file must not inject markup
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setGeometry(du.Rect(7, 7, 173, 28));

    desktop_ = new QRadioButton(QStringLiteral("Desktop"), this);
    desktop_->setObjectName(QStringLiteral("IDC_1114"));
    desktop_->setGeometry(du.Rect(28, 42, 64, 12));
    ceiling_ = new QRadioButton(QStringLiteral("Ceiling"), this);
    ceiling_->setObjectName(QStringLiteral("IDC_1115"));
    ceiling_->setGeometry(du.Rect(104, 42, 64, 12));
    method_ = new QButtonGroup(this);
    method_->setExclusive(true);
    method_->addButton(desktop_, dlg::Desktop);
    method_->addButton(ceiling_, dlg::Ceiling);
    connect(method_, &QButtonGroup::idClicked, this, [this](int id) { OnRadio(id); });

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("IDC_1"));
    ok_->setDefault(true);
    ok_->setGeometry(du.Rect(28, 64, 50, 14));
    connect(ok_, &QPushButton::clicked, this, [this] { OnCommand(dlg::Ok); });
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("IDC_2"));
    cancel_->setGeometry(du.Rect(109, 64, 50, 14));
    connect(cancel_, &QPushButton::clicked, this, [this] { OnCommand(dlg::Cancel); });

    // Timer 0: the handler does not look at which notice started it.
    noticeTimer_.setSingleShot(false);
    connect(&noticeTimer_, &QTimer::timeout, this, &CProjectionMethodDlg::OnTimer);
}

bool CProjectionMethodDlg::Create() {
    // Its lower edge a little below the middle of the monitor, horizontally centred.
    if (const QRect g = DialogMonitorGeometry(); !g.isEmpty())
        move(g.x() + g.width() / 2 - width() / 2, g.y() + g.height() / 2 - height());

    initialFlip_ = ProfileFile(settingsPath_).GetInt(kSettingsSection, "Flip", 0) != 0 ? 1 : 0;
    CheckMethodRadio(initialFlip_ != 0 ? dlg::Ceiling : dlg::Desktop);

    const auto text = [this](const char* key) {
        return FromText(catalog_.CatalogText(calibration_text::Section, key, calibration_text::kSize));
    };
    setWindowTitle(text("Projection Method"));
    desktop_->setText(text("desktop"));
    ceiling_->setText(text("ceiling"));
    ok_->setText(text("OK Button"));
    cancel_->setText(text("Cancel Button"));

    winId(); // the native window exists from now on, hidden
    return true;
}

QWidget* CProjectionMethodDlg::Control(std::int32_t id) const {
    switch (id) {
    case dlg::Ok:
        return ok_;
    case dlg::Cancel:
        return cancel_;
    case dlg::Desktop:
        return desktop_;
    case dlg::Ceiling:
        return ceiling_;
    case dlg::Message:
        return message_;
    default:
        return nullptr;
    }
}

bool CProjectionMethodDlg::OnCommand(int id) {
    switch (id) {
    case dlg::Ok:
        if (command_)
            command_->AcceptPrompt(); // closes the dialog itself once the run has started
        else
            Dismiss();
        return true;
    case dlg::Cancel:
        Dismiss();
        return true;
    default:
        return false;
    }
}

// Enter and Escape, and the frame's close button, end up here: both keep the window.
void CProjectionMethodDlg::accept() { OnCommand(dlg::Ok); }
void CProjectionMethodDlg::reject() { OnCommand(dlg::Cancel); }

void CProjectionMethodDlg::OnRadio(std::int32_t id) {
    if (command_)
        command_->SelectMethod(id);
    else
        settings_.Flip = id == dlg::Ceiling ? 1 : 0;
}

void CProjectionMethodDlg::OnTimer() {
    if (command_) {
        command_->NoticeTimerFired();
        return;
    }
    StopNoticeTimer();
    Dismiss();
}

void CProjectionMethodDlg::SetMessageText(const std::string& text) {
    // As the catalog has it: only the exit question turns "\n" into line breaks.
    message_->setText(FromText(text));
}

void CProjectionMethodDlg::ShowControl(std::int32_t id, bool show) {
    if (QWidget* w = Control(id))
        w->setVisible(show);
}

void CProjectionMethodDlg::EnableControl(std::int32_t id, bool enable) {
    if (QWidget* w = Control(id))
        w->setEnabled(enable);
}

void CProjectionMethodDlg::CheckMethodRadio(std::int32_t id) {
    if (auto* b = method_->button(id))
        b->setChecked(true);
}

void CProjectionMethodDlg::StartNoticeTimer(std::chrono::milliseconds interval) {
    noticeTimer_.start(interval);
}

void CProjectionMethodDlg::StopNoticeTimer() { noticeTimer_.stop(); }

void CProjectionMethodDlg::Dismiss() {
    // Hidden, not destroyed: the window serves the next prompt. Its notice timer, if one
    // runs, keeps running (a notice dismisses the dialog and shows it again).
    hide();
    setResult(QDialog::Rejected);
}

void CProjectionMethodDlg::ShowDialog() {
    show();
    raise();
    activateWindow();
}

} // namespace brivanta
