// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/InputInjectorFakeInput.h"

#include "platform/Log.h"

#include "fake-input-client-protocol.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>

namespace brivanta {

using wayland::WaylandConnection;
using wayland::WaylandOutput;

namespace {
// pointer_motion_absolute came with version 3.
constexpr std::uint32_t kAbsoluteSince = 3;
} // namespace

std::unique_ptr<InputInjectorFakeInput> InputInjectorFakeInput::Open(std::string_view outputName,
                                                                     std::string* whyNot) {
    std::string reason;
    auto connection = WaylandConnection::Open(&reason);
    if (connection && !connection->FakeInput())
        reason = "the compositor offers no fake input (org_kde_kwin_fake_input) to this program "
                 "(KWin offers it to programs whose desktop file lists it in "
                 "X-KDE-Wayland-Interfaces)";
    else if (connection && org_kde_kwin_fake_input_get_version(connection->FakeInput()) < kAbsoluteSince)
        reason = "the compositor's fake input has no absolute motion (version " +
                 std::to_string(org_kde_kwin_fake_input_get_version(connection->FakeInput())) + ")";
    else if (connection)
        return std::unique_ptr<InputInjectorFakeInput>(
            new InputInjectorFakeInput(std::move(connection), std::string(outputName)));
    if (whyNot)
        *whyNot = reason;
    return nullptr;
}

InputInjectorFakeInput::InputInjectorFakeInput(std::unique_ptr<WaylandConnection> connection,
                                               std::string outputName)
    : connection_(std::move(connection)), wanted_(std::move(outputName)) {
    std::lock_guard lock(mutex_);
    // KWin takes no event of a device that has not told who it is and why (it grants every
    // device that does).
    org_kde_kwin_fake_input_authenticate(connection_->FakeInput(), "Brivanta",
                                         "Moves the pointer and clicks where the light pen points");
    (void)connection_->Roundtrip();
    const WaylandOutput* output = connection_->FindOutput(wanted_);
    Log(logcat::Platform, "pointer: Plasma's fake input on the output " +
                              (output ? output->Name() : std::string("(none yet)")));
}

InputInjectorFakeInput::~InputInjectorFakeInput() {
    std::lock_guard lock(mutex_);
    (void)connection_->Roundtrip();
}

bool InputInjectorFakeInput::SendInput(const MouseInput& input) {
    std::lock_guard lock(mutex_);
    (void)connection_->DispatchWithoutWaiting();
    org_kde_kwin_fake_input* fake = connection_->FakeInput();
    if (!fake)
        return false;
    // Without the absolute flag dx/dy would be relative motion, which nothing here sends.
    if ((input.dwFlags & mouse_flags::Move) && (input.dwFlags & mouse_flags::Absolute)) {
        const WaylandOutput* output = connection_->FindOutput(wanted_);
        if (!output)
            return false;
        const std::int32_t w = std::max(output->PixelWidth(), 1);
        const std::int32_t h = std::max(output->PixelHeight(), 1);
        const ScreenPoint p{PixelOfCoordinate(input.dx, w), PixelOfCoordinate(input.dy, h)};
        // Pixel p of the output in the compositor's logical space: its place plus p at its
        // scale, to the pixel's top left (a fraction where the scale is not whole).
        const ScreenArea l = output->LogicalArea();
        const double x = l.left + static_cast<double>(p.x) * l.Width() / w;
        const double y = l.top + static_cast<double>(p.y) * l.Height() / h;
        org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
        last_ = p;
    }
    auto button = [&](std::uint32_t flag, std::uint32_t code, wl_pointer_button_state state) {
        if (input.dwFlags & flag)
            org_kde_kwin_fake_input_button(fake, code, state);
    };
    button(mouse_flags::LeftDown, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    button(mouse_flags::LeftUp, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    button(mouse_flags::RightDown, BTN_RIGHT, WL_POINTER_BUTTON_STATE_PRESSED);
    button(mouse_flags::RightUp, BTN_RIGHT, WL_POINTER_BUTTON_STATE_RELEASED);
    // Sent now, not at the next dispatch: a pen press must not wait for the next frame.
    return connection_->DispatchWithoutWaiting();
}

ScreenPoint InputInjectorFakeInput::CursorPos() {
    std::lock_guard lock(mutex_);
    return last_;
}

} // namespace brivanta
