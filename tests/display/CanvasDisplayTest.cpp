// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas program Snapsheet on a real X server, as a user and its peer see it: the frozen
// picture, its edge band, the commands and the reports.
#include "AppHarness.h"
#include "CanvasRig.h"
#include "PenRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

class CanvasDisplay : public ::testing::Test {
protected:
    static constexpr unsigned kDesktop = 0x8F5A3C; // channels with low bits set: the band shows
    static constexpr unsigned kMark = 0x35E7A1;

    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        screen = ScreenSize();
        // The desktop: both lie under every window, the mark over the rest of the desktop.
        mark = std::make_unique<ColourWindow>(box, 301, 203, 97, 51, Hex(kMark), true);
        desktop = std::make_unique<ColourWindow>(box, 0, 0, screen.width, screen.height, Hex(kDesktop), true);
        ASSERT_TRUE(desktop->Ready() && mark->Ready());
        peer = std::make_unique<Peer>(box);
        ASSERT_FALSE(peer->Id().empty()) << peer->Output();
    }

    static std::string Hex(unsigned v) { return Text(Colour(v)); }

    // Starts a canvas for the peer and waits for its picture and its three start reports.
    std::unique_ptr<AppProcess> StartCanvas() {
        // What the user sees before: the desktop, the mark and whatever else the session shows.
        before = CaptureScreen();
        EXPECT_EQ(Text(before.At(320, 220)), Hex(kMark));
        auto canvas = std::make_unique<AppProcess>(box, std::vector<std::string>{peer->Id()}, "Snapsheet");
        EXPECT_TRUE(canvas->WaitForLog(kFirstPicture, 10s)) << canvas->Log();
        EXPECT_TRUE(peer->WaitForCount("5 0", 1, 5s)) << peer->Output();
        EXPECT_TRUE(peer->WaitForCount("2 1", 1, 5s)) << peer->Output();
        std::this_thread::sleep_for(200ms);
        return canvas;
    }

    std::string CanvasWindow() const {
        for (const auto& r : peer->Reports())
            if (r.rfind("4 ", 0) == 0)
                return r.substr(2);
        return {};
    }

    void SendCanvas(int code, int value) {
        PeerProgram send(box, {"send", CanvasWindow(), std::to_string(code), std::to_string(value)}, "send");
        std::this_thread::sleep_for(300ms); // received and painted
    }

    // Checks every pixel of the screen against what the canvas paints with the band on or off.
    void ExpectFrozenPicture(bool band) {
        const WindowImage shot = CaptureScreen();
        ASSERT_EQ(shot.width, screen.width);
        int wrong = 0;
        std::string first;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const Rgb was = before.At(x, y);
                const unsigned colour = unsigned(was[0]) << 16 | unsigned(was[1]) << 8 | was[2];
                const bool edge = x < 15 || y < 15 || x >= shot.width - 15 || y >= shot.height - 15;
                const Rgb want = band && edge ? Banded(colour) : Colour(colour);
                if (shot.At(x, y) != want && wrong++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + " is " + Text(shot.At(x, y)) +
                            ", not " + Text(want);
            }
        EXPECT_EQ(wrong, 0) << first;
    }

    ScreenExtent screen;
    WindowImage before;
    Sandbox box;
    std::unique_ptr<ColourWindow> desktop;
    std::unique_ptr<ColourWindow> mark;
    std::unique_ptr<Peer> peer;
};

TEST_F(CanvasDisplay, FreezesTheScreenWithTheBandAtEveryEdge) {
    auto canvas = StartCanvas();
    ASSERT_EQ(WindowsNamed(kCanvasTitle, true).size(), 1u);
    EXPECT_FALSE(CanvasWindow().empty()) << peer->Output();

    // The desktop changes under the canvas and a window appears beneath it: neither shows.
    mark.reset();
    ColourWindow under(box, 600, 400, 80, 80, "ff00ff", true);
    std::this_thread::sleep_for(300ms);
    ExpectFrozenPicture(true);

    SendCanvas(6, 0); // the band off, at once
    ExpectFrozenPicture(false);
    SendCanvas(6, 1);
    ExpectFrozenPicture(true);

    // Commands that change nothing.
    for (int code : {0, 5, 7})
        SendCanvas(code, 0);
    SendCanvas(3, 0);
    ExpectFrozenPicture(true);
    EXPECT_TRUE(canvas->Running());
}

// A desktop scaled by two (the variable here; a desktop's Xft.dpi of 192 scales the same way)
// must not zoom the frozen picture: the canvas covers the screen pixel for pixel.
TEST_F(CanvasDisplay, AScaleFactorOfTwoFreezesTheScreenPixelForPixel) {
    box.AddEnvironment("QT_SCALE_FACTOR=2");
    auto canvas = StartCanvas();
    ExpectFrozenPicture(true);
}

TEST_F(CanvasDisplay, ImageFlagZeroShowsWhiteAtTheNextRepaint) {
    auto canvas = StartCanvas();
    SendCanvas(2, 0); // stored, no repaint yet
    ExpectFrozenPicture(true);
    SendCanvas(3, 0);
    const WindowImage shot = CaptureScreen();
    ASSERT_EQ(shot.width, screen.width);
    for (const auto& [x, y] : {std::pair{0, 0}, {5, 300}, {350, 220}, {screen.width / 2, screen.height / 2},
                               {screen.width - 1, screen.height - 1}})
        EXPECT_EQ(Text(shot.At(x, y)), "ffffff") << x << "," << y;
}

TEST_F(CanvasDisplay, ReportsOnTopChangesAtTheScreenCentreOnce) {
    auto canvas = StartCanvas();
    {
        ColourWindow over(box, screen.width / 2 - 20, screen.height / 2 - 20, 40, 40, "00ff00");
        EXPECT_TRUE(peer->WaitForCount("2 0", 1, 1500ms)) << peer->Output();
        std::this_thread::sleep_for(1200ms);
        EXPECT_EQ(peer->Count("2 0"), 1) << peer->Output();
    }
    EXPECT_TRUE(peer->WaitForCount("2 1", 2, 1500ms)) << peer->Output();
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(peer->Count("2 1"), 2) << peer->Output(); // the start's and the return's
    EXPECT_EQ(peer->Count("2 0"), 1) << peer->Output();
}

TEST_F(CanvasDisplay, TwoCopiesEndOnOneBroadcast) {
    auto first = StartCanvas();
    auto second = std::make_unique<AppProcess>(box, std::vector<std::string>{peer->Id()}, "Snapsheet");
    ASSERT_TRUE(second->WaitForLog(kFirstPicture, 10s)) << second->Log();
    PeerProgram broadcast(box, {"broadcast", "1", "0"}, "broadcast");
    EXPECT_EQ(first->WaitExit(5s), 0) << first->Log();
    EXPECT_EQ(second->WaitExit(5s), 0) << second->Log();
    EXPECT_TRUE(WindowsNamed(kCanvasTitle, false).empty());
}

TEST_F(CanvasDisplay, EndsWhenItsPeerHasGone) {
    auto canvas = StartCanvas();
    peer->End();
    EXPECT_EQ(canvas->WaitExit(3s), 0) << canvas->Log();
    EXPECT_TRUE(WindowsNamed(kCanvasTitle, false).empty());
}

TEST_F(CanvasDisplay, CommandLineWithoutAPeer) {
    AppProcess empty(box, {}, "Snapsheet");
    EXPECT_EQ(empty.WaitExit(5s), 0) << empty.Log();
    EXPECT_TRUE(WindowsNamed(kCanvasTitle, false).empty());

    // Not a number: no peer, and the canvas still works.
    AppProcess noPeer(box, {"toolbar"}, "Snapsheet");
    ASSERT_TRUE(noPeer.WaitForLog(kFirstPicture, 10s)) << noPeer.Log();
    EXPECT_EQ(WindowsNamed(kCanvasTitle, true).size(), 1u);
    EXPECT_TRUE(peer->Reports().empty()) << peer->Output();
    PeerProgram broadcast(box, {"broadcast", "1", "0"}, "broadcast");
    EXPECT_EQ(noPeer.WaitExit(5s), 0) << noPeer.Log();
}

// Whether the top-level window at the screen point holds the window: it shows there.
bool ShowsAt(const std::string& window, int x, int y);

// The canvas under the window managers of the probe, each on an X server of the test's own,
// started while the user's application has the focus and its toolbar is hidden (as Brivanta
// starts it): it covers the monitor exactly, over that application, and no taskbar lists it.
class CanvasOnWindowManager : public ::testing::TestWithParam<const char*> {};

TEST_P(CanvasOnWindowManager, CoversTheScreenExactlyOverTheFocusedApplicationAndOffTheTaskbar) {
    BRIVANTA_REQUIRE_DISPLAY();
    PrivateDisplay display("1024x768x24", GetParam());
    ASSERT_TRUE(display.Up()) << GetParam();
    Sandbox box;
    const std::filesystem::path workOut = box.Root() / "work.out";
    int work = SpawnProgram({BRIVANTA_ABOVE_WINDOW, "200", "200", "400", "300", "123456", "normal"}, -1,
                            workOut.string());
    bool ready = false;
    for (int i = 0; i < 50 && !ready; ++i, std::this_thread::sleep_for(100ms))
        ready = ReadFile(workOut).find("ready") != std::string::npos;
    ASSERT_TRUE(ready);
    std::this_thread::sleep_for(300ms); // focused
    Peer peer(box);
    ASSERT_FALSE(peer.Id().empty()) << peer.Output();
    AppProcess canvas(box, {peer.Id()}, "Snapsheet");
    ASSERT_TRUE(canvas.WaitForLog(kFirstPicture, 10s)) << canvas.Log();
    ASSERT_TRUE(peer.WaitForCount("5 0", 1, 5s)) << peer.Output();
    const auto ids = WindowsNamed(kCanvasTitle, true);
    ASSERT_EQ(ids.size(), 1u);
    // Where the manager leaves it, once it has had a check or two to settle.
    std::this_thread::sleep_for(1500ms);
    // The monitor, and the one row below its edge that keeps it from counting as full-screen.
    EXPECT_EQ(WindowArea(ids.front()).Text(), "1024x769+0+0") << canvas.Log();
    const std::vector<std::string> states = WindowStates(ids.front());
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());
    EXPECT_TRUE(ShowsAt(ids.front(), 400, 350)) << "the focused application shows over the canvas";
    PeerProgram broadcast(box, {"broadcast", "1", "0"}, "broadcast");
    EXPECT_EQ(canvas.WaitExit(5s), 0) << canvas.Log();
    EndProgram(work);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, CanvasOnWindowManager,
                         ::testing::Values("openbox", "fluxbox", "icewm"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace brivanta::testing

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xlib.h>

namespace brivanta::testing {
namespace {

bool ShowsAt(const std::string& window, int x, int y) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    const Window root = DefaultRootWindow(d);
    Window there = None;
    int tx = 0, ty = 0;
    XTranslateCoordinates(d, root, root, x, y, &tx, &ty, &there);
    Window w = static_cast<Window>(std::stoul(window, nullptr, 0));
    for (;;) {
        Window r = None, parent = None, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &r, &parent, &kids, &n))
            break;
        if (kids)
            XFree(kids);
        if (parent == root || parent == None)
            break;
        w = parent;
    }
    XCloseDisplay(d);
    return there != None && there == w;
}

} // namespace
} // namespace brivanta::testing
