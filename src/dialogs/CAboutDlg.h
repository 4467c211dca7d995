// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QIcon>

class QLabel;
class QPushButton;

namespace brivanta {

class TextCatalog;

/// The about box (dialog 100) opened from the tray menu: the program's icon, the caption and
/// the version and rights lines of section "About Dialog", and an OK button whose text is the
/// catalog's "OK Button".
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdVersion = 1087;
    static constexpr int kIdRights = 1088;
    static constexpr std::size_t kTextSize = 300;  ///< buffer of the caption and lines
    static constexpr std::size_t kOkTextSize = 50; ///< buffer of the OK text

    CAboutDlg(const TextCatalog& catalog, const QIcon& icon);

protected:
    /// Where the OK button's text comes from: the one difference of the two about classes.
    enum class OkText { Catalog, Resource };
    CAboutDlg(const TextCatalog& catalog, const QIcon& icon, OkText okText);

private:
    QLabel* version_ = nullptr;
    QLabel* rights_ = nullptr;
    QPushButton* ok_ = nullptr;
};

/// The same about box opened from the main dialog's window menu; its OK button keeps "OK".
class CSystemAboutDlg final : public CAboutDlg {
    Q_OBJECT
public:
    CSystemAboutDlg(const TextCatalog& catalog, const QIcon& icon)
        : CAboutDlg(catalog, icon, OkText::Resource) {}
};

} // namespace brivanta
