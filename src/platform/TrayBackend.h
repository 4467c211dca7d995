// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta {

/// An icon loaded by a tray backend. Handles are never 0 and stay valid for the backend's life.
using TrayIconHandle = std::uint32_t;

/// What the notification-area host reports about the pointer over the icon.
enum class TrayMessage {
    MouseMove,
    LeftButtonDown,
    LeftButtonUp,
    LeftButtonDoubleClick,
    RightButtonDown,
    RightButtonUp,
    MiddleButtonDown,
    MiddleButtonUp,
};

/// The three changes of the notification-area icon.
enum class TrayOperation { Add, Modify, Delete };

/// One item of a popup menu: a command with its text, or a separator (Command 0).
struct PopupMenuItem {
    int Command = 0;
    std::string Text; ///< plain text; "&" marks the mnemonic, as in every desktop menu
    bool Separator() const noexcept { return Command == 0; }
};

/// A popup menu: its items from top to bottom.
struct PopupMenu {
    std::vector<PopupMenuItem> Items;

    /// Sets the text of the item with that command; false when the menu has no such item.
    bool SetText(int command, std::string text) {
        for (auto& item : Items)
            if (!item.Separator() && item.Command == command) {
                item.Text = std::move(text);
                return true;
            }
        return false;
    }
};

/// What a host that shows the icon's menu itself needs to hear from its owner. Each runs on
/// the user-interface thread.
struct ExportedMenuHandlers {
    /// The host is about to show the menu; false keeps it empty this time.
    std::function<bool()> Opening;
    /// The menu has closed, with or without a choice.
    std::function<void()> Closed;
    /// A command was chosen; called after Closed.
    std::function<void(int command)> Chosen;
};

/// The notification area of the desktop ("system tray"): one icon with a tooltip, the
/// pointer's messages about it, and a popup menu at the pointer.
class TrayBackend {
public:
    virtual ~TrayBackend() = default;

    /// Loads an icon file at the icon size of the notification area; empty when the file is
    /// missing or holds no image.
    virtual std::optional<TrayIconHandle> LoadIconFile(const std::string& path) = 0;

    /// Adds, changes or removes the icon with identifier id; icon and tip are ignored for a
    /// removal. False when the host refused, or when no notification area exists (the icon
    /// is then not shown).
    virtual bool Notify(TrayOperation operation, int id, TrayIconHandle icon,
                        std::string_view tip) = 0;

    /// Receives the pointer's messages for icon id, on the user-interface thread, each
    /// after the event that caused it has been handled (as a posted message would).
    using MessageHandler = std::function<void(int id, TrayMessage message)>;
    virtual void SetMessageHandler(MessageHandler handler) = 0;

    /// Shows the menu at the pointer and blocks until it closes; the chosen command, or
    /// empty when the menu closed without a choice.
    virtual std::optional<int> TrackPopupMenu(const PopupMenu& menu) = 0;

    /// True while the desktop has a notification area that can show the icon. Asked again
    /// from time to time: a panel may start late or go away.
    [[nodiscard]] virtual bool HostPresent() const { return true; }

    /// Hands the menu to a host that shows it itself (a StatusNotifier host over D-Bus asks
    /// for it instead of reporting the right button). Hosts that report the buttons ignore
    /// it: their menu opens through TrackPopupMenu.
    virtual void ExportMenu(const PopupMenu& menu, ExportedMenuHandlers handlers) {
        (void)menu;
        (void)handlers;
    }
};

} // namespace brivanta
