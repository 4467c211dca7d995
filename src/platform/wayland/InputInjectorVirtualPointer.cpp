// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/InputInjectorVirtualPointer.h"

#include "platform/Log.h"

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>

namespace brivanta {

using wayland::WaylandConnection;
using wayland::WaylandOutput;

// Turns MouseInput into requests on a wlroots virtual pointer that follows one output. Every
// SendInput first runs FollowOutput, which takes in pending compositor events and rebuilds the
// pointer if its output changed, then sends motion, buttons and a closing frame, and flushes. The
// connection, the pointer and the last position are shared between threads, so the public methods
// and the destructor hold mutex_ throughout.
std::unique_ptr<InputInjectorVirtualPointer> InputInjectorVirtualPointer::Open(std::string_view outputName,
                                                                               std::string* whyNot) {
    std::string reason;
    auto connection = WaylandConnection::Open(&reason);
    // When the connection itself failed, reason already holds the cause from
    // WaylandConnection::Open and is kept.
    if (connection && !connection->VirtualPointers())
        reason = "the compositor offers no virtual pointer (zwlr_virtual_pointer_manager_v1)";
    if (!connection || !connection->VirtualPointers()) {
        if (whyNot)
            *whyNot = reason;
        return nullptr;
    }
    return std::unique_ptr<InputInjectorVirtualPointer>(
        new InputInjectorVirtualPointer(std::move(connection), std::string(outputName)));
}

InputInjectorVirtualPointer::InputInjectorVirtualPointer(
    std::unique_ptr<WaylandConnection> connection, std::string outputName)
    : connection_(std::move(connection)), wanted_(std::move(outputName)) {
    // The callback only sets a flag; the pointer is remade later in FollowOutput, outside the
    // event handler. It captures this, which stays valid because the object cannot be copied and
    // owns the connection.
    connection_->OnOutputsChanged([this] { outputsChanged_ = true; });
    std::lock_guard lock(mutex_);
    (void)FollowOutput();
}

InputInjectorVirtualPointer::~InputInjectorVirtualPointer() {
    std::lock_guard lock(mutex_);
    if (pointer_)
        zwlr_virtual_pointer_v1_destroy(pointer_);
    // The device goes before the connection does: the compositor forgets it at once.
    (void)connection_->Roundtrip();
}

// Returns null when there is no output, but still makes an unbound pointer then, so buttons keep
// working while moves are skipped.
WaylandOutput* InputInjectorVirtualPointer::FollowOutput() {
    (void)connection_->DispatchWithoutWaiting();
    WaylandOutput* output = connection_->FindOutput(wanted_);
    const std::string name = output ? output->Name() : std::string();
    // The name alone is not enough: an output that went and came back under the same name has a
    // new proxy, and outputsChanged_ forces the rebuild for it.
    if (pointer_ && !outputsChanged_ && name == boundTo_)
        return output;
    outputsChanged_ = false;
    if (pointer_)
        zwlr_virtual_pointer_v1_destroy(pointer_);
    auto* manager = connection_->VirtualPointers();
    // Bound to the output, absolute motion is in its pixels whatever its place and scale.
    if (output && zwlr_virtual_pointer_manager_v1_get_version(manager) >=
                      ZWLR_VIRTUAL_POINTER_MANAGER_V1_CREATE_VIRTUAL_POINTER_WITH_OUTPUT_SINCE_VERSION)
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
            manager, connection_->Seat(), output->Proxy());
    else
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, connection_->Seat());
    // Empty without an output, so the first named output to appear differs from it and causes a
    // rebuild.
    boundTo_ = name;
    Log(logcat::Platform, "pointer: a virtual pointer on the output " +
                              (name.empty() ? std::string("the compositor chooses") : name));
    return output;
}

bool InputInjectorVirtualPointer::SendInput(const MouseInput& input) {
    std::lock_guard lock(mutex_);
    WaylandOutput* output = FollowOutput();
    if (!pointer_)
        return false;
    const std::uint32_t time = WaylandConnection::TimeMs();
    bool sent = false;
    // Without the absolute flag dx/dy would be relative motion, which nothing here sends.
    if ((input.dwFlags & mouse_flags::Move) && (input.dwFlags & mouse_flags::Absolute) && output) {
        const std::int32_t w = output->PixelWidth();
        const std::int32_t h = output->PixelHeight();
        const ScreenPoint p{PixelOfCoordinate(input.dx, w), PixelOfCoordinate(input.dy, h)};
        // The pointer has its manager's version, and with an output present FollowOutput binds
        // from version 2 on. This test therefore picks the coordinates that match how the pointer
        // was made.
        const bool bound = zwlr_virtual_pointer_v1_get_version(pointer_) >= 2;
        if (bound) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer_, time, static_cast<std::uint32_t>(p.x),
                                                    static_cast<std::uint32_t>(p.y),
                                                    static_cast<std::uint32_t>(w),
                                                    static_cast<std::uint32_t>(h));
        } else {
            // The whole logical space from (0, 0): the output's place in it, at its scale.
            const ScreenArea l = output->LogicalArea();
            // The extent runs from 0 to the furthest right and bottom edge of all outputs, because
            // the request takes a position as a fraction of an extent and has no origin of its
            // own.
            std::int32_t right = 0;
            std::int32_t bottom = 0;
            for (const auto& o : connection_->Outputs()) {
                right = std::max(right, o->LogicalArea().right);
                bottom = std::max(bottom, o->LogicalArea().bottom);
            }
            // For an output at left 1920, 1920 units wide with 3840 pixels, pixel 1000 becomes
            // 1920 + 1000 * 1920 / 3840 = 2420. The product is taken in 64 bits, and max keeps a
            // width of 0 from dividing.
            const auto x = l.left + static_cast<std::int64_t>(p.x) * l.Width() / std::max(w, 1);
            const auto y = l.top + static_cast<std::int64_t>(p.y) * l.Height() / std::max(h, 1);
            zwlr_virtual_pointer_v1_motion_absolute(pointer_, time, static_cast<std::uint32_t>(x),
                                                    static_cast<std::uint32_t>(y),
                                                    static_cast<std::uint32_t>(right),
                                                    static_cast<std::uint32_t>(bottom));
        }
        // Kept in pixels of the output in both branches, so CursorPos does not depend on the
        // protocol version.
        last_ = p;
        sent = true;
    }
    auto button = [&](std::uint32_t flag, std::uint32_t code, wl_pointer_button_state state) {
        if (input.dwFlags & flag) {
            zwlr_virtual_pointer_v1_button(pointer_, time, code, state);
            sent = true;
        }
    };
    // Buttons follow the motion, so a press sent together with a move lands at the new place. If
    // one input holds both down and up, the press goes first.
    button(mouse_flags::LeftDown, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    button(mouse_flags::LeftUp, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    button(mouse_flags::RightDown, BTN_RIGHT, WL_POINTER_BUTTON_STATE_PRESSED);
    button(mouse_flags::RightUp, BTN_RIGHT, WL_POINTER_BUTTON_STATE_RELEASED);
    // The frame marks the events before it as belonging together; with nothing sent there is
    // nothing to close.
    if (sent)
        zwlr_virtual_pointer_v1_frame(pointer_);
    // Sent now, not at the next dispatch: a pen press must not wait for the next frame.
    return connection_->DispatchWithoutWaiting();
}

ScreenPoint InputInjectorVirtualPointer::CursorPos() {
    std::lock_guard lock(mutex_);
    return last_;
}

} // namespace brivanta
