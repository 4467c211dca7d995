// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CGrabberCallback.h"

#include "platform/Log.h"

#include <string>

namespace brivanta {

namespace {

// Storage whose destructor never runs, as for the ring: streaming and worker threads are not
// joined at exit.
union CallbackStorage {
    // A union does not construct its members by itself, so the callback is built here, already
    // bound to the ring.
    CallbackStorage() : callback(FrameRing::Instance()) {}
    ~CallbackStorage() {}
    CGrabberCallback callback;
};

CallbackStorage processCallback;

} // namespace

CGrabberCallback& CGrabberCallback::Instance() noexcept {
    return processCallback.callback;
}

void CGrabberCallback::SetFrameSize(std::int32_t width, std::int32_t height) noexcept {
    // One bad side clears both: 640 x -480 becomes 0 x 0, never half a size.
    const bool valid = width > 0 && height > 0;
    width_.store(valid ? width : 0, std::memory_order_relaxed);
    height_.store(valid ? height : 0, std::memory_order_relaxed);
}

std::int32_t CGrabberCallback::BufferCB(double sampleTime, const std::uint8_t* buffer,
                                        std::int32_t length,
                                        std::chrono::steady_clock::time_point arrival) {
    // Set before the ring is involved, because StoreFrame() may block or drop the frame; the flag
    // tells that the camera delivers, not that frames are stored.
    frameSeen_.store(true, std::memory_order_relaxed);
    // A null buffer skips the tap but still goes to the ring, whose status is the return value.
    if (buffer != nullptr && tap_.Active()) {
        CameraFrame frame;
        frame.SampleTime = sampleTime;
        frame.Data = buffer;
        frame.Length = length;
        frame.Width = W();
        frame.Height = H();
        tap_.Offer(frame);
    }
    return ring_.StoreFrame(sampleTime, buffer, length, arrival);
}

std::int32_t CGrabberCallback::BufferCB(const CameraFrame& frame) {
    frameSeen_.store(true, std::memory_order_relaxed);
    tap_.Offer(frame);
    return ring_.StoreFrame(frame);
}

std::optional<FrameView> CGrabberCallback::AcquireFrame() {
    const FrameSlot* slot = ring_.AcquireFrame();
    if (slot == nullptr) {
        return std::nullopt;
    }
    acquiredArrival_ = slot->arrivalTime;
    acquiredPublish_ = slot->publishTime;
    FrameView view{W(), H(), slot->pixels.data()};
    // 640 x 480 needs 921600 bytes, so a slot of 614400 is refused, while a longer slot passes and
    // its surplus stays unread.
    if (view.ByteSize() > static_cast<std::size_t>(slot->length)) {
        // The frame size set by the capture graph does not fit the frames that arrive;
        // reading the slot as W x H would run past its end.
        ring_.ReleaseFrame();
        // fetch_add yields the count before the increment, so only the first refusal is logged
        // rather than one per frame.
        if (shortSlotRefusals_.fetch_add(1, std::memory_order_relaxed) == 0) {
            Log(logcat::Capture, "frame ring: a frame of " + std::to_string(slot->length) +
                                     " bytes is too small for " + std::to_string(view.W) + " x " +
                                     std::to_string(view.H) + " pixels");
        }
        return std::nullopt;
    }
    return view;
}

bool CGrabberCallback::FrameHasLight(std::uint8_t threshold) {
    const std::optional<FrameView> frame = AcquireFrame();
    if (!frame) {
        return false;
    }
    framesExamined_.fetch_add(1, std::memory_order_relaxed);
    bool found = false;
    // The break below leaves only the row, so `!found` is needed to end the outer loop.
    for (std::int32_t y = 0; y < frame->H && !found; ++y) {
        // Pixels are B, G, R: +1 lands on the first green byte, and steps of 3 stay on green.
        const std::uint8_t* green = frame->pixels + frame->Offset(0, y) + 1;
        for (std::int32_t x = 0; x < frame->W; ++x, green += 3) {
            if (*green >= threshold) {
                found = true;
                break;
            }
        }
    }
    // Reached with or without light; a slot kept here would in the end block the streaming thread.
    ReleaseFrame();
    return found;
}

void CGrabberCallback::CountEnvCheckResult(bool light) noexcept {
    // FrameHasLight() has already counted this frame, so the sixth examined frame is the first
    // that can add 1.
    if (light && framesExamined_.load(std::memory_order_relaxed) > 5) {
        framesWithLight_.fetch_add(1, std::memory_order_relaxed);
    }
}

void CGrabberCallback::ResetEnvCheckCounters() noexcept {
    framesWithLight_.store(0, std::memory_order_relaxed);
    framesExamined_.store(0, std::memory_order_relaxed);
}

} // namespace brivanta
