// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/CalibrationCommand.h"
#include "platform/CommandTarget.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <string>

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;

namespace brivanta {

class TextCatalog;
struct SettingsStore;

/// The projection-method dialog (resource 192): desktop or ceiling mounting. Created hidden at
/// start-up without a parent; it is also the calibration's prompt and notice window, which
/// the calibration command fills through CalibrationPromptPort.
///
/// Controls: OK (1), Cancel (2), radios 1114 "desktop" and 1115 "ceiling", the centred static
/// text 1118; timer 0 (the notices' 2 seconds). The widgets carry the object names "IDC_<id>".
class CProjectionMethodDlg final : public QDialog,
                                   public CommandTarget,
                                   public CalibrationPromptPort {
    Q_OBJECT
public:
    /// `settingsPath` is the program directory + "Setting.ini"; the borrowed objects must
    /// outlive the dialog.
    CProjectionMethodDlg(const TextCatalog& catalog, SettingsStore& settings,
                         std::string settingsPath);

    /// Initialises the dialog hidden: placement, the radios preset from "Flip" of the
    /// settings file, the texts. False when it could not be created.
    bool Create();

    /// The calibration command that OK, the radios and timer 0 drive; null: OK and the timer
    /// only hide the dialog, the radios set the flip flag in memory.
    void SetCommand(CalibrationPromptActions* command) noexcept { command_ = command; }

    /// OK (1) and Cancel (2).
    bool OnCommand(int id) override;

    /// The projection method read at initialisation: 0 desktop, 1 ceiling.
    [[nodiscard]] std::int32_t InitialFlip() const noexcept { return initialFlip_; }
    /// The control with that id (1, 2, 1114, 1115, 1118); null for any other id.
    [[nodiscard]] QWidget* Control(std::int32_t id) const;
    [[nodiscard]] bool NoticeTimerActive() const { return noticeTimer_.isActive(); }

    // CalibrationPromptPort
    void SetMessageText(const std::string& text) override;
    void ShowControl(std::int32_t id, bool show) override;
    void EnableControl(std::int32_t id, bool enable) override;
    void CheckMethodRadio(std::int32_t id) override;
    void StartNoticeTimer(std::chrono::milliseconds interval) override;
    void StopNoticeTimer() override;
    void Dismiss() override;
    void ShowDialog() override;

public slots:
    void accept() override;
    void reject() override;

private:
    void OnRadio(std::int32_t id);
    void OnTimer();

    const TextCatalog& catalog_;
    SettingsStore& settings_;
    std::string settingsPath_;
    CalibrationPromptActions* command_ = nullptr;
    std::int32_t initialFlip_ = 0;

    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QRadioButton* desktop_ = nullptr;
    QRadioButton* ceiling_ = nullptr;
    QButtonGroup* method_ = nullptr;
    QLabel* message_ = nullptr;
    QTimer noticeTimer_; // timer 0
};

} // namespace brivanta
