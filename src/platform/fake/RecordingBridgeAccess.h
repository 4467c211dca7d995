// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/BridgeAccess.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace brivanta {

/// Test double: records every bridge write and read in order; reads answer from a queue of
/// values (empty in the queue = a failed read), then with `DefaultRead`. `WritesSucceed`
/// says what every write returns.
class RecordingBridgeAccess final : public BridgeAccess {
public:
    struct Access {
        bool Write = false;       ///< false for a read
        std::uint16_t Address = 0;
        std::uint8_t Value = 0;   ///< the value written; 0 for a read
        friend bool operator==(const Access&, const Access&) = default;
    };

    bool WriteBridgeRegister(std::uint16_t address, std::uint8_t value) override {
        std::lock_guard lock(mutex_);
        accesses_.push_back({true, address, value});
        return WritesSucceed;
    }

    std::optional<std::uint8_t> ReadBridgeRegister(std::uint16_t address) override {
        std::lock_guard lock(mutex_);
        accesses_.push_back({false, address, 0});
        if (!reads_.empty()) {
            const auto r = reads_.front();
            reads_.pop_front();
            return r;
        }
        return DefaultRead;
    }

    void QueueRead(std::optional<std::uint8_t> value) {
        std::lock_guard lock(mutex_);
        reads_.push_back(value);
    }

    std::vector<Access> Accesses() const {
        std::lock_guard lock(mutex_);
        return accesses_;
    }

    bool WritesSucceed = true;
    std::optional<std::uint8_t> DefaultRead = std::uint8_t{0x04}; ///< done, no error

private:
    mutable std::mutex mutex_;
    std::vector<Access> accesses_;
    std::deque<std::optional<std::uint8_t>> reads_;
};

} // namespace brivanta
