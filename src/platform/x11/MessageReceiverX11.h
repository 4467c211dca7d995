// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/MessageReceiver.h"
#include "platform/x11/X11Display.h"

#include <QAbstractNativeEventFilter>

#include <unordered_map>
#include <vector>

namespace brivanta {

/// Reads ClientMessage and MapNotify events from the toolkit's own X connection through a
/// native event filter; the atoms are interned on a second connection to the same server.
class MessageReceiverX11 final : public MessageReceiver, public QAbstractNativeEventFilter {
public:
    /// Empty when there is no X server. Installs itself on the running application.
    static std::unique_ptr<MessageReceiverX11> Open();
    ~MessageReceiverX11() override;

    void Subscribe(std::string_view message, Handler handler) override;
    void OnMapped(std::function<void(WindowId)> handler) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    explicit MessageReceiverX11(x11::DisplayPtr display);
    x11::DisplayPtr display_;
    std::unordered_map<std::uint32_t, std::vector<Handler>> handlers_;
    std::vector<std::function<void(WindowId)>> mapped_;
};

} // namespace brivanta
