// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ToolbarModel.h"

namespace brivanta {

// Changes the checked radio by one atomic store after testing the id, and copies the rectangle in
// and out under rectLock_, so that readers get four edges from the same update.
bool ToolbarModel::CheckRadio(std::int32_t radioId) noexcept {
    if (radioId != mode_radio::Mouse && radioId != mode_radio::Pen &&
        radioId != mode_radio::Eraser) {
        return false;
    }
    checkedRadio_.store(radioId, std::memory_order_relaxed);
    return true;
}

ScreenRect ToolbarModel::ToolbarRect() const {
    std::lock_guard lock(rectLock_);
    return rect_;
}

void ToolbarModel::SetToolbarRect(const ScreenRect& rect) {
    std::lock_guard lock(rectLock_);
    rect_ = rect;
}

} // namespace brivanta
