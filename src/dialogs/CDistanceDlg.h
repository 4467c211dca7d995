// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QRadioButton;

namespace brivanta {

class TextCatalog;

/// The projection-distance dialog (dialog 189): three choices that each write "Threshold"
/// into the settings file at once; OK then applies the settings. Escape closes it without
/// applying, so a choice already written takes effect at the next load of the settings.
class CDistanceDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdGroup = 1092;
    static constexpr int kIdHigh = 1093;   ///< ">3M": "Threshold" 150
    static constexpr int kIdMiddle = 1094; ///< ">2M": "Threshold" 210
    static constexpr int kIdLow = 1095;    ///< "<2M": "Threshold" 230
    static constexpr std::size_t kTextSize = 256;

    /// settingsPath: the program's "Setting.ini"; applySettings runs after OK.
    CDistanceDlg(const TextCatalog& catalog, std::string settingsPath,
                 std::function<void()> applySettings);

    /// The chosen threshold; what the file held when the dialog opened until a choice.
    std::int32_t Threshold() const { return threshold_; }

    void accept() override;

private:
    void Choose(std::size_t choice);

    std::string settingsPath_;
    std::function<void()> applySettings_;
    std::array<QRadioButton*, 3> choices_{};
    std::int32_t threshold_ = 0;
};

} // namespace brivanta
