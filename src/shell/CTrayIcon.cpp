// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CTrayIcon.h"

#include "settings/ProfileFile.h"

namespace brivanta {

// Shows at most one icon of a list in the notification area and passes menu choices to an owner.
// AddIcon gives each icon an index, and ShowIcon turns an index into an add, a change or a removal
// at the backend. The menu opens in two ways, through the handlers from ExportMenu or a right
// click in OnTrayNotify; both ask PreMenu first and raise the caller's modalActive_ flag while the
// menu is open.
CTrayIcon::CTrayIcon(TrayBackend& backend, std::atomic<bool>& modalActive)
    : backend_(backend), modalActive_(modalActive) {}

CTrayIcon::~CTrayIcon() { (void)ShowIcon(-1); }

void CTrayIcon::SetMenuInfo(TrayMenuInfo info) {
    menu_ = std::move(info);
    ExportMenu();
}

int CTrayIcon::AddIconFromFile(const std::string& path, const std::string& tip) {
    const auto icon = backend_.LoadIconFile(path);
    // Here -1 means no icon was added, but ShowIcon reads -1 as a removal, so a caller must test
    // the index before showing it.
    if (!icon)
        return -1;
    return AddIcon(*icon, tip);
}

int CTrayIcon::AddIcon(TrayIconHandle icon, const std::string& tip) {
    // A removal empties the icon list but leaves the tooltips; an icon added afterwards must
    // still get its own tooltip, not the one of the removed icon at its position.
    tips_.resize(icons_.size());
    tips_.push_back(tip);
    icons_.push_back(icon);
    return static_cast<int>(icons_.size()) - 1;
}

int CTrayIcon::ShowIcon(int n) {
    if (n >= IconCount() || n < -1)
        return 0;
    TrayOperation operation = TrayOperation::Delete;
    if (n == -1) {
        // With nothing shown a removal counts as done, and the icon list stays as it is.
        if (!current_)
            return 1;
    } else {
        const TrayIconHandle icon = icons_[static_cast<std::size_t>(n)];
        if (!current_)
            operation = TrayOperation::Add;
        else if (*current_ == icon)
            return 1;
        else
            operation = TrayOperation::Modify;
        current_ = icon;
        tip_ = CutToBuffer(tips_[static_cast<std::size_t>(n)], kTipLength + 1);
    }
    const bool done = backend_.Notify(operation, kIconId, current_.value_or(0), tip_);
    // Emptied whatever Notify answered: earlier indices are void, and icons must be added again
    // before one can be shown.
    if (operation == TrayOperation::Delete) {
        current_.reset();
        tip_.clear();
        icons_.clear();
    }
    return done ? 1 : 0;
}

void CTrayIcon::ExportMenu() {
    if (!menu_.Menu)
        return;
    ExportedMenuHandlers handlers;
    handlers.Opening = [this] {
        if (menu_.PreMenu && menu_.PreMenu(0) == 0)
            return false;
        modalActive_.store(true);
        return true;
    };
    handlers.Closed = [this] { modalActive_.store(false); };
    handlers.Chosen = [this](int command) {
        // A host may report the choice without the closing: the menu is gone either way.
        modalActive_.store(false);
        if (menu_.Owner)
            menu_.Owner(command);
    };
    backend_.ExportMenu(*menu_.Menu, std::move(handlers));
}

int CTrayIcon::OnTrayNotify(int id, TrayMessage message) {
    if (id != kIconId)
        return 0;
    switch (message) {
    case TrayMessage::RightButtonUp: {
        if (menu_.PreMenu && menu_.PreMenu(0) == 0)
            return 1;
        if (!menu_.Menu)
            return 1;
        modalActive_.store(true);
        const std::optional<int> chosen = backend_.TrackPopupMenu(*menu_.Menu);
        // Lowered before the owner is told, so the chosen command starts with the flag down.
        modalActive_.store(false);
        if (chosen && menu_.Owner)
            menu_.Owner(*chosen);
        return 1;
    }
    case TrayMessage::LeftButtonDoubleClick:
        return 1;
    default:
        return 0;
    }
}

} // namespace brivanta
