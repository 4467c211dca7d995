// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta::test {

/// Keeps the text of every log line written while it is installed, from any thread, in place
/// of the sink that was there before; Restore (or the destructor) puts that one back.
class LogCapture {
public:
    LogCapture() {
        previous_ = SetLogSink([this](std::string_view, std::string_view text) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(text);
        });
    }
    ~LogCapture() { Restore(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Restore() {
        if (!installed_)
            return;
        SetLogSink(previous_);
        installed_ = false;
    }

    /// Some line so far holds part.
    bool Logged(std::string_view part) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    /// How many lines so far hold part.
    std::size_t Count(std::string_view part) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& line : lines_)
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    /// Every line so far, in order.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    /// Every line so far on standard error, "log: " before each: for a failed test's output.
    void Dump() const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            std::fprintf(stderr, "log: %s\n", line.c_str());
    }

private:
    LogSink previous_;
    bool installed_ = true;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace brivanta::test
