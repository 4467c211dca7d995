// SPDX-License-Identifier: GPL-3.0-or-later
// The annotation toolbar on a real X server, as a user sees it: its icons in one column at the
// edge of the screen, the position button, the colour and width popups and the ink they
// choose, and the toolbar staying on top. The icon set is the test's own, one colour a
// picture, so the screenshot shows which icon is where.
#include "AppHarness.h"
#include "CanvasRig.h"
#include "PenRig.h"
#include "settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStart = 20s;
const std::string kAboveWindow = BRIVANTA_ABOVE_WINDOW;
const std::string kRunning = "brivanta.shell: running";
constexpr unsigned kDesktop = 0x3C6E8F; // the desktop behind everything

// The test's icons, in the toolbar's order, each a colour found nowhere else on the screen.
struct TestIcon {
    const char* key;
    unsigned colour;
};
constexpr TestIcon kIcons[] = {
    {"LeftSide", 0xD01F7A},     {"RightSide", 0x7AD01F},  {"Mouse", 0xE2A11B},
    {"Pen", 0x1BE2C9},          {"Eraser", 0x8A2BE3},     {"PenWidth", 0xE35B2B},
    {"PenColor", 0x2B8AE3},     {"CleanScreen", 0xB5E32B}, {"ScreenCapture", 0xE32BB5},
    {"RedrawScreen", 0x2BE36B}, {"SoftKeyboard", 0x6B2BE3},
};
constexpr int kIconSize = 32;
constexpr int kPositionSize = 16;

// The palette of the colour popup, as RGB, in menu order.
constexpr unsigned kPalette[] = {0x000000, 0x808080, 0x800000, 0x808000, 0x008000, 0x008080,
                                 0x000080, 0x800080, 0xFFFFFF, 0xC0C0C0, 0xFF0000, 0xFFFF00,
                                 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF};

bool Is(const Rgb& p, unsigned colour) { return p == Colour(colour); }

struct Box {
    int left = -1, top = -1, right = -1, bottom = -1; // inclusive; left -1: not found
    bool Found() const { return left >= 0; }
    int CenterX() const { return (left + right) / 2; }
    int CenterY() const { return (top + bottom) / 2; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

Box Find(const WindowImage& image, unsigned colour) {
    Box b;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (Is(image.At(x, y), colour)) {
                if (!b.Found()) {
                    b = {x, y, x, y};
                    continue;
                }
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

/// Vertical runs of one colour along column x: {first row, length}.
std::vector<std::pair<int, int>> RunsDown(const WindowImage& image, int x, unsigned colour) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < image.height; ++y) {
        if (!Is(image.At(x, y), colour))
            continue;
        if (!runs.empty() && runs.back().first + runs.back().second == y)
            ++runs.back().second;
        else
            runs.push_back({y, 1});
    }
    return runs;
}

/// The program's visible popup menu (a window of its class other than the toolbar).
std::string PopupWindow(const std::string& toolbar) {
    for (int attempt = 0; attempt < 30; ++attempt) {
        std::istringstream ids(Xdotool("search --onlyvisible --classname Brivanta"));
        for (std::string id; ids >> id;) {
            if (id == toolbar)
                continue;
            const WindowImage image = CaptureWindow(id);
            if (image.height > 60 && image.width >= 100)
                return id;
        }
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

/// An AboveWindow: another program's always-on-top window, or (normal) an ordinary one, as
/// the application the user works in; it ends with this object.
class AboveWindowProgram {
public:
    AboveWindowProgram(const Sandbox& box, int x, int y, int w, int h, const std::string& rrggbb,
                       bool normal) {
        static int counter = 0;
        const fs::path out = box.Root() / ("above-" + std::to_string(++counter) + ".out");
        std::vector<std::string> args{kAboveWindow,      std::to_string(x), std::to_string(y),
                                      std::to_string(w), std::to_string(h), rrggbb};
        if (normal)
            args.push_back("normal");
        pid_ = SpawnProgram(args, -1, out.string());
        for (int i = 0; i < 50 && pid_ > 0 && !ready_; ++i) {
            std::this_thread::sleep_for(100ms);
            std::ifstream in(out);
            std::string line;
            ready_ = std::getline(in, line) && line == "ready";
        }
    }
    ~AboveWindowProgram() { EndProgram(pid_); }
    AboveWindowProgram(const AboveWindowProgram&) = delete;
    AboveWindowProgram& operator=(const AboveWindowProgram&) = delete;
    bool Ready() const { return ready_; }

private:
    int pid_ = -1;
    bool ready_ = false;
};

/// What is wrong with a toolbar's states: empty when it is above the ordinary windows and
/// off the taskbar, each state once.
std::string WrongStates(const std::vector<std::string>& states) {
    std::string wrong;
    for (const char* wanted : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"})
        if (std::count(states.begin(), states.end(), wanted) != 1)
            wrong += std::string(wanted) + " " +
                     std::to_string(std::count(states.begin(), states.end(), wanted)) + " times; ";
    return wrong;
}

class ToolbarDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        screen = ScreenSize();
        desktop = std::make_unique<ColourWindow>(box, 0, 0, screen.width, screen.height,
                                                 Text(Colour(kDesktop)), true);
        ASSERT_TRUE(desktop->Ready());
        WriteIconSet();
    }

    void TearDown() override {
        if (camera && app) {
            camera->Send("off");
            std::this_thread::sleep_for(300ms);
        }
    }

    void WriteIconSet() {
        const fs::path dir = box.ProgramDir() / "Icon" / "Test";
        fs::create_directories(dir);
        std::ostringstream ini;
        ini << "[Screen Type]\n1=Elsewhere\n2=Test\n"
            << "[Elsewhere]\nWidth=640\nHeight=480\nDirectory=Icon/None\n"
            << "[Test]\nWidth=" << screen.width << "\nHeight=" << screen.height
            << "\nDirectory=Icon/Test\nPosition_Icon_Size_Width=" << kPositionSize
            << "\nOther_Icon_Size_Width=" << kIconSize << "\nOther_Icon_Size_Height=" << kIconSize
            << "\n";
        for (const TestIcon& icon : kIcons) {
            const bool arrow = std::string(icon.key).find("Side") != std::string::npos;
            const int size = arrow ? kPositionSize : kIconSize;
            const fs::path file = dir / (std::string(icon.key) + ".ico");
            const std::string command = "convert -size " + std::to_string(size) + "x" +
                                        std::to_string(size) + " 'xc:#" + Text(Colour(icon.colour)) +
                                        "' '" + file.string() + "' 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            ini << icon.key << "=" << icon.key << ".ico\n";
        }
        std::ofstream(box.ProgramDir() / "IcoInfo.ini") << ini.str();
    }

    // Starts Brivanta on the pen camera with the drawing buttons enabled in mouse mode
    // ("Pen Button Mode" 0).
    void Start() {
        camera = std::make_unique<PenCamera>(box, false);
        ASSERT_TRUE(ConfigurePenCamera(box, camera->Fifo()));
        ProfileFile settings((box.ProgramDir() / "Setting.ini").string());
        ASSERT_TRUE(settings.WriteInt("SETTING", "Pen Button Mode", 0));
        app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
        ASSERT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log();
        const auto ids = WindowsNamed("Draw Toolbar", true);
        ASSERT_FALSE(ids.empty()) << app->Log();
        toolbar = ids.front();
        std::this_thread::sleep_for(500ms);
    }

    // Where each icon shows on the screen now.
    std::map<std::string, Box> IconsOnScreen() {
        const WindowImage shot = CaptureScreen();
        std::map<std::string, Box> at;
        for (const TestIcon& icon : kIcons)
            at[icon.key] = Find(shot, icon.colour);
        return at;
    }

    void Click(int x, int y) {
        Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
        std::this_thread::sleep_for(100ms);
        Xdotool("click 1");
    }

    // Clicks a toolbar icon and waits for the popup it opens; its window id.
    std::string OpenPopup(const char* key) {
        const Box button = IconsOnScreen()[key];
        EXPECT_TRUE(button.Found()) << key;
        Click(button.CenterX(), button.CenterY());
        return PopupWindow(toolbar);
    }

    // Chooses a palette colour (an index into kPalette) in the colour popup with a click.
    void ChooseColour(std::size_t index) {
        const std::string popup = OpenPopup("PenColor");
        ASSERT_FALSE(popup.empty()) << app->Log();
        std::this_thread::sleep_for(300ms);
        const WindowImage menu = CaptureWindow(popup);
        const auto runs = RunsDown(menu, menu.width / 2, kPalette[index]);
        const auto swatch =
            std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.second == 9; });
        ASSERT_NE(swatch, runs.end()) << "swatch " << Text(Colour(kPalette[index]));
        Xdotool("mousemove --window " + popup + " " + std::to_string(menu.width / 2) + " " +
                std::to_string(swatch->first + 4));
        std::this_thread::sleep_for(200ms);
        const int before = app->CountInLog("pen menu command " + std::to_string(106 + index));
        Xdotool("click 1");
        for (int i = 0; i < 50 && app->CountInLog("pen menu command " + std::to_string(106 + index)) == before; ++i)
            std::this_thread::sleep_for(100ms);
    }

    // Waits until the toolbar shows on the screen (its mouse icon); false at the limit.
    bool WaitToolbarShown(std::chrono::milliseconds limit) {
        for (auto waited = 0ms; waited < limit; waited += 100ms) {
            if (ToolbarArea().height > 0 && IconsOnScreen()["Mouse"].Found())
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Draws a horizontal line with the pen and returns the screen afterwards.
    WindowImage InkLine(int x0, int x1, int y) {
        camera->Send("off");
        camera->Send("hold 5");
        camera->Send("on " + std::to_string(x0) + " " + std::to_string(y));
        camera->Send("move " + std::to_string(x0) + " " + std::to_string(y) + " " +
                     std::to_string(x1) + " " + std::to_string(y) + " 30");
        camera->Send("hold 10");
        camera->Send("off");
        std::this_thread::sleep_for(3s);
        return CaptureScreen();
    }

    ScreenExtent screen;
    Sandbox box;
    std::unique_ptr<ColourWindow> desktop;
    std::unique_ptr<PenCamera> camera;
    std::unique_ptr<AppProcess> app;
    std::string toolbar;
};

TEST_F(ToolbarDisplay, IconsStandInOneColumnCentredAtTheEdgeAndThePositionButtonMovesIt) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const char* column[] = {"LeftSide", "Mouse",         "Pen",          "Eraser",
                            "PenWidth", "PenColor",      "CleanScreen",  "ScreenCapture",
                            "RedrawScreen", "SoftKeyboard"};
    // A tool window that panels and pagers leave out, kept above, never given the focus.
    const std::string state = CommandOutput("xprop -id " + toolbar + " _NET_WM_STATE WM_HINTS 2>/dev/null");
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("accepts input or input focus: False"), std::string::npos) << state;

    auto at = IconsOnScreen();
    // At the right edge ("SIDE" 1): the position button shows the arrow to the left.
    EXPECT_FALSE(at["RightSide"].Found());
    const Box& mouse = at["Mouse"];
    ASSERT_TRUE(mouse.Found()) << app->Log();
    EXPECT_GT(mouse.left, screen.width - 60) << "docked at the right edge";
    int previous = -1;
    for (const char* key : column) {
        const Box& b = at[key];
        SCOPED_TRACE(key);
        if (std::string(key) == "RedrawScreen") {
            // Disabled until there are strokes: its picture is greyed, not gone.
            EXPECT_FALSE(b.Found());
            continue;
        }
        ASSERT_TRUE(b.Found());
        const bool arrow = std::string(key) == "LeftSide";
        EXPECT_EQ(b.Width(), arrow ? kPositionSize : kIconSize) << "shown at its own size";
        EXPECT_EQ(b.Height(), arrow ? kPositionSize : kIconSize);
        EXPECT_EQ(b.CenterX(), mouse.CenterX()) << "one column";
        EXPECT_GT(b.top, previous) << "in order";
        previous = b.bottom;
    }
    // Centred vertically (the canvas button is outside the window): as far from the top as
    // the last button from the bottom, within a button's margin.
    const int above = at["LeftSide"].top;
    const int below = screen.height - 1 - at["SoftKeyboard"].bottom;
    EXPECT_LE(std::abs(above - below), 16) << above << " above, " << below << " below";
    // Nothing of the cut-off canvas button shows on the edge below the last button.
    const Area bar = WindowArea(toolbar);
    const WindowImage shot = CaptureScreen();
    ASSERT_GT(bar.width, 2) << bar.Text();
    const int edge = bar.y + bar.height - 1;
    const Rgb frame = shot.At(bar.x, edge);
    EXPECT_EQ(CountColour(shot, Area{bar.x, edge, bar.width, 1}, frame), bar.width)
        << "the bottom edge of " << bar.Text() << " is one colour, " << Text(frame);

    // The position button moves the toolbar to the left edge, and back.
    Click(at["LeftSide"].CenterX(), at["LeftSide"].CenterY());
    std::this_thread::sleep_for(1s);
    at = IconsOnScreen();
    ASSERT_TRUE(at["Mouse"].Found());
    EXPECT_LT(at["Mouse"].right, 60) << "at the left edge now";
    EXPECT_TRUE(at["RightSide"].Found()) << "the arrow points to the right";
    EXPECT_FALSE(at["LeftSide"].Found());
    Click(at["RightSide"].CenterX(), at["RightSide"].CenterY());
    std::this_thread::sleep_for(1s);
    at = IconsOnScreen();
    EXPECT_GT(at["Mouse"].left, screen.width - 60) << "back at the right edge";
}

TEST_F(ToolbarDisplay, TheColourPopupShowsItsSwatchesAndTheChosenColourInks) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Click(IconsOnScreen()["Pen"].CenterX(), IconsOnScreen()["Pen"].CenterY());
    std::this_thread::sleep_for(1s);
    const std::string popup = OpenPopup("PenColor");
    ASSERT_FALSE(popup.empty()) << app->Log();
    std::this_thread::sleep_for(300ms);
    const WindowImage menu = CaptureWindow(popup);
    // Sixteen swatches in palette order, one every 15 pixels, each 9 pixels high.
    std::vector<int> tops;
    for (const unsigned colour : kPalette) {
        const auto runs = RunsDown(menu, menu.width / 2, colour);
        const auto swatch = std::find_if(runs.begin(), runs.end(),
                                         [](const auto& r) { return r.second == 9; });
        ASSERT_NE(swatch, runs.end()) << "swatch " << Text(Colour(colour));
        tops.push_back(swatch->first);
    }
    for (std::size_t i = 1; i < tops.size(); ++i)
        EXPECT_EQ(tops[i] - tops[i - 1], 15) << "swatch " << i;
    // The current colour (blue, the default) wears the red frame one pixel inside its item.
    const int blue = tops[14];
    EXPECT_TRUE(Is(menu.At(menu.width / 2, blue - 2), 0xFF0000)) << "red frame";

    // The pointer over green: a blue and a white frame; a click chooses it.
    const int green = tops[12];
    Xdotool("mousemove --window " + popup + " " + std::to_string(menu.width / 2) + " " +
            std::to_string(green + 4));
    std::this_thread::sleep_for(400ms);
    const WindowImage hovered = CaptureWindow(popup);
    EXPECT_TRUE(Is(hovered.At(menu.width / 2, green - 3), 0x0000FF)) << "blue frame";
    EXPECT_TRUE(Is(hovered.At(menu.width / 2, green - 2), 0xFFFFFF)) << "white frame";
    Xdotool("click 1");
    ASSERT_TRUE(app->WaitForLog("pen menu command 118", 5s)) << app->Log();
    std::this_thread::sleep_for(1500ms); // the popup's hide, wait and show

    const int y = screen.height / 2;
    const WindowImage shot = InkLine(screen.width / 4, screen.width / 2, y);
    // The ink along the pen's path is green, none of it the pen's first colour (blue).
    int greenInk = 0, blueInk = 0;
    for (int x = screen.width / 4; x < screen.width / 2; ++x)
        for (int dy = -6; dy <= 6; ++dy) {
            greenInk += Is(shot.At(x, y + dy), 0x00FF00) ? 1 : 0;
            blueInk += Is(shot.At(x, y + dy), 0x0000FF) ? 1 : 0;
        }
    EXPECT_GT(greenInk, 60) << "green ink along the path\n" << app->Log();
    EXPECT_EQ(blueInk, 0);
}

// Ink drawn, then the mouse chosen and a window opened over the ink: the user is working
// with the windows, and the ink stays over them as on a composited desktop. A colour or
// width popup dismissed now paints nothing more: the ink over the window stays as it was.
TEST_F(ToolbarDisplay, ADismissedPopupInMouseModePaintsNoOldInkOverTheWindows) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Click(IconsOnScreen()["Pen"].CenterX(), IconsOnScreen()["Pen"].CenterY());
    std::this_thread::sleep_for(1s);
    const int y = screen.height / 2;
    const int x0 = screen.width / 4, x1 = screen.width / 2;
    const WindowImage inked = InkLine(x0, x1, y);
    const Area line{x0 - 10, y - 8, x1 - x0 + 20, 17};
    const Rgb blue = Colour(0x0000FF); // the default pen
    ASSERT_GT(CountColour(inked, line, blue), 60) << app->Log();
    Click(IconsOnScreen()["Mouse"].CenterX(), IconsOnScreen()["Mouse"].CenterY());
    std::this_thread::sleep_for(1s);

    constexpr unsigned kWindow = 0xE0E0D0;
    ColourWindow window(box, x0 - 40, y - 60, x1 - x0 + 80, 120, Text(Colour(kWindow)));
    ASSERT_TRUE(window.Ready());
    std::this_thread::sleep_for(500ms);
    const int over = CountColour(CaptureScreen(), line, blue);
    EXPECT_GT(over, 60) << "the ink stays over the window";
    for (const char* popup : {"PenColor", "PenWidth"}) {
        ASSERT_FALSE(OpenPopup(popup).empty()) << popup << "\n" << app->Log();
        std::this_thread::sleep_for(300ms);
        Xdotool("key Escape");
        std::this_thread::sleep_for(1500ms); // what follows the popup
        // Painted again where the popup lay, the ink's edges may round a little otherwise.
        EXPECT_NEAR(CountColour(CaptureScreen(), line, blue), over, over / 10)
            << popup << "\n" << app->Log();
    }
}

TEST_F(ToolbarDisplay, TheWidthPopupsBarsAreThreeToSevenPixelsAndTheChosenWidthInks) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Click(IconsOnScreen()["Pen"].CenterX(), IconsOnScreen()["Pen"].CenterY());
    std::this_thread::sleep_for(1s);
    const std::string popup = OpenPopup("PenWidth");
    ASSERT_FALSE(popup.empty()) << app->Log();
    std::this_thread::sleep_for(300ms);
    const WindowImage menu = CaptureWindow(popup);
    const auto bars = RunsDown(menu, menu.width / 2, 0x000000);
    ASSERT_GE(bars.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bars[static_cast<std::size_t>(i)].second, 3 + i) << "bar " << i;

    // Width 7: the last bar.
    const auto& seven = bars[4];
    Xdotool("mousemove --window " + popup + " " + std::to_string(menu.width / 2) + " " +
            std::to_string(seven.first + 3));
    std::this_thread::sleep_for(300ms);
    Xdotool("click 1");
    ASSERT_TRUE(app->WaitForLog("pen menu command 126", 5s)) << app->Log();
    std::this_thread::sleep_for(1500ms);

    const int y = screen.height / 2;
    const WindowImage shot = InkLine(screen.width / 4, screen.width / 2, y);
    // The default pen is blue; where its ink lies, the line is 7 pixels thick.
    int thickest = 0;
    for (int x = screen.width / 4 + 5; x < screen.width / 4 + 60; ++x) {
        int thickness = 0;
        for (int dy = -12; dy <= 12; ++dy)
            thickness += Is(shot.At(x, y + dy), 0x0000FF) ? 1 : 0;
        thickest = std::max(thickest, thickness);
    }
    EXPECT_GE(thickest, 6) << app->Log();
    EXPECT_LE(thickest, 8);
}

TEST_F(ToolbarDisplay, TheToolbarComesBackOverAWindowRaisedAboveIt) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const Box mouse = IconsOnScreen()["Mouse"];
    const Box keyboard = IconsOnScreen()["SoftKeyboard"];
    ASSERT_TRUE(mouse.Found());
    ASSERT_TRUE(keyboard.Found());
    // Another program's always-on-top window over the toolbar's top half, corner included,
    // then one over its lower half only: the icon under it shows again either way.
    struct Cover {
        const char* what;
        const char* icon;
        int x, y;
    };
    const Cover covers[] = {{"over the top half", "Mouse", mouse.left - 20, mouse.top - 60},
                            {"over the lower half", "SoftKeyboard", keyboard.left - 20, keyboard.top - 100}};
    for (const Cover& c : covers) {
        SCOPED_TRACE(c.what);
        AboveWindowProgram above(box, c.x, c.y, 120, 200, "123456", false);
        ASSERT_TRUE(above.Ready());
        // Within the keep-on-top timer's period and a repaint, the toolbar is over it again.
        bool back = false;
        for (int i = 0; i < 30 && !back; ++i) {
            std::this_thread::sleep_for(100ms);
            back = IconsOnScreen()[c.icon].Found();
        }
        EXPECT_TRUE(back) << app->Log();
    }
}

// The toolbar under another window manager, on an X server of the test's own.
class ToolbarOnPrivateDesktop : public ToolbarDisplay {
protected:
    virtual std::string WindowManager() const = 0;
    virtual std::string Screen() const { return "1024x768x24"; }

    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        display = std::make_unique<PrivateDisplay>(Screen(), WindowManager());
        ASSERT_TRUE(display->Up()) << WindowManager() << " on an X server of the test's own";
        ToolbarDisplay::SetUp();
    }

    void TearDown() override {
        ToolbarDisplay::TearDown();
        app.reset();
        camera.reset();
        desktop.reset();
        display.reset();
    }

    std::unique_ptr<PrivateDisplay> display;
};

class ToolbarOnWindowManager : public ToolbarOnPrivateDesktop,
                               public ::testing::WithParamInterface<const char*> {
protected:
    std::string WindowManager() const override { return GetParam(); }
};

class ToolbarOnIcewm : public ToolbarOnPrivateDesktop {
protected:
    std::string WindowManager() const override { return "icewm"; }
};

// Each of these hides the toolbar and shows it again while the user's application has the
// focus; the window manager must still keep it above that application and off the taskbar,
// each state once, every time (a race with the manager lost them about every other time).
TEST_P(ToolbarOnWindowManager, EveryHideAndShowLeavesTheToolbarAboveAndOffTheTaskbar) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(WrongStates(WindowStates(toolbar)), "") << "at the start";
    AboveWindowProgram work(box, 200, 200, 400, 300, "123456", true);
    ASSERT_TRUE(work.Ready());
    const PointerPos park{400, 350}; // over the application
    std::string faults;
    const auto check = [&](const std::string& after) {
        (void)WaitToolbarShown(3s);
        std::this_thread::sleep_for(300ms); // the manager has settled
        const std::string wrong = WrongStates(WindowStates(toolbar));
        if (!wrong.empty())
            faults += after + ": " + wrong + "\n";
    };
    for (int round = 0; round < 3; ++round) {
        const std::string r = "round " + std::to_string(round) + ", ";
        ASSERT_NO_FATAL_FAILURE(PressToolbarButton(*app, 1087, park));
        check(r + "pen");
        // A dismissed popup in pen mode hides the toolbar for the redraw.
        ASSERT_FALSE(OpenPopup("PenColor").empty()) << app->Log();
        Xdotool("key Escape");
        Xdotool("mousemove " + At(park.x, park.y));
        std::this_thread::sleep_for(1s);
        check(r + "dismissed colour popup");
        ASSERT_NO_FATAL_FAILURE(PressToolbarButton(*app, 1088, park));
        check(r + "eraser");
        ASSERT_NO_FATAL_FAILURE(PressToolbarButton(*app, 1086, park));
        check(r + "mouse");
    }
    EXPECT_EQ(faults, "") << app->Log();
}

// An ordinary window raised over the toolbar and closed, then a colour chosen: the toolbar
// hides for the redraw and must come back, every time.
TEST_F(ToolbarOnIcewm, TheToolbarComesBackAfterAColourChosenOnceAWindowOverItHasGone) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const PointerPos park{400, 350};
    ASSERT_NO_FATAL_FAILURE(PressToolbarButton(*app, 1087, park));
    ASSERT_TRUE(WaitToolbarShown(3s));
    for (std::size_t round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Area bar = ToolbarArea();
        ASSERT_GT(bar.height, 0) << app->Log();
        {
            AboveWindowProgram cover(box, bar.x - 100, bar.y + 20, 200, 200, "654321", true);
            ASSERT_TRUE(cover.Ready());
            Xdotool("search --name '^Work Window$' windowraise %@");
            std::this_thread::sleep_for(500ms);
        }
        std::this_thread::sleep_for(300ms);
        ASSERT_NO_FATAL_FAILURE(ChooseColour(10 + round));
        Xdotool("mousemove " + At(park.x, park.y));
        std::this_thread::sleep_for(1500ms); // the popup's hide, wait and show
        ASSERT_TRUE(WaitToolbarShown(3s)) << app->Log();
    }
}

// A 3840 x 2160 screen whose icon set has icons of 112 pixels, 2.8 times those of the set
// for 1024 x 768: the popups grow with them.
class ToolbarAt4k : public ToolbarOnPrivateDesktop {
protected:
    std::string WindowManager() const override { return "openbox"; }
    std::string Screen() const override { return "3840x2160x24"; }
};

TEST_F(ToolbarAt4k, ThePopupsGrowWithTheIcons) {
    {
        std::ifstream in(box.ProgramDir() / "IcoInfo.ini");
        std::stringstream ini;
        ini << in.rdbuf();
        std::string text = ini.str();
        for (const std::string key : {"Other_Icon_Size_Width=", "Other_Icon_Size_Height="}) {
            const auto at = text.find(key);
            ASSERT_NE(at, std::string::npos);
            text.replace(at + key.size(), text.find('\n', at) - at - key.size(), "112");
        }
        std::ofstream(box.ProgramDir() / "IcoInfo.ini") << text;
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string popup = OpenPopup("PenColor");
    ASSERT_FALSE(popup.empty()) << app->Log();
    std::this_thread::sleep_for(300ms);
    const WindowImage menu = CaptureWindow(popup);
    std::vector<int> tops;
    for (const unsigned colour : {kPalette[0], kPalette[1], kPalette[2]}) {
        const auto runs = RunsDown(menu, menu.width / 2, colour);
        ASSERT_FALSE(runs.empty()) << "swatch " << Text(Colour(colour));
        tops.push_back(runs.front().first);
    }
    // An item 15 x 2.8 = 42 pixels high instead of 15, the menu at least 110 x 2.8 wide.
    EXPECT_EQ(tops[1] - tops[0], 42) << app->Log();
    EXPECT_EQ(tops[2] - tops[1], 42);
    EXPECT_GE(menu.width, 308);
    Xdotool("key Escape");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ToolbarOnWindowManager, ::testing::Values("openbox", "icewm"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace brivanta::testing
