// What we ask of the window manager must not break it. On an X server of the test's own with
// openbox, since a window manager that dies would take the shared desktop's with it.
#include "AppHarness.h"
#include "platform/x11/DesktopWindowsX11.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

std::vector<Window> WindowList(Display* d, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> out;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 1 << 16, False,
                           XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
        data && format == 32) {
        const auto* w = reinterpret_cast<const Window*>(data);
        out.assign(w, w + items);
    }
    if (data)
        XFree(data);
    return out;
}

bool Managed(Display* d, Window w) {
    for (const Window c : WindowList(d, "_NET_CLIENT_LIST"))
        if (c == w)
            return true;
    return false;
}

bool WaitManaged(Display* d, Window w, bool managed) {
    for (int i = 0; i < 50; ++i, std::this_thread::sleep_for(100ms))
        if (Managed(d, w) == managed)
            return true;
    return false;
}

int (*g_previousHandler)(Display*, XErrorEvent*) = nullptr;
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

/// Whether the window manager's check window (EWMH) still exists: it goes with its manager.
bool WindowManagerRuns(Display* d) {
    const std::vector<Window> check = WindowList(d, "_NET_SUPPORTING_WM_CHECK");
    if (check.empty())
        return false;
    g_previousHandler = XSetErrorHandler(IgnoreError);
    XWindowAttributes attrs{};
    const bool there = XGetWindowAttributes(d, check.front(), &attrs) != 0;
    XSync(d, False);
    XSetErrorHandler(g_previousHandler);
    return there;
}

TEST(WindowManagerDisplay, StackingUnderAHiddenWindowAsksNothingAndTheManagerRunsOn) {
    BRIVANTA_REQUIRE_DISPLAY();
    PrivateDisplay display;
    ASSERT_TRUE(display.Up()) << "a private X server for this test";
    const std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(d);
    ASSERT_TRUE(WindowManagerRuns(d.get()));
    const auto window = [&](int x) {
        const Window w = XCreateSimpleWindow(d.get(), DefaultRootWindow(d.get()), x, 100, 200, 200,
                                             0, 0, 0x808080);
        XMapWindow(d.get(), w);
        XFlush(d.get());
        return w;
    };
    const Window ours = window(100);    // the canvas
    const Window sibling = window(200); // the toolbar that started it
    ASSERT_TRUE(WaitManaged(d.get(), ours, true));
    ASSERT_TRUE(WaitManaged(d.get(), sibling, true));
    const auto desktop = DesktopWindowsX11::Open();
    ASSERT_TRUE(desktop);

    // Shown: ours goes right under it.
    EXPECT_TRUE(desktop->StackBelow(ours, sibling));
    bool below = false;
    for (int i = 0; i < 30 && !below; ++i, std::this_thread::sleep_for(100ms)) {
        const std::vector<Window> stack = WindowList(d.get(), "_NET_CLIENT_LIST_STACKING");
        const auto at = [&](Window w) {
            return std::find(stack.begin(), stack.end(), w) - stack.begin();
        };
        below = at(ours) + 1 == at(sibling);
    }
    EXPECT_TRUE(below) << "the window is not right under its sibling";

    // Hidden (the toolbar hides while the pen mode starts its canvas): nothing is asked.
    XUnmapWindow(d.get(), sibling);
    XFlush(d.get());
    ASSERT_TRUE(WaitManaged(d.get(), sibling, false));
    EXPECT_FALSE(desktop->StackBelow(ours, sibling));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(WindowManagerRuns(d.get())) << "the window manager died";
}

} // namespace
} // namespace brivanta::testing
