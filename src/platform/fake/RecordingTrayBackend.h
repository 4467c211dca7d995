// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/TrayBackend.h"

#include <map>
#include <string>
#include <vector>

namespace brivanta {

/// Test double: icons are "files" the test registers, every Notify call is recorded, and the
/// popup menu answers with a preset choice after running a probe the test may set.
class RecordingTrayBackend final : public TrayBackend {
public:
    struct Call {
        TrayOperation Operation;
        int Id;
        TrayIconHandle Icon;
        std::string Tip;
    };

    /// Makes path loadable; returns the handle LoadIconFile will give for it.
    TrayIconHandle AddFile(const std::string& path) {
        const TrayIconHandle handle = nextHandle_++;
        Files[path] = handle;
        return handle;
    }

    std::optional<TrayIconHandle> LoadIconFile(const std::string& path) override {
        const auto it = Files.find(path);
        if (it == Files.end())
            return std::nullopt;
        return it->second;
    }

    bool Notify(TrayOperation operation, int id, TrayIconHandle icon,
                std::string_view tip) override {
        Calls.push_back({operation, id, icon, std::string(tip)});
        return NotifyResult;
    }

    void SetMessageHandler(MessageHandler handler) override { Handler = std::move(handler); }

    std::optional<int> TrackPopupMenu(const PopupMenu& menu) override {
        Menus.push_back(menu);
        if (WhileMenuOpen)
            WhileMenuOpen();
        return Choice;
    }

    void ExportMenu(const PopupMenu& menu, ExportedMenuHandlers handlers) override {
        Exported = menu;
        ExportedHandlers = std::move(handlers);
    }

    std::map<std::string, TrayIconHandle> Files;
    std::vector<Call> Calls;
    std::vector<PopupMenu> Menus; ///< each menu as it was shown
    bool NotifyResult = true;
    std::optional<int> Choice;
    std::function<void()> WhileMenuOpen;
    MessageHandler Handler;
    std::optional<PopupMenu> Exported; ///< the menu handed to a host that shows it itself
    ExportedMenuHandlers ExportedHandlers;

private:
    TrayIconHandle nextHandle_ = 1;
};

} // namespace brivanta
