// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/TrayBackend.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brivanta {

/// What the owner of the tray icon hands over in one step.
struct TrayMenuInfo {
    /// Receives the command chosen in the popup menu, after the menu has closed.
    std::function<void(int command)> Owner;
    /// The menu shown on a right click; the owner keeps it alive. May be null (no menu).
    const PopupMenu* Menu = nullptr;
    /// Asked with 0 before the menu is shown; the menu opens when it returns nonzero. The
    /// owner binds whatever argument it needs into the callable. May be empty.
    std::function<int(int code)> PreMenu;
};

/// The notification-area icon: a list of icons with one tooltip each, of which at most one
/// is shown, and the popup menu of a right click.
class CTrayIcon {
public:
    static constexpr int kIconId = 0;               ///< identifier of the one icon
    static constexpr std::size_t kTipLength = 127;  ///< characters of a tooltip kept

    /// modalActive is set while the popup menu is open.
    CTrayIcon(TrayBackend& backend, std::atomic<bool>& modalActive);
    /// Removes the icon if it is still shown.
    ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    /// Takes the owner's menu; a host that shows menus itself gets it at once, with the same
    /// pre-menu question and ModalActive while it is open as a right click gives.
    void SetMenuInfo(TrayMenuInfo info);

    /// Loads the icon file and adds it with tip; its number, or -1 (nothing added) when the
    /// file cannot be loaded.
    int AddIconFromFile(const std::string& path, const std::string& tip);

    /// Appends icon and tip; returns the icon's number (its position in the list).
    int AddIcon(TrayIconHandle icon, const std::string& tip);

    /// Shows icon number n, or removes the icon when n is -1. 1 when the icon is already as
    /// asked, 0 for a number that is not in the list, else the host's answer (1 or 0). After
    /// a removal the icon list is empty.
    int ShowIcon(int n);

    /// The host's message about the icon: opens the menu on the right button's release,
    /// swallows the left double click. 1 when it acted, 0 otherwise (another identifier, any
    /// other message).
    int OnTrayNotify(int id, TrayMessage message);

    /// Number of icons in the list.
    int IconCount() const noexcept { return static_cast<int>(icons_.size()); }
    /// The icon shown now; empty when none.
    std::optional<TrayIconHandle> CurrentIcon() const noexcept { return current_; }
    /// The tooltip of the icon shown now (cut to kTipLength); empty when none.
    const std::string& CurrentTip() const noexcept { return tip_; }

private:
    void ExportMenu();

    TrayBackend& backend_;
    std::atomic<bool>& modalActive_;
    std::vector<TrayIconHandle> icons_;
    std::vector<std::string> tips_;
    std::optional<TrayIconHandle> current_;
    std::string tip_;
    TrayMenuInfo menu_;
};

} // namespace brivanta
