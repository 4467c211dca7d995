#include "platform/x11/InputInjectorXTest.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// XInput, pulled in by XTest, defines Absolute as a macro.
#undef Absolute

namespace brivanta {

std::unique_ptr<InputInjectorXTest> InputInjectorXTest::Open() {
    auto display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor))
        return nullptr;
    return std::unique_ptr<InputInjectorXTest>(new InputInjectorXTest(std::move(display)));
}

bool InputInjectorXTest::SendInput(const MouseInput& input) {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    const int screen = DefaultScreen(d);
    bool ok = true;
    // Without the absolute flag dx/dy would be relative motion, which nothing here sends.
    if ((input.dwFlags & mouse_flags::Move) && (input.dwFlags & mouse_flags::Absolute)) {
        const int x = PixelOfCoordinate(input.dx, DisplayWidth(d, screen));
        const int y = PixelOfCoordinate(input.dy, DisplayHeight(d, screen));
        ok = XTestFakeMotionEvent(d, screen, x, y, CurrentTime) && ok;
    }
    auto button = [&](std::uint32_t flag, unsigned int number, Bool press) {
        if (input.dwFlags & flag)
            ok = XTestFakeButtonEvent(d, number, press, CurrentTime) && ok;
    };
    button(mouse_flags::LeftDown, 1, True);
    button(mouse_flags::LeftUp, 1, False);
    button(mouse_flags::RightDown, 3, True);
    button(mouse_flags::RightUp, 3, False);
    XFlush(d);
    return ok;
}

ScreenPoint InputInjectorXTest::CursorPos() {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

} // namespace brivanta
