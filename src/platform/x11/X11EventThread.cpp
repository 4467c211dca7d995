// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11EventThread.h"

#include "platform/Log.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace brivanta::x11 {

EventThread::EventThread(DisplayPtr display, Handler handler)
    : display_(std::move(display)), handler_(std::move(handler)) {
    if (!display_ || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log(logcat::Platform, "cannot start a thread for the window system's events");
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

EventThread::~EventThread() {
    // The flag must be set before the byte is written, so that the thread finds it set once the
    // pipe wakes it.
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) {
        const char byte = 1;
        (void)!::write(wake_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : wake_)
        if (fd >= 0)
            ::close(fd);
}

void EventThread::Run() {
    Display* d = display_.get();
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The queue is emptied before each poll, since events Xlib has already read no longer make the
    // socket readable.
    while (!stop_.load(std::memory_order_acquire)) {
        // XPending also flushes what the handler asked of the server.
        while (XPending(d) > 0 && !stop_.load(std::memory_order_acquire)) {
            XEvent event;
            XNextEvent(d, &event);
            handler_(d, event);
        }
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            Log(logcat::Platform, "the window system's connection for events closed");
            break;
        }
    }
}

} // namespace brivanta::x11
