// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/portal/PortalPointerQueue.h"

#include <algorithm>

namespace brivanta {

namespace {
// Turns one mouse event into the portal calls it stands for and keeps such calls until a reader
// takes them. PortalPointerEvents holds no state and needs no lock; Push, TakeAll and Clear share
// waiting_ under mutex_. Push tells its caller when the reader has to be woken, and TakeAll then
// hands over the whole backlog in order.
constexpr std::int32_t kButtonLeft = 0x110;  // BTN_LEFT of linux/input-event-codes.h
constexpr std::int32_t kButtonRight = 0x111; // BTN_RIGHT
} // namespace

std::vector<PortalPointerEvent> PortalPointerEvents(const MouseInput& input, std::int32_t width,
                                                    std::int32_t height) {
    std::vector<PortalPointerEvent> out;
    using Kind = PortalPointerEvent::Kind;
    // A stream of size 0 has no pixel to name, so the motion is left out; buttons still go
    // through.
    if ((input.dwFlags & mouse_flags::Move) && (input.dwFlags & mouse_flags::Absolute) && width > 0 &&
        height > 0)
        out.push_back({Kind::Motion, static_cast<double>(PixelOfCoordinate(input.dx, width)),
                       static_cast<double>(PixelOfCoordinate(input.dy, height)), 0, false});
    const struct {
        std::uint32_t Flag;
        std::int32_t Code;
        bool Pressed;
    } buttons[] = {{mouse_flags::LeftDown, kButtonLeft, true},
                   {mouse_flags::LeftUp, kButtonLeft, false},
                   {mouse_flags::RightDown, kButtonRight, true},
                   {mouse_flags::RightUp, kButtonRight, false}};
    // The table's order is the output order: LeftDown and LeftUp in one event give a press, then
    // its release.
    for (const auto& b : buttons)
        if (input.dwFlags & b.Flag)
            out.push_back({Kind::Button, 0, 0, b.Code, b.Pressed});
    return out;
}

bool PortalPointerQueue::Push(const std::vector<PortalPointerEvent>& events) {
    std::lock_guard lock(mutex_);
    const bool wasEmpty = waiting_.empty();
    for (const auto& e : events) {
        // Only the last waiting call is compared, so a motion never passes a button: with M1, B
        // waiting, pushing M2 and M3 leaves M1, B, M3.
        if (e.What == PortalPointerEvent::Kind::Motion && !waiting_.empty() &&
            waiting_.back().What == PortalPointerEvent::Kind::Motion)
            waiting_.back() = e;
        else
            waiting_.push_back(e);
    }
    // With a limit of 2, B1 M1 B2 becomes B1 B2. Buttons alone may exceed the limit.
    while (waiting_.size() > limit_) {
        auto motion = std::find_if(waiting_.begin(), waiting_.end(), [](const PortalPointerEvent& e) {
            return e.What == PortalPointerEvent::Kind::Motion;
        });
        if (motion == waiting_.end())
            break; // only buttons wait: none of them may go
        waiting_.erase(motion);
    }
    // Later pushes return false until the queue is emptied, so one wake must lead to taking
    // everything.
    return wasEmpty && !waiting_.empty();
}

std::vector<PortalPointerEvent> PortalPointerQueue::TakeAll() {
    std::lock_guard lock(mutex_);
    std::vector<PortalPointerEvent> out(waiting_.begin(), waiting_.end());
    waiting_.clear();
    return out;
}

void PortalPointerQueue::Clear() {
    std::lock_guard lock(mutex_);
    waiting_.clear();
}

} // namespace brivanta
