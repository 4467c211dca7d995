// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/TerminationSignals.h"

#include "platform/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace brivanta {

namespace {

// Passes a termination signal from the handler, where little may be called, to onSignal in the
// event loop. The handler finds the pipe only through the file-wide signalPipe, which also tells
// whether a watcher exists. The constructor therefore sets it before installing the handlers, and
// the destructor clears it after removing them.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end for the handler; -1 while none is installed.
volatile sig_atomic_t signalPipe = -1;

extern "C" void OnTerminationSignal(int signal) {
    // write may change errno, which the interrupted code may be about to read. A full pipe drops
    // the byte instead of blocking, since both ends are non-blocking.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (signalPipe >= 0)
        (void)!::write(signalPipe, &number, 1);
    errno = saved;
}

} // namespace

struct TerminationSignals::Impl {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(int)> onSignal;
};

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal) : impl_(std::make_unique<Impl>()) {
    impl_->onSignal = std::move(onSignal);
    if (signalPipe >= 0 || ::pipe2(impl_->fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log(logcat::Shell, std::string("cannot watch the termination signals: ") +
                               (signalPipe >= 0 ? "already watched" : std::strerror(errno)));
        // Installed and the destructor judge by fds[1], so a refused second object leaves the
        // first one's handlers and pipe alone.
        impl_->fds[0] = impl_->fds[1] = -1;
        return;
    }
    impl_->notifier = std::make_unique<QSocketNotifier>(impl_->fds[0], QSocketNotifier::Read);
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, [impl = impl_.get()] {
        unsigned char number = 0;
        while (::read(impl->fds[0], &number, 1) == 1)
            if (impl->onSignal)
                impl->onSignal(number);
    });
    signalPipe = impl_->fds[1];
    struct sigaction action{};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Back to the default action once taken: a second signal ends a program whose orderly
    // end hangs.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int s : kSignals)
        (void)::sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (impl_->fds[1] < 0)
        return;
    // The default actions return before the pipe closes, so no handler writes to a closed or
    // reused descriptor.
    for (const int s : kSignals)
        (void)::signal(s, SIG_DFL);
    signalPipe = -1;
    impl_->notifier.reset();
    ::close(impl_->fds[0]);
    ::close(impl_->fds[1]);
}

bool TerminationSignals::Installed() const noexcept { return impl_->fds[1] >= 0; }

} // namespace brivanta
