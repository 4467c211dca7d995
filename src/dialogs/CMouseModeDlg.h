// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QRadioButton;

namespace brivanta {

class TextCatalog;

/// The mouse-mode dialog (dialog 190): "Yes" (mouse only, "Operation Mode" 1) or "No"
/// (toolbar, 0), each written into the settings file at once; OK then applies the settings.
/// Escape closes it without applying; a choice already written stays in the file.
class CMouseModeDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdGroup = 1096;
    static constexpr int kIdYes = 1097;
    static constexpr int kIdNo = 1098;
    static constexpr int kIdNotice = 1099;
    static constexpr std::size_t kTextSize = 256;

    /// settingsPath: the program's "Setting.ini"; applySettings runs after OK.
    CMouseModeDlg(const TextCatalog& catalog, std::string settingsPath,
                  std::function<void()> applySettings);

    /// The chosen mode; what the file held when the dialog opened until a choice.
    std::int32_t Mode() const { return mode_; }

    void accept() override;

private:
    void Choose(std::int32_t mode);

    std::string settingsPath_;
    std::function<void()> applySettings_;
    std::int32_t mode_ = 0;
};

} // namespace brivanta
