#pragma once

#include "platform/InputInjector.h"
#include "platform/x11/X11Display.h"

#include <mutex>

namespace brivanta {

/// Mouse input through the XTest extension, on a connection of its own. Safe to call from
/// the tracking worker and the user-interface thread at once.
///
/// Normalised coordinates turn into pixels over the screen's size now: the connection
/// watches the root window, whose ConfigureNotify tells it that the screen was resized.
class InputInjectorXTest final : public InputInjector {
public:
    /// Empty when there is no X server or it lacks XTest.
    static std::unique_ptr<InputInjectorXTest> Open();

    bool SendInput(const MouseInput& input) override;
    ScreenPoint CursorPos() override;

private:
    explicit InputInjectorXTest(x11::DisplayPtr display);
    // Takes in the resizes that the server reported since the last call. Requires mutex_.
    void FollowScreenSize();

    std::mutex mutex_;
    x11::DisplayPtr display_;
    int width_ = 0;  // guarded by mutex_
    int height_ = 0; // guarded by mutex_
};

} // namespace brivanta
