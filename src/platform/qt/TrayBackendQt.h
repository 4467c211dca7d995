// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/TrayBackend.h"

#include <QIcon>

#include <memory>
#include <vector>

class QMenu;
class QObject;
class QString;
class QSystemTrayIcon;

namespace brivanta {

/// The tooltip for a text from the language file, shown as it is written: the toolkit takes
/// a tooltip that looks like markup for rich text (bold, colours, images loaded from files),
/// so the text is escaped into a paragraph that shows its characters literally.
QString PlainToolTip(std::string_view tip);

/// The notification area through QSystemTrayIcon (an XEmbed tray host such as trayer, or a
/// StatusNotifier host). Without a host the icon is simply not shown. Needs a QApplication.
class TrayBackendQt final : public TrayBackend {
public:
    TrayBackendQt();
    ~TrayBackendQt() override;

    std::optional<TrayIconHandle> LoadIconFile(const std::string& path) override;
    bool Notify(TrayOperation operation, int id, TrayIconHandle icon,
                std::string_view tip) override;
    void SetMessageHandler(MessageHandler handler) override;
    std::optional<int> TrackPopupMenu(const PopupMenu& menu) override;
    bool HostPresent() const override;
    void ExportMenu(const PopupMenu& menu, ExportedMenuHandlers handlers) override;

private:
    class PointerWatch;
    void Post(TrayMessage message);

    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<PointerWatch> watch_;
    std::vector<QIcon> icons_; ///< handle h is icons_[h - 1]
    MessageHandler handler_;
    bool sawButtons_ = false; ///< the XEmbed icon window reports the buttons itself
    bool statusNotifier_ = false; ///< the host is a StatusNotifier host over D-Bus
    std::unique_ptr<QMenu> exported_; ///< the menu such a host shows itself
    ExportedMenuHandlers exportedHandlers_;
};

} // namespace brivanta
