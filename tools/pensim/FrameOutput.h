// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace brivanta::pensim {

/// Outcome of writing one frame.
enum class WriteStatus {
    Written,     ///< every byte went out
    ReaderGone,  ///< the pipe's or FIFO's reader closed it (EPIPE)
    Interrupted, ///< a stop was requested (StopRequested) while the write waited
    Failed,      ///< another write error; see FrameOutput::LastError
};

/// Set from a signal handler to make waiting writes and opens give up.
void RequestStop() noexcept;
[[nodiscard]] bool StopRequested() noexcept;

/// Where the frames go: standard output, a file, or a FIFO. SIGPIPE must be ignored by the
/// program so that a reader going away shows up as ReaderGone instead of killing it.
class FrameOutput {
public:
    /// Standard output. Refused (empty, reason in `error`) when it is a terminal.
    [[nodiscard]] static std::unique_ptr<FrameOutput> OpenStandardOutput(std::string& error);

    /// The file or FIFO at `path`. With `makeFifo`, a FIFO (mode 0600) is created when nothing
    /// is there yet, and removed again when the output is closed; an existing FIFO is used as
    /// it is, anything else there is refused. Opening a FIFO waits until a reader opens it;
    /// `onWait` is told before that wait. A regular file is created (0666 less the umask) or
    /// truncated. Empty, reason in `error`, on failure or when a stop was requested.
    [[nodiscard]] static std::unique_ptr<FrameOutput> OpenPath(const std::string& path,
                                                               bool makeFifo,
                                                               void (*onWait)(const std::string&),
                                                               std::string& error);

    ~FrameOutput();
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;

    /// Writes all of `bytes`, waiting as long as the reader needs.
    [[nodiscard]] WriteStatus Write(std::span<const std::uint8_t> bytes);

    /// The errno text of the last Failed write.
    [[nodiscard]] const std::string& LastError() const noexcept { return lastError_; }

    /// The name used in messages: the path, or "standard output".
    [[nodiscard]] const std::string& Name() const noexcept { return name_; }

private:
    FrameOutput(int fd, bool ownsFd, std::string name, std::string createdFifo)
        : fd_(fd), ownsFd_(ownsFd), name_(std::move(name)), createdFifo_(std::move(createdFifo)) {}

    int fd_;
    bool ownsFd_;
    std::string name_;
    std::string createdFifo_; ///< path of the FIFO this output made, removed on close
    std::string lastError_;
};

/// Paces frames with a steady clock at a fixed rate, or not at all (rate 0).
class FramePacer {
public:
    /// `fps` frames per second; 0 (or less) for as fast as the reader takes them.
    explicit FramePacer(double fps);

    /// Sleeps until the next frame is due and books it. A writer that fell more than one frame
    /// behind (a slow reader) starts a new schedule instead of sending a burst to catch up.
    void WaitForNextFrame();

    /// Milliseconds until the next frame is due, 0 when it is due or unpaced.
    [[nodiscard]] int MillisecondsUntilNextFrame() const;

private:
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::duration> period_;
    Clock::time_point next_;
    bool started_ = false;
};

} // namespace brivanta::pensim
