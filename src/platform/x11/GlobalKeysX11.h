// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/GlobalKeys.h"
#include "platform/x11/X11Display.h"

#include <QSocketNotifier>

#include <memory>
#include <vector>

namespace brivanta {

/// Global keys on an X server: passive grabs on the root window (XGrabKey) on a connection
/// of their own, whose events are read on the user-interface thread as they come.
class GlobalKeysX11 final : public GlobalKeys {
public:
    /// Empty without an X server.
    static std::unique_ptr<GlobalKeysX11> Open();
    ~GlobalKeysX11() override;

    KeyGrab Take(const std::string& name, int id) override;
    void Release(int id) override;
    void SetHandler(Pressed handler) override { handler_ = std::move(handler); }

private:
    explicit GlobalKeysX11(x11::DisplayPtr display);
    void ReadEvents();

    struct Held {
        int id;
        unsigned keycode;
        bool down; // pressed and not yet let go: the auto-repeat's presses are not new ones
    };
    x11::DisplayPtr display_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<Held> held_;
    Pressed handler_;
};

} // namespace brivanta
