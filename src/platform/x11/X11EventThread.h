// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/x11/X11Display.h"

#include <atomic>
#include <functional>
#include <thread>

union _XEvent;
using XEvent = union _XEvent;

namespace brivanta::x11 {

/// A thread that waits for the events of one Xlib connection of its own and hands each to
/// a handler, so that window-manager changes are followed as they happen rather than polled.
/// The owner selects the events on the connection before handing it over; afterwards only
/// the thread (and so the handler) uses it.
class EventThread {
public:
    using Handler = std::function<void(Display* display, XEvent& event)>;

    /// Starts at once. False from Started() when the wake-up pipe cannot be made.
    EventThread(DisplayPtr display, Handler handler);
    /// Stops the thread and waits for it; the handler is not called afterwards. Must not be
    /// called from within the handler.
    ~EventThread();
    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;

    [[nodiscard]] bool Started() const noexcept { return thread_.joinable(); }

private:
    void Run();

    DisplayPtr display_;
    Handler handler_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false}; // written by the owner, polled by the thread
    std::thread thread_;
};

} // namespace brivanta::x11
