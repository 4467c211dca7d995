// SPDX-License-Identifier: GPL-3.0-or-later
#include "pensim/FrameOutput.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace brivanta::pensim {

namespace {

// Written by the signal handler, polled by the write and open loops; lock-free, so it is
// safe in a handler.
std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::string ErrnoText(int err) {
    return std::strerror(err);
}

} // namespace

// Relaxed order is enough because the flag stands alone and announces no other data.
void RequestStop() noexcept {
    stopFlag.store(true, std::memory_order_relaxed);
}

bool StopRequested() noexcept {
    return stopFlag.load(std::memory_order_relaxed);
}

std::unique_ptr<FrameOutput> FrameOutput::OpenStandardOutput(std::string& error) {
    if (::isatty(STDOUT_FILENO)) {
        error = "standard output is a terminal; send the frames to a pipe or use --output PATH";
        return nullptr;
    }
    // The descriptor is marked as not owned, so the destructor leaves standard output open.
    return std::unique_ptr<FrameOutput>(
        new FrameOutput(STDOUT_FILENO, false, "standard output", {}));
}

std::unique_ptr<FrameOutput> FrameOutput::OpenPath(const std::string& path, bool makeFifo,
                                                   void (*onWait)(const std::string&),
                                                   std::string& error) {
    // Set only when this call makes the FIFO. It decides whether a failed open, or later the
    // destructor, removes the file; a FIFO that was already there stays.
    std::string created;
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (makeFifo) {
        if (!exists) {
            if (::mkfifo(path.c_str(), 0600) != 0) {
                error = "cannot create the FIFO " + path + ": " + ErrnoText(errno);
                return nullptr;
            }
            created = path;
        } else if (!S_ISFIFO(st.st_mode)) {
            error = path + " exists and is not a FIFO";
            return nullptr;
        }
    }
    const bool isFifo = makeFifo || (exists && S_ISFIFO(st.st_mode));
    // Called before the open because that call may block until a reader comes.
    if (isFifo && onWait) {
        onWait(path);
    }
    // Opening a FIFO for writing waits for a reader; a signal (no SA_RESTART) ends the wait
    // with EINTR. A FIFO we just made is opened without following links, so nothing swapped
    // in at its place is written to instead.
    const int flags = O_WRONLY | O_CLOEXEC | (isFifo ? 0 : O_CREAT | O_TRUNC) |
                      (created.empty() ? 0 : O_NOFOLLOW);
    int fd = -1;
    for (;;) {
        fd = ::open(path.c_str(), flags, 0666);
        // A signal that did not ask for a stop just restarts the wait.
        if (fd >= 0 || errno != EINTR || StopRequested()) {
            break;
        }
    }
    if (fd < 0) {
        // Saved at once, since unlink may overwrite errno.
        const int err = errno;
        if (!created.empty()) {
            ::unlink(created.c_str());
        }
        error = StopRequested() && err == EINTR ? "stopped while waiting for a reader on " + path
                                                : "cannot open " + path + ": " + ErrnoText(err);
        return nullptr;
    }
    return std::unique_ptr<FrameOutput>(new FrameOutput(fd, true, path, created));
}

FrameOutput::~FrameOutput() {
    if (ownsFd_) {
        ::close(fd_);
    }
    if (!createdFifo_.empty()) {
        ::unlink(createdFifo_.c_str());
    }
}

// Continues after partial writes until the whole span is out. On any other status, part of the
// bytes may already have reached the reader.
WriteStatus FrameOutput::Write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A stop request is looked at only when a signal interrupts the write, so a frame that
        // keeps flowing is finished first.
        if (n < 0 && errno == EINTR) {
            if (StopRequested()) {
                return WriteStatus::Interrupted;
            }
            continue;
        }
        // EPIPE is returned only if the process ignores or blocks SIGPIPE; by default that signal
        // would end it.
        if (n < 0 && errno == EPIPE) {
            return WriteStatus::ReaderGone;
        }
        lastError_ = n < 0 ? ErrnoText(errno) : "nothing written";
        return WriteStatus::Failed;
    }
    return WriteStatus::Written;
}

FramePacer::FramePacer(double fps) {
    // A rate of zero or less leaves the period empty, which turns pacing off. A rate of 25 gives
    // 40 ms.
    if (fps > 0.0) {
        period_ =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    }
}

void FramePacer::WaitForNextFrame() {
    if (!period_) {
        return;
    }
    const auto now = Clock::now();
    // More than one period late, the schedule restarts from now instead of sending a burst to
    // catch up. At 25 fps with a frame due at 1000 ms, arriving at 1030 keeps the schedule and the
    // next is due at 1040; arriving at 1100 moves it to 1140.
    if (!started_ || now > next_ + *period_) {
        started_ = true;
        next_ = now;
    }
    // Sleep in short slices so that a stop request is seen soon even at a low frame rate.
    while (!StopRequested() && Clock::now() < next_) {
        std::this_thread::sleep_until(
            std::min(next_, Clock::now() + std::chrono::milliseconds(50)));
    }
    // Adding to the due time, not to the current time, keeps small delays from accumulating.
    next_ += *period_;
}

int FramePacer::MillisecondsUntilNextFrame() const {
    if (!period_ || !started_) {
        return 0;
    }
    const auto left = next_ - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    // Rounded up so that a caller waiting this long does not wake early: 0.3 ms left gives 1,
    // where rounding down would give 0.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

} // namespace brivanta::pensim
