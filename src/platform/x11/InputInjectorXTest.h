#pragma once

#include "platform/InputInjector.h"
#include "platform/x11/X11Display.h"

#include <mutex>

namespace brivanta {

/// Mouse input through the XTest extension, on a connection of its own. Safe to call from
/// the tracking worker and the user-interface thread at once.
class InputInjectorXTest final : public InputInjector {
public:
    /// Empty when there is no X server or it lacks XTest.
    static std::unique_ptr<InputInjectorXTest> Open();

    bool SendInput(const MouseInput& input) override;
    ScreenPoint CursorPos() override;

private:
    explicit InputInjectorXTest(x11::DisplayPtr display) : display_(std::move(display)) {}
    std::mutex mutex_;
    x11::DisplayPtr display_;
};

} // namespace brivanta
