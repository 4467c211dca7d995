// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PageKeys.h"
#include "platform/x11/X11EventThread.h"

#include <memory>

namespace brivanta {

/// PageKeys through passive grabs on the root window (XGrabKey), on a connection of its own
/// whose thread receives the presses; closing the connection gives the keys back.
class PageKeysX11 final : public PageKeys {
public:
    PageKeysX11() = default;
    ~PageKeysX11() override;
    bool Grab(std::function<void(PageKey key)> pressed) override;
    void Release() override;

private:
    std::unique_ptr<x11::EventThread> thread_;
};

} // namespace brivanta
