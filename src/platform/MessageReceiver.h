// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/WindowSystem.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace brivanta {

/// Delivers the registered messages that other programs send to this program's windows.
/// Handlers run on the user-interface thread.
class MessageReceiver {
public:
    /// `seal` is what the sender put beside the two parameters (0 when nothing).
    using Handler = std::function<void(WindowId target, std::int32_t wParam, std::int32_t lParam,
                                       MessageSeal seal)>;

    virtual ~MessageReceiver() = default;

    /// Calls handler for every message of that name that reaches one of our windows.
    virtual void Subscribe(std::string_view message, Handler handler) = 0;

    /// Calls handler when one of our windows is mapped (also when another program mapped it).
    virtual void OnMapped(std::function<void(WindowId)> handler) = 0;
};

} // namespace brivanta
