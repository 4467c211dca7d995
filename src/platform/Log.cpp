// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

namespace brivanta {
namespace {

// Passes log lines to one process-wide sink, or to standard error when none is set, and asks a
// process-wide filter before debug lines. One mutex guards both the sink and the filter, and is
// held while either runs. LogRepeats sits on top with a mutex of its own: it decides under that
// one whether a line is written or counted, and calls Log only after letting it go.
std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

LogSink& CurrentSink() {
    static LogSink sink;
    return sink;
}

DebugFilter& CurrentFilter() {
    static DebugFilter filter;
    return filter;
}

} // namespace

bool DebugEnabled(std::string_view category) {
    std::lock_guard lock(SinkMutex());
    const DebugFilter& filter = CurrentFilter();
    return filter && filter(category);
}

void LogDebug(std::string_view category, std::string_view text) {
    // The filter's answer is fetched and the mutex released before Log takes it again; it is not
    // recursive, so holding it across both would deadlock.
    if (DebugEnabled(category))
        Log(category, text);
}

DebugFilter SetDebugFilter(DebugFilter filter) {
    std::lock_guard lock(SinkMutex());
    DebugFilter previous = std::move(CurrentFilter());
    CurrentFilter() = std::move(filter);
    return previous;
}

void Log(std::string_view category, std::string_view text) {
    std::lock_guard lock(SinkMutex());
    if (const LogSink& sink = CurrentSink()) {
        sink(category, text);
        return;
    }
    std::string line;
    // The 3 covers the colon, the space and the newline.
    line.reserve(category.size() + text.size() + 3);
    line.append(category).append(": ").append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

LogSink SetLogSink(LogSink sink) {
    std::lock_guard lock(SinkMutex());
    LogSink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

// A burst below 1 counts as 1, so each window writes at least its first line.
LogRepeats::LogRepeats(std::string_view category, std::chrono::milliseconds window, int burst,
                       FlushScheduler scheduleFlush)
    : category_(category), window_(window), burst_(burst < 1 ? 1 : burst),
      scheduleFlush_(std::move(scheduleFlush)) {}

std::string LogRepeats::TakeSummary() {
    if (held_ == 0 || !windowStart_)
        return {};
    // The span the held-back lines came in, in whole seconds, rounded up.
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(lastHeld_ - *windowStart_);
    // 2300 ms gives 3 s, and lines held at the very start of the window still give 1 s.
    const long long seconds = std::max<long long>(1, (span.count() + 999) / 1000);
    std::string line = std::to_string(held_) + " more like this in the last " +
                       std::to_string(seconds) + " s";
    held_ = 0;
    return line;
}

bool LogRepeats::Write(std::string_view text, Clock::time_point now) {
    std::string summary;
    bool write = false;
    bool schedule = false;
    std::chrono::milliseconds left{0};
    {
        std::lock_guard lock(mutex_);
        // A window starts with a line, not at fixed times. With a burst of 1 and a window of 10 s,
        // lines at 0, 3 and 4 s write the first and hold two; a line at 12 s first writes "2 more
        // like this in the last 4 s", then itself.
        if (!windowStart_ || now - *windowStart_ >= window_) {
            summary = TakeSummary();
            windowStart_ = now;
            written_ = 0;
        }
        if (written_ < burst_) {
            ++written_;
            write = true;
        } else {
            // Only the step from none held to one asks for a flush, so a flood sets one timer, not
            // thousands; after a Flush within the window the next held line asks again.
            schedule = held_ == 0;
            ++held_;
            lastHeld_ = now;
            left = std::max(std::chrono::milliseconds(0),
                            std::chrono::duration_cast<std::chrono::milliseconds>(*windowStart_ + window_ - now));
        }
    }
    // Outside the lock: a sink may log, and the scheduler may run Flush at once.
    if (!summary.empty())
        Log(category_, summary);
    if (write)
        Log(category_, text);
    if (schedule && scheduleFlush_)
        scheduleFlush_(left);
    return write;
}

bool LogRepeats::WriteDebug(std::string_view text, Clock::time_point now) {
    // The filter comes first, so a line it drops neither opens a window nor uses up the burst.
    return DebugEnabled(category_) && Write(text, now);
}

void LogRepeats::Flush() {
    std::string summary;
    {
        std::lock_guard lock(mutex_);
        // This resets only the count: the window's start and its used burst stay, so further lines
        // in it are still held back.
        summary = TakeSummary();
    }
    if (!summary.empty())
        Log(category_, summary);
}

std::uint64_t LogRepeats::HeldBack() const {
    std::lock_guard lock(mutex_);
    return held_;
}

} // namespace brivanta
