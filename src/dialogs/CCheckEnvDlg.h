// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;

namespace brivanta {

class TextCatalog;

/// The start-up environment check: a practically invisible dialog that lives about one
/// second while the mouse worker tests the camera's frames for light. exec() returns 1 when
/// no frame after the fifth had light, 0 otherwise.
class CCheckEnvDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdText = 1089;
    static constexpr int kTimerId = 1840;

    explicit CCheckEnvDlg(const TextCatalog& catalog);

    /// The text shown while the check runs ("Wait-Message").
    QString WaitText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnTimer();

    QLabel* text_ = nullptr;
    QTimer timer_;
};

} // namespace brivanta
