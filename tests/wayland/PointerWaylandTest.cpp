// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual pointer on a real sway: where its moves and presses land in a native client.
#include "SwaySession.h"
#include "platform/wayland/InputInjectorVirtualPointer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace brivanta {
namespace {

using testing::SwaySession;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An event weston-eventdemo printed: "motion" or "button", at surface coordinates.
struct LoggedEvent {
    std::string Kind;
    double X = 0;
    double Y = 0;
    std::string Line;
};

std::vector<LoggedEvent> Events(const std::string& log) {
    std::vector<LoggedEvent> out;
    std::istringstream lines(log);
    std::string line;
    static const std::regex motion(R"(motion.*x: ([-0-9.]+), y: ([-0-9.]+))");
    static const std::regex button(R"(button)");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_search(line, m, motion))
            out.push_back({"motion", std::stod(m[1]), std::stod(m[2]), line});
        else if (std::regex_search(line, button))
            out.push_back({"button", 0, 0, line});
    }
    return out;
}

MouseInput MoveTo(int x, int y, int width, int height) {
    MouseInput in;
    in.dx = NormaliseCoordinate(x, width);
    in.dy = NormaliseCoordinate(y, height);
    in.dwFlags = mouse_flags::Move | mouse_flags::Absolute;
    return in;
}

// The output the pointer is bound to, and where that output lies.
struct OutputCase {
    const char* name;
    int outputs;
    const char* output; // the setting "Monitor"
    int left;           // the output's left edge in the compositor's space
};

class PointerOnSway : public ::testing::TestWithParam<OutputCase> {
protected:
    void SetUp() override {
        const OutputCase& c = GetParam();
        ASSERT_TRUE(sway.Start()) << sway.Error();
        sway.UseInThisProcess();
        // The client opens on the focused output.
        (void)sway.SwayMsg({"focus", "output", c.output});
        log = sway.RuntimeDir() + "/eventdemo.log";
        // Line-buffered: its printf output goes to a file.
        demo = sway.Spawn({"stdbuf", "-oL", "weston-eventdemo", "--log-motion", "--log-button"}, log);
        ASSERT_GT(demo, 0);
        for (int i = 0; i < 200 && !window.Found; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            window = testing::FindSwayWindow(sway, demo);
        }
        ASSERT_TRUE(window.Found) << sway.SwayMsg({"-t", "get_tree"});
    }

    // The events the client logged, once `count` of `kind` have come (or two seconds passed).
    std::vector<LoggedEvent> WaitForEvents(const std::string& kind, std::size_t count) {
        std::vector<LoggedEvent> events;
        for (int i = 0; i < 80; ++i) {
            events = Events(ReadAll(log));
            std::size_t n = 0;
            for (const auto& e : events)
                n += e.Kind == kind;
            if (n >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return events;
    }

    SwaySession sway{{}, GetParam().outputs};
    std::string log;
    int demo = -1;
    testing::SwayWindow window;
};

TEST_P(PointerOnSway, MovesLandOnThePixelsOfTheOutputAndAPressReachesTheClientThere) {
    const OutputCase& c = GetParam();
    std::string why;
    auto injector = InputInjectorVirtualPointer::Open(c.output, &why);
    ASSERT_TRUE(injector) << why;
    ASSERT_GE(window.X, c.left);

    // Two points inside the client, in the output's pixels: the surface coordinates it gets
    // differ by exactly the distance, and lie where sway put its window.
    const ScreenPoint a{window.X - c.left + 100, window.Y + 80};
    const ScreenPoint b{window.X - c.left + 400, window.Y + 300};
    // The seat has a pointer only once the device exists; the client binds it on that news.
    std::vector<LoggedEvent> events;
    // Until then a move reaches nobody, and a move to where the pointer is already tells the
    // client nothing: the first one goes one pixel off and back until it arrives.
    for (int i = 0; i < 10 && events.empty(); ++i) {
        ASSERT_TRUE(injector->SendInput(MoveTo(a.x - 1, a.y - 1, 1024, 768)));
        ASSERT_TRUE(injector->SendInput(MoveTo(a.x, a.y, 1024, 768)));
        events = WaitForEvents("motion", 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    events = WaitForEvents("motion", 1);
    ASSERT_FALSE(events.empty()) << ReadAll(log) << sway.SwayMsg({"-t", "get_seats"}) << sway.Log();
    const LoggedEvent first = events.back();
    ASSERT_TRUE(injector->SendInput(MoveTo(b.x, b.y, 1024, 768)));
    events = WaitForEvents("motion", events.size() + 1);
    ASSERT_GE(events.size(), 2u) << ReadAll(log);
    const LoggedEvent second = events.back();
    EXPECT_DOUBLE_EQ(second.X - first.X, b.x - a.x) << first.Line << " / " << second.Line;
    EXPECT_DOUBLE_EQ(second.Y - first.Y, b.y - a.y) << first.Line << " / " << second.Line;
    // The surface's origin, by the first event, is that of the window sway reports (up to
    // the client's own frame around its content).
    EXPECT_NEAR(c.left + a.x - first.X, window.X, 64) << first.Line;
    EXPECT_NEAR(a.y - first.Y, window.Y, 64) << first.Line;
    EXPECT_EQ(injector->CursorPos(), b);

    MouseInput press;
    press.dwFlags = mouse_flags::LeftDown;
    ASSERT_TRUE(injector->SendInput(press));
    MouseInput release;
    release.dwFlags = mouse_flags::LeftUp;
    ASSERT_TRUE(injector->SendInput(release));
    events = WaitForEvents("button", 2);
    std::vector<std::string> buttons;
    for (const auto& e : events)
        if (e.Kind == "button")
            buttons.push_back(e.Line);
    ASSERT_EQ(buttons.size(), 2u) << ReadAll(log);
    // BTN_LEFT (272), pressed then released.
    EXPECT_NE(buttons[0].find("272"), std::string::npos) << buttons[0];
    EXPECT_NE(buttons[0].find("pressed"), std::string::npos) << buttons[0];
    EXPECT_NE(buttons[1].find("released"), std::string::npos) << buttons[1];
}

INSTANTIATE_TEST_SUITE_P(Outputs, PointerOnSway,
                         ::testing::Values(OutputCase{"OneOutput", 1, "HEADLESS-1", 0},
                                           OutputCase{"SecondOfTwo", 2, "HEADLESS-2", 1024}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PointerWithoutCompositor, OpensNothingAndSaysWhy) {
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    ::setenv("WAYLAND_DISPLAY", "wayland-none", 1);
    std::string why;
    EXPECT_EQ(InputInjectorVirtualPointer::Open({}, &why), nullptr);
    EXPECT_NE(why.find("cannot connect"), std::string::npos) << why;
}

} // namespace
} // namespace brivanta
