// SPDX-License-Identifier: GPL-3.0-or-later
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

std::vector<unsigned long> Property32(Display* d, Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        data && format == 32) {
        const auto* v = reinterpret_cast<const unsigned long*>(data); // 32-bit items as longs
        for (unsigned long i = 0; i < items; ++i)
            out.push_back(v[i] & 0xFFFFFFFFul);
    }
    if (data)
        XFree(data);
    std::sort(out.begin(), out.end());
    return out;
}

// The canvas hides the desktop's panels and shows them again when it ends: a panel on every
// desktop, above the windows, comes back so, even when another start of the program shows it
// (the docks a crashed one left hidden).
TEST(WindowManagerDisplay, AWindowHiddenAndShownAgainKeepsItsDesktopsAndStates) {
    BRIVANTA_REQUIRE_DISPLAY();
    PrivateDisplay display;
    ASSERT_TRUE(display.Up()) << "a private X server for this test";
    const std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(d);
    const Window panel = XCreateSimpleWindow(d.get(), DefaultRootWindow(d.get()), 0, 700, 1024, 68, 0, 0, 0x808080);
    const unsigned long everyDesktop = 0xFFFFFFFF;
    XChangeProperty(d.get(), panel, XInternAtom(d.get(), "_NET_WM_DESKTOP", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&everyDesktop), 1);
    const Atom states[] = {XInternAtom(d.get(), "_NET_WM_STATE_ABOVE", False),
                           XInternAtom(d.get(), "_NET_WM_STATE_SKIP_TASKBAR", False)};
    XChangeProperty(d.get(), panel, XInternAtom(d.get(), "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(states), 2);
    XMapWindow(d.get(), panel);
    XFlush(d.get());
    ASSERT_TRUE(WaitManaged(d.get(), panel, true));
    const std::vector<unsigned long> desktops = Property32(d.get(), panel, "_NET_WM_DESKTOP");
    const std::vector<unsigned long> state = Property32(d.get(), panel, "_NET_WM_STATE");
    ASSERT_EQ(desktops, std::vector<unsigned long>{everyDesktop});
    ASSERT_EQ(state.size(), 2u);

    const auto hider = DesktopWindowsX11::Open();
    ASSERT_TRUE(hider);
    ASSERT_TRUE(hider->HideWindow(panel));
    ASSERT_TRUE(WaitManaged(d.get(), panel, false));
    std::this_thread::sleep_for(300ms); // the manager takes the desktop and state away meanwhile
    const auto shower = DesktopWindowsX11::Open();
    ASSERT_TRUE(shower);
    ASSERT_TRUE(shower->ShowWindow(panel));
    ASSERT_TRUE(WaitManaged(d.get(), panel, true));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Property32(d.get(), panel, "_NET_WM_DESKTOP"), desktops) << "on every desktop again";
    EXPECT_EQ(Property32(d.get(), panel, "_NET_WM_STATE"), state) << "above and off the taskbar again";
    EXPECT_TRUE(Property32(d.get(), panel, "_BRIVANTA_HIDDEN_DESKTOP").empty()) << "nothing of ours left";
    EXPECT_TRUE(Property32(d.get(), panel, "_BRIVANTA_HIDDEN_STATE").empty());
}

} // namespace
} // namespace brivanta::testing
