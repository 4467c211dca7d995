// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenSurfaceChoice.h"
#include "platform/x11/X11EventThread.h"

#include <atomic>
#include <functional>
#include <memory>

namespace brivanta {

/// Whether a compositing manager runs on the default screen: the selection
/// "_NET_WM_CM_S<screen>" has an owner. Follows the owner's changes through XFixes selection
/// events on a connection and thread of its own, and reports each change.
class CompositorWatchX11 final : public CompositorPresence {
public:
    /// Called on the watch's thread with the new state, once per change.
    using Listener = std::function<void(bool running)>;

    /// Empty when there is no X server. Without XFixes the state at the start is kept.
    static std::unique_ptr<CompositorWatchX11> Open(Listener listener);
    ~CompositorWatchX11() override;

    [[nodiscard]] bool Running() const override { return running_.load(std::memory_order_acquire); }

private:
    CompositorWatchX11() = default;

    std::atomic<bool> running_{false}; // written by the thread, read anywhere
    Listener listener_;
    unsigned long selection_ = 0; // the atom
    int fixesEventBase_ = -1;
    std::unique_ptr<x11::EventThread> thread_;
};

} // namespace brivanta
