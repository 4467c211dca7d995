// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brivanta {

/// Logging categories, one per subsystem.
namespace logcat {
inline constexpr std::string_view Ui = "brivanta.ui";
inline constexpr std::string_view Shell = "brivanta.shell";
inline constexpr std::string_view Capture = "brivanta.capture";
inline constexpr std::string_view Tracking = "brivanta.tracking";
inline constexpr std::string_view Calibration = "brivanta.calibration";
inline constexpr std::string_view Annotation = "brivanta.annotation";
inline constexpr std::string_view Platform = "brivanta.platform";
inline constexpr std::string_view Canvas = "brivanta.canvas";
} // namespace logcat

/// Receives every log line. The default sink writes "category: text" to standard error.
using LogSink = std::function<void(std::string_view category, std::string_view text)>;

/// Writes one line. Safe to call from any thread; lines never interleave.
void Log(std::string_view category, std::string_view text);

/// Replaces the sink (an empty function restores the default); returns the previous one.
LogSink SetLogSink(LogSink sink);

/// Writes one line about something normal that only a developer looks for (an optional
/// library not there, nothing to copy). Dropped unless the debug filter lets the category
/// through; then it goes to the sink like any other line.
void LogDebug(std::string_view category, std::string_view text);

/// Decides which categories write their debug lines. The default lets none through; the
/// program installs one that follows QT_LOGGING_RULES ("brivanta.*.debug=true").
using DebugFilter = std::function<bool(std::string_view category)>;

/// Replaces the debug filter (an empty function restores the default); returns the previous.
DebugFilter SetDebugFilter(DebugFilter filter);

/// True when the debug filter lets the category's debug lines through.
[[nodiscard]] bool DebugEnabled(std::string_view category);

/// Keeps one kind of line that can come thousands of times a second (a message from another
/// program, a repaint) from flooding the log: in each window the first `burst` lines are
/// written, the rest only counted. Once the window is over, one line says how many were held
/// back ("N more like this in the last S s", S the seconds they came in); it is written by the
/// next line of the kind or by Flush, whichever comes first. Safe to call from any thread.
class LogRepeats {
public:
    using Clock = std::chrono::steady_clock;
    /// Asked, when the first line of a window is held back, to call Flush once `delay` has
    /// passed (a timer of the owner's event loop), so that the count is told even when no
    /// further line comes. May be empty: the count then waits for the next line.
    using FlushScheduler = std::function<void(std::chrono::milliseconds delay)>;

    LogRepeats(std::string_view category, std::chrono::milliseconds window, int burst = 1,
               FlushScheduler scheduleFlush = {});

    /// Writes text to the log, or counts it when the window has had its `burst` lines. True
    /// when it was written.
    bool Write(std::string_view text, Clock::time_point now = Clock::now());
    /// The same as a debug line: held back lines are counted only when the filter lets the
    /// category through.
    bool WriteDebug(std::string_view text, Clock::time_point now = Clock::now());

    /// Writes the count of the lines held back so far; nothing when there are none. The
    /// window goes on: its further lines are counted afresh.
    void Flush();

    /// Lines held back and not told yet.
    [[nodiscard]] std::uint64_t HeldBack() const;

private:
    /// The summary line for the lines held back; empty when there are none. Under mutex_.
    std::string TakeSummary();

    const std::string category_;
    const std::chrono::milliseconds window_;
    const int burst_;
    const FlushScheduler scheduleFlush_;

    mutable std::mutex mutex_;
    std::optional<Clock::time_point> windowStart_;
    Clock::time_point lastHeld_{};
    int written_ = 0;          ///< lines written in this window
    std::uint64_t held_ = 0;   ///< lines counted in this window
};

} // namespace brivanta
