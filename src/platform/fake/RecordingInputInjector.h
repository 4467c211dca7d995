// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InputInjector.h"

#include <mutex>
#include <vector>

namespace brivanta {

/// Test double: records every event; the cursor follows the absolute moves on a screen of
/// the given size, as the desktop would place it.
class RecordingInputInjector final : public InputInjector {
public:
    RecordingInputInjector(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}

    bool SendInput(const MouseInput& input) override {
        std::lock_guard lock(mutex_);
        events_.push_back(input);
        if ((input.dwFlags & mouse_flags::Move) && (input.dwFlags & mouse_flags::Absolute))
            cursor_ = {PixelOfCoordinate(input.dx, width_), PixelOfCoordinate(input.dy, height_)};
        return true;
    }

    ScreenPoint CursorPos() override {
        std::lock_guard lock(mutex_);
        return cursor_;
    }

    /// The screen was resized: later moves land on a screen of this size.
    void SetScreenSize(std::int32_t width, std::int32_t height) {
        std::lock_guard lock(mutex_);
        width_ = width;
        height_ = height;
    }

    void SetCursor(ScreenPoint p) {
        std::lock_guard lock(mutex_);
        cursor_ = p;
    }

    std::vector<MouseInput> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::int32_t width_;
    std::int32_t height_;
    ScreenPoint cursor_{};
    std::vector<MouseInput> events_;
};

} // namespace brivanta
