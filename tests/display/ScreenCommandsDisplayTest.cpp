// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar's screen commands in a running Brivanta, as a user sees them: the canvas button
// freezes the screen and hides the panels, pressing it again brings the live desktop back,
// and a capture is saved through the save dialog with the typed name.
#include "AppHarness.h"
#include "CanvasRig.h"
#include "ClientMessage.h"
#include "PenRig.h"
#include "annotation/BoardFile.h"
#include "settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <csignal>
#include <fstream>
#include <set>
#include <memory>
#include <sstream>
#include <thread>

#include <X11/Xlib.h> // last: its macros stay out of the other headers

namespace brivanta::testing {
namespace {

const std::string kRunning = "brivanta.shell: running";
const std::string kToolbarTitle = "Draw Toolbar";
constexpr int kCanvasButton = 1090;
constexpr int kCaptureButton = 1081;
constexpr int kKeyboardButton = 1083;
// onboard's window.
const std::string kKeyboardTitle = "Onboard";
const std::string kSaveTitle = "Save As";

// A text of the shipped English catalog with its first place holder filled in, as a message
// box logs it.
std::string BoxLine(const std::string& key, const std::string& mark, const std::string& value) {
    std::string text = EnglishText("String Table", key);
    if (const auto at = text.find(mark); at != std::string::npos)
        text.replace(at, mark.size(), value);
    return "Brivanta | " + text;
}

class ScreenCommandsDisplay : public ::testing::Test {
protected:
    static constexpr unsigned kDesktop = 0x8F5A3C;

    void SetUp() override {
        BRIVANTA_REQUIRE_DISPLAY();
        screen = ScreenSize();
    }

    void TearDown() override {
        if (camera && app) {
            camera->Send("off");
            std::this_thread::sleep_for(300ms);
        }
        if (bus)
            EndKeyboards();
    }

    // Brivanta on a pen camera with the pen off, "Pen Button Mode" 2 (the canvas button) and
    // a stand-in for the on-screen keyboard, or with realKeyboard the system's own (onboard,
    // which wants a session bus).
    void Start(int penButtonMode = 2, bool realKeyboard = false, const std::string& monitor = {}) {
        penButtonMode_ = penButtonMode;
        camera = std::make_unique<PenCamera>(box, false);
        ASSERT_TRUE(ConfigurePenCamera(box, camera->Fifo()));
        ProfileFile settings((box.ProgramDir() / "Setting.ini").string());
        ASSERT_TRUE(settings.WriteInt("SETTING", "Pen Button Mode", penButtonMode));
        ASSERT_TRUE(settings.WriteString("SETTING", "Monitor", monitor));
        ASSERT_TRUE(settings.WriteString("SETTING", "Soft Keyboard",
                                         realKeyboard ? std::string() : "'" + kCanvasPeer + "' keyboard"));
        if (realKeyboard) {
            bus = std::make_unique<SessionBus>();
            ASSERT_TRUE(bus->Up());
        }
        app = std::make_unique<AppProcess>(box, std::vector<std::string>{});
        ASSERT_TRUE(app->WaitForLog(kRunning, 20s)) << app->Log();
        ASSERT_TRUE(WaitForWindows(kToolbarTitle, 1, 10s)) << app->Log();
        const auto toolbars = WindowsNamed(kToolbarTitle, true);
        ASSERT_FALSE(toolbars.empty());
        toolbar = toolbars.front();
    }

    // X, Y, WIDTH and HEIGHT of xdotool's "getwindowgeometry --shell" output.
    static std::array<int, 4> Geometry(const std::string& shell) {
        std::array<int, 4> g{};
        std::istringstream lines(shell);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("X=", 0) == 0) g[0] = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0) g[1] = std::stoi(line.substr(2));
            if (line.rfind("WIDTH=", 0) == 0) g[2] = std::stoi(line.substr(6));
            if (line.rfind("HEIGHT=", 0) == 0) g[3] = std::stoi(line.substr(7));
        }
        return g;
    }

    // The window (an id as xdotool gives it) shows at the screen point: the top-level window
    // there (the window manager's frame of a managed window) is the one that holds it.
    static bool ShowsAt(const std::string& window, int x, int y) {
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

    // The window shows at its own centre within the limit (the window manager may still be
    // placing it): nothing, the canvas least of all, covers it there.
    static bool ShowsOnTop(const std::string& window, std::chrono::milliseconds limit = 5s) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(50ms)) {
            const auto [x, y, w, h] = Geometry(Xdotool("getwindowgeometry --shell " + window));
            if (w > 0 && ShowsAt(window, x + w / 2, y + h / 2))
                return true;
        }
        return false;
    }

    // The centre of one of the toolbar's buttons. They stand in one column, equally spaced,
    // the canvas button (with "Pen Button Mode" 2) at the bottom; a button is as wide as the
    // column's inside and one spacing (its height and the gap) is about that width again.
    // It waits until the window manager has put the toolbar where it stays and the toolbar
    // shows there: the toolbar docks, and shows again over the canvas, by moves that the
    // window manager carries out after the map. {-1, -1} (and a failure) when it never does.
    std::pair<int, int> ButtonCentre(int button) {
        static constexpr int kIds[] = {1086, 1087, 1088, 1078, 1079, 1080, 1081, 1082, 1091, 1092, 1083, 1090};
        int k = 0;
        while (kIds[k] != button)
            ++k;
        // Without the canvas layer the canvas button lies outside the window.
        const int last = penButtonMode_ == 2 ? 11 : 10;
        std::string geometry;
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(50ms)) {
            geometry = Xdotool("getwindowgeometry --shell " + toolbar);
            const auto [x, y, w, h] = Geometry(geometry);
            if (w <= 0)
                continue;
            const int step = w;
            const int cx = x + w / 2, cy = y + h - 1 - (last - k) * step - step / 2;
            if (ShowsAt(toolbar, cx, cy) && Xdotool("getwindowgeometry --shell " + toolbar) == geometry)
                return {cx, cy};
        }
        ADD_FAILURE() << "the toolbar never showed where its button " << button << " is (" << geometry << ")\n"
                      << app->Log();
        return {-1, -1};
    }
    void Press(int button) {
        const auto [x, y] = ButtonCentre(button);
        ASSERT_GE(x, 0) << "no toolbar geometry";
        // No --sync: xdotool would wait some 15 s for a motion that never comes when the
        // pointer is there already.
        Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        std::this_thread::sleep_for(200ms);
    }
    // How far a saved (JPEG) pixel is from a colour: the sum over the channels.
    static int Distance(QRgb p, unsigned want) {
        return std::abs(qRed(p) - int(want >> 16 & 255)) + std::abs(qGreen(p) - int(want >> 8 & 255)) +
               std::abs(qBlue(p) - int(want & 255));
    }

    // The same button tapped with the pen.
    void PenTap(int button) {
        const auto [x, y] = ButtonCentre(button);
        ASSERT_GE(x, 0) << "no toolbar geometry";
        camera->Send("off");
        camera->Send("hold 5");
        camera->Send("on " + std::to_string(x) + " " + std::to_string(y));
        camera->Send("hold 5");
        camera->Send("off");
        camera->Send("hold 10");
        std::this_thread::sleep_for(1500ms);
    }

    // Two windows' geometries (as Geometry gives them) do not overlap, the first one's title
    // bar (up to `title` pixels over its inside) included.
    static bool Apart(const std::array<int, 4>& a, const std::array<int, 4>& b, int title = 30) {
        const int top = a[1] - title;
        return b[0] >= a[0] + a[2] || b[0] + b[2] <= a[0] || b[1] >= a[1] + a[3] || b[1] + b[3] <= top;
    }
    // The geometry lies inside the columns [left, right) and the rows [0, bottom).
    static bool Within(const std::array<int, 4>& g, int left, int right, int bottom) {
        return g[0] >= left && g[0] + g[2] <= right && g[1] >= 0 && g[1] + g[3] <= bottom && g[2] > 0;
    }
    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    bool WaitForCount(const std::string& line, int count, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(100ms))
            if (app->CountInLog(line) >= count)
                return true;
        return false;
    }
    // The keyboard the capture started, moved where it goes (0.4 s and 1.5 s after the save
    // dialog shows), and the dialog: clear of each other, both inside the columns [left, right)
    // of the rows [0, bottom).
    void ExpectKeyboardBesideTheDialog(int left, int right, int bottom) {
        ASSERT_TRUE(WaitForWindows(kSaveTitle, 1, 15s)) << app->Log();
        ASSERT_TRUE(WaitForKeyboards(1, 20s)) << app->Log();
        std::this_thread::sleep_for(2500ms);
        const auto dialog = Geometry(Xdotool("getwindowgeometry --shell " + WindowsNamed(kSaveTitle, true).front()));
        const auto keyboard = Geometry(Xdotool("getwindowgeometry --shell " + Keyboards().front()));
        const auto text = [](const std::array<int, 4>& g) {
            return std::to_string(g[2]) + "x" + std::to_string(g[3]) + "+" + std::to_string(g[0]) + "+" +
                   std::to_string(g[1]);
        };
        EXPECT_TRUE(Apart(dialog, keyboard)) << "dialog " << text(dialog) << ", keyboard " << text(keyboard) << "\n"
                                             << app->Log();
        EXPECT_TRUE(Within(dialog, left, right, bottom)) << text(dialog);
        EXPECT_TRUE(Within(keyboard, left, right, bottom)) << text(keyboard);
        EXPECT_GE(keyboard[3], bottom / 5) << "a keyboard of a usable height: " << text(keyboard);
    }

    // Types a file name into the save dialog (of that title) and saves.
    void SaveAs(const std::string& name, const std::string& caption = kSaveTitle) {
        ASSERT_TRUE(WaitForWindows(caption, 1, 15s)) << app->Log();
        const std::string dialog = WindowsNamed(caption, true).front();
        EXPECT_TRUE(ShowsOnTop(dialog)) << "the save dialog shows over everything, the canvas included";
        Xdotool("windowactivate --sync " + dialog);
        std::this_thread::sleep_for(300ms);
        Xdotool("key --clearmodifiers ctrl+a");
        Xdotool("type --delay 5 '" + name + "'");
        Xdotool("key --clearmodifiers Return");
    }

    // A line drawn with the pen from (x0, y) to (x1, y); the screen afterwards.
    WindowImage InkLine(int x0, int x1, int y) {
        camera->Send("off");
        camera->Send("hold 5");
        camera->Send("on " + std::to_string(x0) + " " + std::to_string(y));
        camera->Send("move " + std::to_string(x0) + " " + std::to_string(y) + " " + std::to_string(x1) + " " +
                     std::to_string(y) + " 30");
        camera->Send("hold 10");
        camera->Send("off");
        std::this_thread::sleep_for(3s);
        return CaptureScreen();
    }

    // The pixels of the area (inside the shot) that are not the desktop's colour.
    static std::vector<std::pair<int, int>> NotDesktop(const WindowImage& shot, const Area& area) {
        std::vector<std::pair<int, int>> pixels;
        for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, shot.height); ++y)
            for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, shot.width); ++x)
                if (shot.At(x, y) != Colour(kDesktop))
                    pixels.emplace_back(x, y);
        return pixels;
    }

    // The pixels near the line that are not the desktop's colour.
    static int InkAlong(const WindowImage& shot, int x0, int x1, int y) {
        return static_cast<int>(NotDesktop(shot, {x0, y - 6, x1 - x0, 13}).size());
    }

    // A slanted stroke across the middle of the screen, the pointer out of the way; ink holds
    // the pixels around it that are not the desktop's, which must be more than 300.
    void StrokeOnTheCanvas(std::vector<std::pair<int, int>>& ink) {
        const int y = screen.height / 2;
        const int left = screen.width / 6, right = screen.width / 2;
        Slide(left, y - 40, right, y + 40, 45);
        Xdotool("mousemove 5 " + std::to_string(screen.height - 5));
        std::this_thread::sleep_for(300ms);
        const WindowImage inked = CaptureScreen();
        ASSERT_EQ(inked.width, screen.width);
        ink = NotDesktop(inked, {left - 20, y - 60, right - left + 40, 120});
        ASSERT_GT(ink.size(), 300u) << "the pen inked the canvas\n" << app->Log();
    }
    // Three quarters of the ink's pixels are far from the desktop's colour in the saved file.
    static void ExpectInkSaved(const QImage& saved, const std::vector<std::pair<int, int>>& ink) {
        std::size_t inkSaved = 0;
        for (const auto& [x, y] : ink)
            inkSaved += Distance(saved.pixel(x, y), kDesktop) > 60 ? 1 : 0;
        EXPECT_GT(inkSaved, ink.size() * 3 / 4) << "of " << ink.size() << " ink pixels";
    }

    // Slides the pen from (ax, ay) to (bx, by) in `frames` frames and lifts it; waits until
    // pensim played it and the ink is on the screen.
    void Slide(int ax, int ay, int bx, int by, int frames) {
        const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
        camera->Send("off");
        camera->Send("hold 5");
        camera->Send("on " + at(ax, ay));
        camera->Send("move " + at(ax, ay) + " " + at(bx, by) + " " + std::to_string(frames));
        camera->Send("hold 10");
        camera->Send("off");
        camera->Send("hold 10");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 * (frames + 35) / 30 + 1000));
    }

    // The pixels inside (left, top, right, bottom) of the screenshots for which `count` holds,
    // given for each screenshot whether it shows ink (anything but the desktop) there.
    template <typename Count>
    static int CountInk(const std::vector<const WindowImage*>& shots, int left, int top, int right,
                        int bottom, Count count) {
        int n = 0;
        std::vector<bool> ink(shots.size());
        for (int y = std::max(top, 0); y < bottom; ++y)
            for (int x = std::max(left, 0); x < right; ++x) {
                bool inside = true;
                for (std::size_t i = 0; i < shots.size(); ++i) {
                    inside = inside && x < shots[i]->width && y < shots[i]->height;
                    ink[i] = inside && shots[i]->At(x, y) != Colour(kDesktop);
                }
                n += inside && count(ink) ? 1 : 0;
            }
        return n;
    }

    // The keyboard windows that show, and the keyboard ended by the test (Brivanta leaves the
    // one the keyboard button started running, as the user wants it).
    // onboard's status icon in the tray goes by the same name (the search ignores case): the
    // keyboard is the one of a keyboard's size.
    std::vector<std::string> Keyboards() {
        std::vector<std::string> keyboards;
        for (const std::string& w : WindowsNamed(kKeyboardTitle, true)) {
            std::istringstream geometry(Xdotool("getwindowgeometry --shell " + w));
            for (std::string line; std::getline(geometry, line);)
                if (line.rfind("WIDTH=", 0) == 0 && std::stoi(line.substr(6)) >= 100)
                    keyboards.push_back(w);
            if (const int pid = std::atoi(Xdotool("getwindowpid " + w).c_str()); pid > 0)
                keyboardPids_.insert(pid);
        }
        return keyboards;
    }
    bool WaitForKeyboards(std::size_t count, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(100ms))
            if (Keyboards().size() == count)
                return true;
        return false;
    }
    // Every keyboard seen, the ones Brivanta ended too: they may still be on their way out.
    void EndKeyboards() {
        std::set<int> pids = keyboardPids_;
        for (const std::string& w : WindowsNamed(kKeyboardTitle, false))
            if (const int pid = std::atoi(Xdotool("getwindowpid " + w).c_str()); pid > 0)
                pids.insert(pid);
        const auto running = [](int pid) {
            std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
            std::string stat;
            std::getline(in, stat);
            // Still the keyboard's (a pid of one long gone may have been given to another).
            const auto open = stat.find('(');
            const auto close = stat.rfind(')');
            return open != std::string::npos && close != std::string::npos && close + 2 < stat.size() &&
                   stat.compare(open + 1, close - open - 1, "onboard") == 0 && stat[close + 2] != 'Z';
        };
        for (const int pid : pids)
            if (running(pid))
                (void)::kill(pid, SIGTERM);
        // Gone (or a zombie waiting for Brivanta) before the test counts what it left running.
        for (const int pid : pids) {
            for (int i = 0; i < 50 && running(pid); ++i)
                std::this_thread::sleep_for(100ms);
            if (running(pid))
                (void)::kill(pid, SIGKILL);
        }
    }

    // The board menu on the toolbar (its right button), and the item of that key.
    void OpenBoardMenu(const std::string& key) {
        const auto [x, y] = ButtonCentre(1086);
        ASSERT_GE(x, 0) << "no toolbar geometry";
        Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
        ASSERT_TRUE(app->WaitForLog("board menu", 5s)) << app->Log();
        std::this_thread::sleep_for(500ms);
        Xdotool("key " + key);
        std::this_thread::sleep_for(300ms);
    }

    // First: it outlives the programs on its display.
    std::unique_ptr<TwoMonitorDesktop> monitors;
    ScreenExtent screen;
    int penButtonMode_ = 2;
    std::unique_ptr<SessionBus> bus;
    std::set<int> keyboardPids_;
    Sandbox box;
    std::unique_ptr<PenCamera> camera;
    std::unique_ptr<AppProcess> app;
    std::string toolbar;
};

TEST_F(ScreenCommandsDisplay, CanvasButtonFreezesTheScreenHidesThePanelAndGivesItBack) {
    PeerProgram panel(box, {"dock"}, "dock");
    ASSERT_TRUE(panel.WaitForOutput("mapped", 5s)) << panel.Output();
    Start();

    Press(kCanvasButton);
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    EXPECT_TRUE(panel.WaitForOutput("unmapped", 5s)) << panel.Output();
    EXPECT_TRUE(std::filesystem::exists(box.RuntimeDir() / "brivanta-hidden-docks"));
    // The canvas told Brivanta it is there: the toolbar shows over it.
    EXPECT_TRUE(WaitForWindows(kToolbarTitle, 1, 5s));
    std::this_thread::sleep_for(1s);

    Press(kCanvasButton);
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s)) << app->Log();
    const std::string out = panel.Output();
    EXPECT_NE(out.find("mapped", out.find("unmapped") + 8), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(box.RuntimeDir() / "brivanta-hidden-docks"));
    EXPECT_TRUE(app->Running());
}

// A panel along the top that the canvas hides and shows again: the toolbar ends where it
// was, centred in the work area the panel leaves, not where the hidden panel left it.
TEST_F(ScreenCommandsDisplay, TheToolbarIsCentredInTheWorkAreaAgainOnceTheCanvasHasEnded) {
    PeerProgram panel(box, {"dock", "top"}, "dock");
    ASSERT_TRUE(panel.WaitForOutput("mapped", 5s)) << panel.Output();
    std::this_thread::sleep_for(300ms);
    Start();
    ASSERT_GT(ButtonCentre(kCanvasButton).first, 0);
    const auto before = Geometry(Xdotool("getwindowgeometry --shell " + toolbar));

    Press(kCanvasButton);
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    ASSERT_TRUE(panel.WaitForOutput("unmapped", 5s)) << panel.Output();
    std::this_thread::sleep_for(1s);
    Press(kCanvasButton);
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s)) << app->Log();
    std::array<int, 4> after{};
    for (int i = 0; i < 30; ++i, std::this_thread::sleep_for(100ms)) {
        after = Geometry(Xdotool("getwindowgeometry --shell " + toolbar));
        if (after == before)
            break;
    }
    EXPECT_EQ(after[1], before[1]) << "the toolbar's top";
    EXPECT_EQ(after[0], before[0]);
}

// The capture as the user makes it on the frozen screen: the pen's ink on the canvas, the
// capture button, the system's on-screen keyboard (onboard) for the name while the save dialog
// asks for it, and a file that shows the screen with the ink and without the canvas's band.
TEST_F(ScreenCommandsDisplay, CaptureOnTheCanvasSavesTheInkWithoutTheBandWithTheKeyboardForTheName) {
    ColourWindow desktop(box, 0, 0, screen.width, screen.height, Text(Colour(kDesktop)), true);
    ASSERT_TRUE(desktop.Ready());
    Start(2, true);
    Press(kCanvasButton);
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    std::this_thread::sleep_for(1s);
    Press(1087);
    std::vector<std::pair<int, int>> ink;
    ASSERT_NO_FATAL_FAILURE(StrokeOnTheCanvas(ink));

    Press(kCaptureButton);
    // The keyboard comes up for typing the name, over the canvas and clear of the dialog.
    ASSERT_NO_FATAL_FAILURE(ExpectKeyboardBesideTheDialog(0, screen.width, screen.height));
    {
        const auto [kx, ky, kw, kh] = Geometry(Xdotool("getwindowgeometry --shell " + Keyboards().front()));
        const WindowImage shown = CaptureScreen();
        int keys = 0;
        for (int yy = ky; yy < ky + kh && yy < shown.height; yy += 4)
            for (int x = kx; x < kx + kw && x < shown.width; x += 4)
                keys += shown.At(x, yy) != Colour(kDesktop) && shown.At(x, yy) != Banded(kDesktop) ? 1 : 0;
        EXPECT_GT(keys, kw * kh / 16 / 2) << "the keyboard shows over the canvas";
    }
    const auto folder = box.Root() / "captures";
    std::filesystem::create_directories(folder);
    SaveAs((folder / "board").string());
    const auto file = folder / "board.jpg";
    for (int i = 0; i < 100 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(file)) << app->Log();
    EXPECT_TRUE(WaitForKeyboards(0, 10s)) << "the keyboard it started ends\n" << app->Log();
    ASSERT_TRUE(app->WaitForLog(BoxLine("Msg_Saved", "%s", file.string()), 10s)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));

    const QImage saved(QString::fromStdString(file.string()));
    ASSERT_EQ(saved.width(), screen.width);
    ASSERT_EQ(saved.height(), screen.height);
    // JPEG: near the colours, the edges without the band, the ink where the user saw it.
    for (const auto& [x, yy] : {std::pair{3, 3}, {screen.width / 2, 5}, {screen.width - 4, screen.height / 2},
                                {3, screen.height - 4}, {screen.width / 3, screen.height / 3}})
        EXPECT_LT(Distance(saved.pixel(x, yy), kDesktop), 30) << x << "," << yy << " " << std::hex << saved.pixel(x, yy);
    ExpectInkSaved(saved, ink);

    // After the save the canvas shows its band again, and the ink.
    std::this_thread::sleep_for(500ms);
    const WindowImage shot = CaptureScreen();
    ASSERT_EQ(shot.width, screen.width);
    EXPECT_EQ(Text(shot.At(3, screen.height / 2)), Text(Banded(kDesktop)));
    Press(kCanvasButton);
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s));
}

// What a new user does with the pen alone: the canvas button, the pen button, a stroke, the
// capture button, the dialog's own name for the file, and the canvas button again. (The save
// is confirmed with the dialog's default key, as the keyboard's Enter would.)
TEST_F(ScreenCommandsDisplay, ThePenAloneFreezesTheScreenDrawsSavesACaptureAndReleasesIt) {
    ColourWindow desktop(box, 0, 0, screen.width, screen.height, Text(Colour(kDesktop)), true);
    ASSERT_TRUE(desktop.Ready());
    Start(2, true);
    Xdotool("mousemove 5 " + std::to_string(screen.height - 5));
    PenTap(kCanvasButton);
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << "the pen pressed the canvas button\n" << app->Log();
    std::this_thread::sleep_for(1s);
    PenTap(1087);
    std::vector<std::pair<int, int>> ink;
    ASSERT_NO_FATAL_FAILURE(StrokeOnTheCanvas(ink));

    // Over the toolbar the pen works it as a mouse.
    PenTap(kCaptureButton);
    ASSERT_TRUE(WaitForWindows(kSaveTitle, 1, 20s)) << "the pen pressed the capture button\n" << app->Log();
    EXPECT_TRUE(WaitForKeyboards(1, 20s)) << app->Log();
    ASSERT_TRUE(PressKeyIn(kSaveTitle, "Return"));
    // No pictures folder in the fresh home: the dialog opened in the home itself.
    std::filesystem::path file;
    for (int i = 0; i < 100 && file.empty(); ++i, std::this_thread::sleep_for(100ms))
        for (const auto& entry : std::filesystem::directory_iterator(box.Root() / "home"))
            if (entry.path().extension() == ".jpg")
                file = entry.path();
    ASSERT_FALSE(file.empty()) << app->Log();
    EXPECT_EQ(file.stem().string().size(), std::string("2026-12-22-14-05").size()) << file;
    const QImage saved(QString::fromStdString(file.string()));
    ASSERT_EQ(saved.width(), screen.width);
    ExpectInkSaved(saved, ink);
    EXPECT_TRUE(WaitForKeyboards(0, 10s)) << app->Log();
    // Where it went, confirmed as the keyboard's Enter would.
    ASSERT_TRUE(app->WaitForLog(BoxLine("Msg_Saved", "%s", file.string()), 10s)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_TRUE(WaitForWindows("Brivanta", 0, 5s));

    // The dialog left the pen a mouse: it presses the canvas button straight away.
    PenTap(kCanvasButton);
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 10s)) << "the pen released the screen\n" << app->Log();
    EXPECT_TRUE(app->Running());
}

// The keyboard button brings up the system's keyboard, and a second press shows that one
// again instead of starting another.
TEST_F(ScreenCommandsDisplay, TheKeyboardButtonShowsOneKeyboard) {
    Start(2, true);
    Press(kKeyboardButton);
    ASSERT_TRUE(WaitForKeyboards(1, 20s)) << app->Log();
    std::this_thread::sleep_for(1s);
    Press(kKeyboardButton);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(Keyboards().size(), 1u) << app->Log();
    EXPECT_EQ(app->CountInLog("on-screen keyboard started"), 1) << app->Log();
    EXPECT_TRUE(app->Running());
}

// Two copies of the canvas (one of them left from before, say) end on one press of the canvas
// button: its end is a broadcast every copy hears.
TEST_F(ScreenCommandsDisplay, TheCanvasButtonEndsEveryCopyOfTheCanvas) {
    ColourWindow desktop(box, 0, 0, screen.width, screen.height, Text(Colour(kDesktop)), true);
    ASSERT_TRUE(desktop.Ready());
    Start();
    Press(kCanvasButton);
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    AppProcess second(box, {toolbar}, "Snapsheet");
    ASSERT_TRUE(second.WaitForLog(kFirstPicture, 10s)) << second.Log();
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 2, 5s));
    std::this_thread::sleep_for(1s);

    Press(kCanvasButton);
    EXPECT_EQ(second.WaitExit(5s), 0) << second.Log();
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s)) << app->Log();
    std::this_thread::sleep_for(500ms);
    const WindowImage live = CaptureScreen();
    ASSERT_EQ(live.width, screen.width);
    EXPECT_EQ(Text(live.At(3, screen.height / 2)), Text(Colour(kDesktop))) << "the live desktop, without the band";
    EXPECT_TRUE(app->Running());
}

// The dialog asks before it replaces a file, about the file it writes: a name typed without
// an extension is saved with the filter's. No keeps the file and the dialog; Yes replaces it,
// and the user is told where the capture went.
TEST_F(ScreenCommandsDisplay, TheDialogAsksAboutTheFileItWritesAndSaysWhereItWent) {
    Start();
    const auto folder = box.Root() / "captures";
    std::filesystem::create_directories(folder);
    const auto file = folder / "board.jpg";
    std::ofstream(file) << "the earlier capture";
    Press(kCaptureButton);
    SaveAs((folder / "board").string());
    const std::string question = BoxLine("Msg_Replace", "%s", file.string());
    ASSERT_TRUE(app->WaitForLog(question, 10s)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Escape")); // No
    EXPECT_TRUE(WaitForWindows("Brivanta", 0, 5s));
    EXPECT_TRUE(WaitForWindows(kSaveTitle, 1, 5s)) << "the dialog stays for another name";
    EXPECT_EQ(Read(file), "the earlier capture");

    SaveAs((folder / "board").string());
    ASSERT_TRUE(WaitForCount(question, 2, 10s)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return")); // Yes
    ASSERT_TRUE(app->WaitForLog(BoxLine("Msg_Saved", "%s", file.string()), 10s)) << app->Log();
    EXPECT_EQ(Read(file).substr(0, 2), "\xFF\xD8");
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_TRUE(WaitForWindows("Brivanta", 0, 5s));
    EXPECT_TRUE(WaitForWindows(kSaveTitle, 0, 5s));
    EXPECT_TRUE(app->Running());
}

// A name that the file system cannot take is refused with the reason, and the dialog stays;
// a name typed with ".png" while the filter says JPEG is saved as a PNG file.
TEST_F(ScreenCommandsDisplay, ATooLongNameIsRefusedWithItsReasonAndATypedPngIsAPng) {
    Start();
    const auto folder = box.Root() / "captures";
    std::filesystem::create_directories(folder);
    Press(kCaptureButton);
    SaveAs((folder / std::string(300, 'a')).string());
    const std::string reason = EnglishText("String Table", "Msg_Name_TooLong");
    ASSERT_NE(reason.find("%d"), std::string::npos) << reason;
    ASSERT_TRUE(app->WaitForLog("Brivanta | " + reason.substr(0, reason.find("%d")), 10s)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_TRUE(WaitForWindows("Brivanta", 0, 5s));
    EXPECT_TRUE(WaitForWindows(kSaveTitle, 1, 5s)) << "the dialog stays for another name";

    SaveAs((folder / "board.png").string());
    ASSERT_TRUE(app->WaitForLog(BoxLine("Msg_Saved", "%s", (folder / "board.png").string()), 10s)) << app->Log();
    EXPECT_EQ(Read(folder / "board.png").substr(0, 4), "\x89PNG");
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"board.png"});
    EXPECT_TRUE(app->Running());
}

// With "Monitor" naming the projector on the laptop's right, the dialog and the keyboard for
// the name come up there, clear of each other.
TEST_F(ScreenCommandsDisplay, TheKeyboardForTheNameGoesBesideTheDialogOnTheProgramsMonitor) {
    monitors = std::make_unique<TwoMonitorDesktop>();
    ASSERT_TRUE(monitors->Up()) << monitors->Monitors();
    Start(2, true, "PROJ");
    Press(kCaptureButton);
    constexpr int kLeft = TwoMonitorDesktop::kProjectorLeft;
    ASSERT_NO_FATAL_FAILURE(ExpectKeyboardBesideTheDialog(kLeft, kLeft + 1024, 768));
    EXPECT_TRUE(PressKeyIn(kSaveTitle, "Escape"));
    EXPECT_TRUE(WaitForKeyboards(0, 10s)) << app->Log();
    EXPECT_TRUE(app->Running());
}

// "Pen Button Mode" 2: the desktop's ink, which the canvas covers, comes back when the canvas
// closes; also when a capture was saved on the canvas and more was drawn there after it. The
// canvas's own ink goes with the canvas.
TEST_F(ScreenCommandsDisplay, ClosingTheCanvasBringsTheDesktopsInkBack) {
    ColourWindow desktop(box, 0, 0, screen.width, screen.height, Text(Colour(kDesktop)), true);
    ASSERT_TRUE(desktop.Ready());
    Start();
    Press(1087);
    const int left = screen.width / 6, right = screen.width / 2;
    const int y = screen.height / 3, y2 = 2 * screen.height / 3;
    Slide(left, y - 30, right, y + 30, 40);
    Xdotool("mousemove 5 " + std::to_string(screen.height - 5));
    std::this_thread::sleep_for(300ms);
    const Area onDesktop{left - 20, y - 50, right - left + 40, 100};
    const Area onCanvas{left - 20, y2 - 50, right - left + 40, 150};
    const int ink = static_cast<int>(NotDesktop(CaptureScreen(), onDesktop).size());
    ASSERT_GT(ink, 300) << "the pen drew on the desktop\n" << app->Log();
    const auto openCanvas = [&] {
        Press(kCanvasButton);
        ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
        std::this_thread::sleep_for(1500ms);
    };
    // After the canvas button, the live desktop and the ink drawn on it, as it was.
    const auto expectDesktopInk = [&](const char* when) {
        Press(kCanvasButton);
        ASSERT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s)) << app->Log();
        std::this_thread::sleep_for(2500ms);
        Xdotool("mousemove 5 " + std::to_string(screen.height - 5));
        std::this_thread::sleep_for(300ms);
        const WindowImage live = CaptureScreen();
        ASSERT_EQ(live.width, screen.width);
        const int back = static_cast<int>(NotDesktop(live, onDesktop).size());
        EXPECT_GE(back, ink * 9 / 10) << when << ": of " << ink << " ink pixels\n" << app->Log();
        EXPECT_LE(back, ink * 11 / 10) << when;
        EXPECT_EQ(NotDesktop(live, onCanvas).size(), 0u)
            << when << ": the canvas's ink went with it";
    };

    ASSERT_NO_FATAL_FAILURE(openCanvas());
    ASSERT_NO_FATAL_FAILURE(expectDesktopInk("the canvas opened and closed"));

    ASSERT_NO_FATAL_FAILURE(openCanvas());
    Press(1087);
    Slide(left, y2 - 30, right, y2 + 30, 40);
    Press(kCaptureButton);
    const auto folder = box.Root() / "captures";
    std::filesystem::create_directories(folder);
    SaveAs((folder / "board").string());
    for (int i = 0; i < 100 && !std::filesystem::exists(folder / "board.jpg"); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(folder / "board.jpg")) << app->Log();
    ASSERT_TRUE(app->WaitForLog(BoxLine("Msg_Saved", "%s", (folder / "board.jpg").string()), 10s))
        << app->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    std::this_thread::sleep_for(1s);
    Press(1087); // the save left the pen a mouse
    Slide(left, y2 + 40, right, y2 + 90, 30);
    ASSERT_NO_FATAL_FAILURE(expectDesktopInk("a capture saved and more drawn on the canvas"));
    EXPECT_TRUE(app->Running());
}

// A save that fails is told in the user's language, with the path it could not write.
class ScreenCommandsFailedSave : public ScreenCommandsDisplay,
                                 public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(ScreenCommandsFailedSave, AFailedSaveIsToldInAMessageBox) {
    const auto [locale, file] = GetParam();
    box.AddEnvironment(std::string("LC_MESSAGES=") + locale);
    const ProfileFile language(std::string(BRIVANTA_DIST_DIR) + "/Language/" + file);
    std::string text = language.GetString("String Table", "Msg_Save_Failed", "", 1024);
    ASSERT_NE(text.find("%s"), std::string::npos) << file << " says where: " << text;
    Start();
    const auto folder = box.Root() / "captures";
    std::filesystem::create_directories(folder / "board.jpg"); // what the name becomes is a folder
    Press(kCaptureButton);
    const std::string caption = language.GetString("String Table", "Save Dialog Caption", "", 1024);
    ASSERT_FALSE(caption.empty()) << file;
    SaveAs((folder / "board").string(), caption);
    text.replace(text.find("%s"), 2, (folder / "board.jpg").string());
    ASSERT_TRUE(app->WaitForLog("Brivanta | " + text, 10s)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_TRUE(WaitForWindows("Canvas Keyboard", 0, 5s));
    EXPECT_FALSE(std::filesystem::exists(folder / "board.jpg" / "board.jpg"));
    EXPECT_TRUE(app->Running());
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenCommandsFailedSave,
                         ::testing::Values(std::pair{"en_US.UTF-8", "English.ini"},
                                           std::pair{"de_DE.UTF-8", "Deutsch.ini"}),
                         [](const auto& p) { return std::string(p.param.second).substr(0, 7); });

// "Pen Button Mode" 1: choosing the pen freezes the screen for it, choosing the mouse gives
// the live desktop back.
TEST_F(ScreenCommandsDisplay, PenModeStartsTheCanvasAndMouseModeEndsIt) {
    ColourWindow desktop(box, 0, 0, screen.width, screen.height, Text(Colour(kDesktop)), true);
    ASSERT_TRUE(desktop.Ready());
    Start(1);
    Press(1087);
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    std::this_thread::sleep_for(1s);

    // The pen inks on the canvas.
    const int y = screen.height / 2;
    const WindowImage inked = InkLine(screen.width / 4, screen.width / 2, y);
    EXPECT_GT(InkAlong(inked, screen.width / 4, screen.width / 2, y), 60) << app->Log();

    Press(1086);
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s)) << app->Log();
    std::this_thread::sleep_for(1s);
    const WindowImage live = CaptureScreen();
    ASSERT_EQ(live.width, screen.width);
    EXPECT_EQ(Text(live.At(3, y)), Text(Colour(kDesktop))) << "the live desktop, without the band";
    EXPECT_EQ(InkAlong(live, screen.width / 4, screen.width / 2, y), 0);
}

// CleanScreen wipes the ink, pen strokes and eraser squares alike, from the screen; RedrawScreen
// paints it back as the user left it: the strokes where they were and the erased part still
// erased. Once on the desktop ("Pen Button Mode" 0, the desktop's list) and once on the frozen
// canvas ("Pen Button Mode" 2, the canvas's own list).
class ScreenCommandsRedraw : public ScreenCommandsDisplay, public ::testing::WithParamInterface<int> {};

TEST_P(ScreenCommandsRedraw, CleanScreenWipesTheInkAndRedrawScreenBringsItBackWithTheErasedPartErased) {
    ColourWindow desktop(box, 0, 0, screen.width, screen.height, Text(Colour(kDesktop)), true);
    ASSERT_TRUE(desktop.Ready());
    const bool canvas = GetParam() == 2;
    Start(GetParam());
    if (canvas) {
        Press(kCanvasButton);
        ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
        std::this_thread::sleep_for(1500ms);
    }
    Press(1087);
    const int y = screen.height / 2;
    const int left = screen.width / 6, right = screen.width / 2;
    // A slanted stroke, and a level one below it.
    Slide(left, y - 40, right, y + 40, 45);
    Slide(left, y + 100, right, y + 100, 30);
    Xdotool("mousemove 5 " + std::to_string(screen.height - 5));
    std::this_thread::sleep_for(300ms);
    const WindowImage stroked = CaptureScreen();
    // The eraser crosses the slanted stroke's middle.
    Press(1088);
    const int mx = (left + right) / 2;
    Slide(mx - 10, y - 120, mx + 10, y + 60, 40);
    Xdotool("mousemove 5 " + std::to_string(screen.height - 5));
    std::this_thread::sleep_for(500ms);
    const WindowImage erased = CaptureScreen();
    ASSERT_EQ(stroked.width, screen.width);
    ASSERT_EQ(erased.width, screen.width);

    const int top = y - 140, bottom = y + 140, l = left - 20, r = right + 20;
    using Ink = std::vector<bool>;
    const int ink = CountInk({&erased}, l, top, r, bottom, [](const Ink& i) { return i[0]; });
    const int wiped = CountInk({&stroked, &erased}, l, top, r, bottom,
                               [](const Ink& i) { return i[0] && !i[1]; });
    const int level = CountInk({&erased}, l, y + 90, r, bottom, [](const Ink& i) { return i[0]; });
    ASSERT_GT(ink, 500) << "the pen drew the strokes\n" << app->Log();
    ASSERT_GT(level, 100) << "the pen drew the level stroke\n" << app->Log();
    ASSERT_GT(wiped, 20) << "the eraser wiped the stroke where it crossed it\n" << app->Log();

    Press(1080);
    std::this_thread::sleep_for(1500ms);
    const WindowImage clean = CaptureScreen();
    EXPECT_EQ(CountInk({&clean}, l, top, r, bottom, [](const Ink& i) { return i[0]; }), 0)
        << "CleanScreen leaves no ink\n" << app->Log();

    Press(1082);
    std::this_thread::sleep_for(2500ms);
    Xdotool("mousemove 5 " + std::to_string(screen.height - 5));
    std::this_thread::sleep_for(300ms);
    const WindowImage redrawn = CaptureScreen();
    // The redraw paints the stored points again; its edge pixels may differ a little from the
    // live ink's, never whole strokes.
    const int lost =
        CountInk({&erased, &redrawn}, l, top, r, bottom, [](const Ink& i) { return i[0] && !i[1]; });
    const int added =
        CountInk({&erased, &redrawn}, l, top, r, bottom, [](const Ink& i) { return !i[0] && i[1]; });
    const int unerased = CountInk({&stroked, &erased, &redrawn}, l, top, r, bottom,
                                  [](const Ink& i) { return i[0] && !i[1] && i[2]; });
    const int levelLost =
        CountInk({&erased, &redrawn}, l, y + 90, r, bottom, [](const Ink& i) { return i[0] && !i[1]; });
    EXPECT_LE(lost, ink / 10) << "of " << ink << " ink pixels\n" << app->Log();
    EXPECT_LE(added, ink / 10) << "of " << ink << " ink pixels";
    EXPECT_LE(unerased, wiped / 10) << "of " << wiped << " erased pixels: the erased part stays erased";
    EXPECT_LE(levelLost, level / 5) << "of " << level << " pixels of the level stroke";

    if (canvas) {
        Press(kCanvasButton);
        EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s));
    }
}

INSTANTIATE_TEST_SUITE_P(Surfaces, ScreenCommandsRedraw, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param == 2 ? std::string("OnTheCanvas") : std::string("OnTheDesktop");
                         });

// A camera lost while the screen is frozen ("Pen Button Mode" 1): the canvas swallows the
// clicks and the panels are hidden, so the toolbar stays, and its mouse button gives the live
// desktop back.
TEST_F(ScreenCommandsDisplay, ACameraLostOverTheFrozenScreenLeavesTheWayBackToTheDesktop) {
    Start(1);
    Press(1087);
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    std::this_thread::sleep_for(1s);
    camera->Stop();
    ASSERT_TRUE(app->WaitForLog("brivanta.shell: camera disconnected", 5s)) << app->Log();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(ShowsOnTop(toolbar)) << "the toolbar shows over the frozen screen\n" << app->Log();
    Press(1086);
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s)) << "the mouse button ended the canvas\n" << app->Log();
    EXPECT_TRUE(app->Running());
}

// A canvas that ends without its button, killed or its window closed by another program, is
// switched off as the button does: the panels come back, and the next press of the button
// starts a new canvas.
class ScreenCommandsCanvasGone : public ScreenCommandsDisplay, public ::testing::WithParamInterface<bool> {};

TEST_P(ScreenCommandsCanvasGone, IsSwitchedOffAsItsButtonDoes) {
    const bool killed = GetParam();
    PeerProgram panel(box, {"dock"}, "dock");
    ASSERT_TRUE(panel.WaitForOutput("mapped", 5s)) << panel.Output();
    Start();
    Press(kCanvasButton);
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    ASSERT_TRUE(panel.WaitForOutput("unmapped", 5s)) << panel.Output();
    std::this_thread::sleep_for(1s);

    const std::string canvas = WindowsNamed(kCanvasTitle, true).front();
    if (killed) {
        const int pid = std::atoi(Xdotool("getwindowpid " + canvas).c_str());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
    } else {
        ASSERT_TRUE(SendCloseRequest(canvas));
    }
    ASSERT_TRUE(app->WaitForLog("the canvas is off", 5s)) << app->Log();
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s)) << app->Log();
    const std::string out = panel.Output();
    EXPECT_NE(out.find("mapped", out.find("unmapped") + 8), std::string::npos) << "the panel is back\n" << out;
    EXPECT_FALSE(std::filesystem::exists(box.RuntimeDir() / "brivanta-hidden-docks"));

    Press(kCanvasButton);
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << "the button was off: it starts a canvas\n" << app->Log();
    std::this_thread::sleep_for(1s);
    Press(kCanvasButton);
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s)) << app->Log();
    EXPECT_TRUE(app->Running());
}

INSTANTIATE_TEST_SUITE_P(Ways, ScreenCommandsCanvasGone, ::testing::Values(true, false),
                         [](const auto& row) { return row.param ? std::string("Killed") : std::string("ClosedByAnotherProgram"); });

// Another program that names itself the canvas window, or tells that the canvas is not on top,
// is not believed: the capture's band command still goes to the real canvas and none to it.
TEST_F(ScreenCommandsDisplay, AnotherProgramCannotStandInForTheCanvas) {
    Start();
    Press(kCanvasButton);
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    std::this_thread::sleep_for(1s);
    Peer impostor(box);
    ASSERT_FALSE(impostor.Id().empty());
    for (const auto& [code, value] : {std::pair{"4", impostor.Id()}, std::pair{"2", std::string("0")}}) {
        PeerProgram forge(box, {"send", toolbar, code, value}, "forge");
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_TRUE(app->WaitForLog("not from the running canvas", 5s)) << app->Log();

    Press(kCaptureButton);
    ASSERT_TRUE(WaitForWindows("Save As", 1, 15s)) << app->Log();
    EXPECT_EQ(impostor.Count("6 0"), 0) << impostor.Output();
    EXPECT_TRUE(PressKeyIn("Save As", "Escape"));
    std::this_thread::sleep_for(1s);
    Press(kCanvasButton);
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 5s)) << app->Log();
    EXPECT_EQ(impostor.Count("6 0") + impostor.Count("6 1"), 0) << impostor.Output();
}

// --- boards ---

// A white board with pages, as a user sees it: the pen draws on page 1, a new page is blank,
// Page Up (what a presenter remote sends) shows page 1's ink again and Page Down page 2;
// closing the board gives the desktop back, and opening it again its pages.
TEST_F(ScreenCommandsDisplay, BoardPagesKeepTheirInk) {
    ColourWindow desktop(box, 0, 0, screen.width, screen.height, Text(Colour(kDesktop)), true);
    ASSERT_TRUE(desktop.Ready());
    Start(0);
    const int left = screen.width / 4, right = screen.width / 2, y = screen.height / 2;
    const Area line{left - 10, y - 12, right - left + 20, 25};
    const Area aside{left, y + 80, right - left, 60};
    const auto inkOn = [&](const WindowImage& shot, const Rgb& background) {
        return line.width * line.height - CountColour(shot, line, background);
    };
    const auto settle = [&] {
        Xdotool("mousemove 5 " + std::to_string(screen.height - 5));
        std::this_thread::sleep_for(1500ms);
        return CaptureScreen();
    };

    OpenBoardMenu("w");
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    ASSERT_TRUE(app->WaitForLog("board page 1 of 1", 10s)) << app->Log();
    WindowImage shot = settle();
    EXPECT_EQ(CountColour(shot, aside, Colour(0xFFFFFF)), aside.width * aside.height) << "a white board";

    Press(1087);
    Slide(left, y, right, y, 40);
    shot = settle();
    const int page1 = inkOn(shot, Colour(0xFFFFFF));
    ASSERT_GT(page1, 200) << "the pen drew on the board\n" << app->Log();

    OpenBoardMenu("n");
    ASSERT_TRUE(app->WaitForLog("board page 2 of 2", 10s)) << app->Log();
    shot = settle();
    EXPECT_EQ(inkOn(shot, Colour(0xFFFFFF)), 0) << "a new page is blank";

    Xdotool("key Prior");
    ASSERT_TRUE(app->WaitForLog("board page 1 of 2", 10s)) << app->Log();
    shot = settle();
    EXPECT_GE(inkOn(shot, Colour(0xFFFFFF)), page1 * 9 / 10) << "page 1's ink is back\n" << app->Log();
    EXPECT_EQ(CountColour(shot, aside, Colour(0xFFFFFF)), aside.width * aside.height);

    Xdotool("key Next");
    ASSERT_TRUE(WaitForCount("board page 2 of 2", 2, 10s)) << app->Log();
    shot = settle();
    EXPECT_EQ(inkOn(shot, Colour(0xFFFFFF)), 0) << "page 2 is still blank";

    OpenBoardMenu("c");
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 0, 10s)) << app->Log();
    shot = settle();
    EXPECT_EQ(CountColour(shot, aside, Colour(kDesktop)), aside.width * aside.height) << "the desktop is back";
    EXPECT_EQ(inkOn(shot, Colour(kDesktop)), 0) << "the board's ink went with it";

    // The black board: the same pages, on black.
    OpenBoardMenu("b");
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    ASSERT_TRUE(WaitForCount("board page 2 of 2", 3, 10s)) << app->Log();
    Xdotool("key Prior");
    ASSERT_TRUE(WaitForCount("board page 1 of 2", 2, 10s)) << app->Log();
    shot = settle();
    EXPECT_EQ(CountColour(shot, aside, Colour(0x000000)), aside.width * aside.height) << "a black board";
    EXPECT_GE(inkOn(shot, Colour(0x000000)), page1 * 9 / 10) << "page 1's ink on black\n" << app->Log();
    EXPECT_TRUE(app->Running());
}

// "Save board..." writes the pages as they were drawn; "Open board..." refuses a damaged file
// with its reason and changes nothing, and opens the saved one back at its page, as it was.
TEST_F(ScreenCommandsDisplay, ASavedBoardOpensAgainAsItWasAndADamagedOneChangesNothing) {
    ColourWindow desktop(box, 0, 0, screen.width, screen.height, Text(Colour(kDesktop)), true);
    ASSERT_TRUE(desktop.Ready());
    Start(0);
    const int left = screen.width / 4, right = screen.width / 2;
    const int y1 = screen.height / 3, y2 = 2 * screen.height / 3;
    const Area line1{left - 10, y1 - 12, right - left + 20, 25};
    const Area line2{left - 10, y2 - 12, right - left + 20, 25};
    const auto inkOn = [](const WindowImage& shot, const Area& a) {
        return a.width * a.height - CountColour(shot, a, Colour(0xFFFFFF));
    };
    const auto settle = [&] {
        Xdotool("mousemove 5 " + std::to_string(screen.height - 5));
        std::this_thread::sleep_for(1500ms);
        return CaptureScreen();
    };
    OpenBoardMenu("w");
    ASSERT_TRUE(app->WaitForLog("board page 1 of 1 on the screen", 10s)) << app->Log();
    Press(1087);
    Slide(left, y1, right, y1, 40);
    OpenBoardMenu("n");
    ASSERT_TRUE(app->WaitForLog("board page 2 of 2 on the screen", 10s)) << app->Log();
    Press(1087);
    Slide(left, y2, right, y2, 40);
    const int drawn = inkOn(settle(), line2);
    ASSERT_GT(drawn, 200) << app->Log();

    const auto folder = box.Root() / "boards";
    std::filesystem::create_directories(folder);
    OpenBoardMenu("s");
    SaveAs((folder / "lesson").string(), "Save Board");
    const auto saved = folder / "lesson.brivanta";
    for (int i = 0; i < 100 && !std::filesystem::exists(saved); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(saved)) << app->Log();
    const BoardReadResult read = ReadBoardFile(saved.string());
    ASSERT_TRUE(read.Contents) << read.Reason;
    ASSERT_EQ(read.Contents->Pages.size(), 2u);
    EXPECT_EQ(read.Contents->CurrentPage, 1u);
    EXPECT_FALSE(read.Contents->Pages[0].Strokes.empty());
    EXPECT_FALSE(read.Contents->Pages[1].Strokes.empty());
    EXPECT_EQ(read.Contents->Pages[1].Background, BoardBackground::White);

    OpenBoardMenu("c");
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 0, 10s)) << app->Log();

    // A damaged copy: refused with its reason, and no board comes.
    std::string bytes = Read(saved);
    bytes[bytes.size() / 2] ^= 0x40;
    const auto damaged = folder / "damaged.brivanta";
    std::ofstream(damaged, std::ios::binary) << bytes;
    OpenBoardMenu("o");
    SaveAs(damaged.string(), "Open Board");
    ASSERT_TRUE(app->WaitForLog("The board could not be opened: the board is damaged", 10s)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(WaitForWindows(kCanvasTitle, 0, 2s)) << "a damaged board shows nothing";

    // The saved one: the question about the pages it replaces, then the board at page 2.
    OpenBoardMenu("o");
    SaveAs(saved.string(), "Open Board");
    ASSERT_TRUE(app->WaitForLog("Replace the ink shown now", 10s)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    ASSERT_TRUE(WaitForWindows(kCanvasTitle, 1, 10s)) << app->Log();
    ASSERT_TRUE(WaitForCount("board page 2 of 2 on the screen", 2, 10s)) << app->Log();
    const WindowImage shown = settle();
    EXPECT_GE(inkOn(shown, line2), drawn * 9 / 10) << "page 2's ink, as saved\n" << app->Log();
    EXPECT_EQ(inkOn(shown, line1), 0) << "page 1's ink stays on page 1";
    Xdotool("key Prior");
    ASSERT_TRUE(app->WaitForLog("board page 1 of 2 on the screen", 10s)) << app->Log();
    EXPECT_GT(inkOn(settle(), line1), 200) << "page 1's ink, as saved";
    EXPECT_TRUE(app->Running());
}

} // namespace
} // namespace brivanta::testing
