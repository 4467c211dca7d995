// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PenTipWindow.h"

#include <mutex>
#include <string>
#include <vector>

namespace brivanta {

/// Test double: records every call as a short line ("create 21", "move 10,20", "show",
/// "repaint", "destroy") and keeps whether the window exists. LoseWindow() makes it go away
/// as if destroyed from outside; RefuseCreation() makes Create fail as a refusing server does.
class RecordingPenTipWindow final : public PenTipWindow {
public:
    bool Create(std::int32_t side) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("create " + std::to_string(side));
        exists_ = !refuse_;
        side_ = side;
        return exists_;
    }
    bool Exists() override {
        std::lock_guard lock(mutex_);
        return exists_;
    }
    void MoveTo(std::int32_t x, std::int32_t y) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void Show() override { Record("show"); }
    void Repaint() override { Record("repaint"); }
    void Destroy() override {
        std::lock_guard lock(mutex_);
        if (exists_)
            calls_.push_back("destroy");
        exists_ = false;
    }

    void LoseWindow() {
        std::lock_guard lock(mutex_);
        exists_ = false;
    }
    void RefuseCreation(bool refuse) {
        std::lock_guard lock(mutex_);
        refuse_ = refuse;
    }
    std::vector<std::string> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void ClearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    std::int32_t Side() const {
        std::lock_guard lock(mutex_);
        return side_;
    }

private:
    void Record(const char* what) {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(what);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    bool exists_ = false;
    bool refuse_ = false;
    std::int32_t side_ = 0;
};

} // namespace brivanta
