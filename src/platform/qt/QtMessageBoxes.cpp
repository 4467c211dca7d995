// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/QtMessageBoxes.h"

#include "platform/Log.h"

#include <QMessageBox>
#include <QString>

namespace brivanta {

// Writes caption and text to the log, shows them in a message box and waits in exec() for the
// answer. Both views are read as UTF-8 by their length, so they need no terminating null. The
// button set fixes the default and escape buttons, and the answer is translated to a MessageResult
// at the end.
MessageResult QtMessageBoxes::Show(std::string_view text, std::string_view caption,
                                   MessageButtons buttons) {
    const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString qcaption = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    if (qcaption.isEmpty())
        qcaption = QStringLiteral("Brivanta");

    // A user without a screen, and a test, reads the box here.
    std::string line(caption.empty() ? std::string_view("Brivanta") : caption);
    line.append(" | ").append(text);
    Log(logcat::Ui, line);

    QMessageBox box;
    box.setWindowTitle(qcaption);
    // Texts come from language files: never let one of them carry markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(qtext);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (buttons == MessageButtons::YesNo) {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Escape, or closing the window, answers No.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    }
    // Shown ahead of exec(), because raise() and activateWindow() act on a window that is already
    // visible.
    box.show();
    box.raise();
    box.activateWindow();
    const int answer = box.exec();
    switch (answer) {
    case QMessageBox::Yes:
        return MessageResult::Yes;
    case QMessageBox::No:
        return MessageResult::No;
    case QMessageBox::Ok:
        return MessageResult::Ok;
    // Any other answer counts as No to a question, so nothing goes ahead without a Yes, and as
    // Cancel to a plain message.
    default:
        return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Cancel;
    }
}

} // namespace brivanta
