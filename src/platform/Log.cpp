/*
 * Passes log lines to a replaceable sink, or to standard error when none is set. One mutex guards
 * the sink and the filter and stays held while either runs, so neither may call back into these
 * functions.
 */
#include "platform/Log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace brivanta {
namespace {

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

void LogDebug(std::string_view category, std::string_view text) {
    {
        // This scope releases the mutex before Log takes it again; std::mutex is not recursive, so
        // holding it across that call would deadlock.
        std::lock_guard lock(SinkMutex());
        const DebugFilter& filter = CurrentFilter();
        if (!filter || !filter(category))
            return;
    }
    Log(category, text);
}

DebugFilter SetDebugFilter(DebugFilter filter) {
    std::lock_guard lock(SinkMutex());
    // A moved-from std::function has an unspecified value, so the assignment below must follow
    // under the same lock.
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

} // namespace brivanta
