// SPDX-License-Identifier: GPL-3.0-or-later
// The pointer through the remote desktop portal on a real headless mutter. The portal is the
// tests' own (portal/TestPortalService.cpp): it answers as the desktop's portal does and
// carries the pointer out through mutter's own remote desktop, so that the moves and presses
// land in a native Wayland client (weston-eventdemo) on mutter's screen.
#include "MutterSession.h"
#include "platform/Log.h"
#include "platform/fake/RecordingMessageBoxes.h"
#include "platform/portal/InputInjectorPortal.h"
#include "platform/portal/PortalScreenshot.h"
#include "platform/portal/ScreenSurfacePortalScreenshot.h"
#include "platform/ScreenSurfaceChoice.h"
#include "platform/qt/ScreenSurfaceSwitch.h"
#include "platform/wayland/PlatformLoaderWayland.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace brivanta {
namespace {

using testing::MutterSession;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

int Count(const std::vector<std::string>& lines, const std::string& what) {
    int n = 0;
    for (const auto& l : lines)
        n += l == what;
    return n;
}

// Waits (running the events of this thread) until `done` holds, at most `seconds`.
template <typename F> bool WaitFor(F done, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What the injector's callbacks heard, from the portal's thread.
struct Heard {
    std::mutex Mutex;
    std::vector<std::string> Tokens;
    std::vector<PortalPointerState> States;

    PortalPointerCallbacks Callbacks() {
        return {[this](const std::string& t) {
                    std::lock_guard lock(Mutex);
                    Tokens.push_back(t);
                },
                [this](PortalPointerState s, const std::string&) {
                    std::lock_guard lock(Mutex);
                    States.push_back(s);
                }};
    }
    std::vector<std::string> TokensNow() {
        std::lock_guard lock(Mutex);
        return Tokens;
    }
    std::vector<PortalPointerState> StatesNow() {
        std::lock_guard lock(Mutex);
        return States;
    }
};

MouseInput MoveTo(int x, int y) {
    MouseInput in;
    in.dx = NormaliseCoordinate(x, 1024);
    in.dy = NormaliseCoordinate(y, 768);
    in.dwFlags = mouse_flags::Move | mouse_flags::Absolute;
    return in;
}

MouseInput Buttons(std::uint32_t flags) {
    MouseInput in;
    in.dwFlags = flags;
    return in;
}

// An event weston-eventdemo printed: "motion" at surface coordinates, or "button".
struct LoggedEvent {
    std::string Kind;
    double X = 0;
    double Y = 0;
    std::string Line;
};

std::vector<LoggedEvent> Events(const std::string& log) {
    std::vector<LoggedEvent> out;
    static const std::regex motion(R"(motion.*x: ([-0-9.]+), y: ([-0-9.]+))");
    for (const std::string& line : Lines(log)) {
        std::smatch m;
        if (std::regex_search(line, m, motion))
            out.push_back({"motion", std::stod(m[1]), std::stod(m[2]), line});
        else if (line.find("button") != std::string::npos)
            out.push_back({"button", 0, 0, line});
    }
    return out;
}

std::vector<LoggedEvent> Logged(const std::string& log, const std::string& kind) {
    std::vector<LoggedEvent> out;
    for (const auto& e : Events(ReadAll(log)))
        if (e.Kind == kind)
            out.push_back(e);
    return out;
}

// Where mutter put the client is known to it alone: a window of the client's size holds one
// of these points wherever it lies on the monitor. The first that the client hears gives its
// place (a move to where the pointer is tells it nothing: one pixel off first). The point
// and the motion the client logged there; false when it heard none.
bool FindClient(InputInjector& injector, const std::string& demoLog, ScreenPoint& at, LoggedEvent& heard) {
    return WaitFor([&] {
        for (const int y : {100, 350, 600})
            for (const int x : {150, 450, 750}) {
                const std::size_t before = Logged(demoLog, "motion").size();
                (void)injector.SendInput(MoveTo(x - 1, y - 1));
                (void)injector.SendInput(MoveTo(x, y));
                if (WaitFor([&] { return Logged(demoLog, "motion").size() > before; }, 1)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    at = {x, y};
                    heard = Logged(demoLog, "motion").back();
                    return true;
                }
            }
        return false;
    });
}

class PortalOnMutter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mutter.Start()) << mutter.Error();
        mutter.UseInThisProcess();
        portalLog = mutter.RuntimeDir() + "/portal.log";
    }

    void TearDown() override { QDBusConnection::disconnectFromBus(BusName()); }

    QString BusName() const { return QString::fromStdString("test " + mutter.RuntimeDir()); }
    // This test's own connection to the session's bus.
    QDBusConnection TestBus() const {
        return QDBusConnection::connectToBus(QString::fromStdString(mutter.BusAddress()), BusName());
    }

    // Starts the tests' portal with `options`, and waits until it owns the portal's name.
    void StartPortal(std::vector<std::string> options = {}) {
        std::vector<std::string> argv{BRIVANTA_TEST_PORTAL, "--log", portalLog};
        argv.insert(argv.end(), options.begin(), options.end());
        portal = mutter.Spawn(argv, mutter.RuntimeDir() + "/portal.out");
        ASSERT_GT(portal, 0);
        QDBusConnection bus = TestBus();
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(WaitFor([&] {
            return bus.interface()->isServiceRegistered("org.freedesktop.portal.Desktop").value();
        })) << ReadAll(mutter.RuntimeDir() + "/portal.out");
    }

    // The desktop ends every session, as when the user stops the sharing.
    void CloseSessionsOnTheDesktop() {
        QDBusConnection bus = TestBus();
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
            "org.freedesktop.portal.Desktop", "/org/brivanta/TestPortal", "org.brivanta.TestPortal", "CloseSessions"));
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    std::unique_ptr<InputInjectorPortal> OpenRunning(const std::string& token, Heard& heard) {
        std::string why;
        auto injector = InputInjectorPortal::Open(token, heard.Callbacks(), &why);
        EXPECT_TRUE(injector) << why;
        if (injector) {
            EXPECT_TRUE(WaitFor([&] { return injector->State() != PortalPointerState::Asking; }))
                << ReadAll(portalLog);
        }
        return injector;
    }

    std::vector<std::string> PortalLog() const { return Lines(ReadAll(portalLog)); }

    MutterSession mutter;
    std::string portalLog;
    int portal = -1;
};

TEST_F(PortalOnMutter, MovesLandOnTheirPixelsAndAPressReachesANativeWindow) {
    StartPortal();
    const std::string demoLog = mutter.RuntimeDir() + "/eventdemo.log";
    ASSERT_GT(mutter.Spawn({"stdbuf", "-oL", "weston-eventdemo", "--log-motion", "--log-button"}, demoLog), 0);
    Heard heard;
    auto injector = OpenRunning({}, heard);
    ASSERT_TRUE(injector);
    ASSERT_EQ(injector->State(), PortalPointerState::Running) << ReadAll(portalLog) << mutter.Log();
    EXPECT_EQ(PortalLog(), (std::vector<std::string>{"CreateSession",
                                                     "SelectDevices types=2 persist_mode=2 restore_token=none",
                                                     "SelectSources types=1", "question", "Start allowed"}));
    ASSERT_EQ(heard.TokensNow().size(), 1u);
    EXPECT_FALSE(heard.TokensNow()[0].empty());

    const auto motions = [&] { return Logged(demoLog, "motion"); };
    ScreenPoint a;
    LoggedEvent first;
    ASSERT_TRUE(FindClient(*injector, demoLog, a, first)) << ReadAll(demoLog) << ReadAll(portalLog) << mutter.Log();
    // A second point inside the client, towards its middle.
    const ScreenPoint b{a.x + (first.X < 200 ? 40 : -40), a.y + (first.Y < 150 ? 30 : -30)};
    const std::size_t before = motions().size();
    ASSERT_TRUE(injector->SendInput(MoveTo(b.x, b.y)));
    ASSERT_TRUE(WaitFor([&] { return motions().size() > before; })) << ReadAll(demoLog);
    const LoggedEvent second = motions().back();
    // The same pixels as the pen's points: the client sees exactly the distance moved.
    EXPECT_DOUBLE_EQ(second.X - first.X, b.x - a.x) << first.Line << " / " << second.Line;
    EXPECT_DOUBLE_EQ(second.Y - first.Y, b.y - a.y) << first.Line << " / " << second.Line;
    EXPECT_EQ(injector->CursorPos(), b);

    ASSERT_TRUE(injector->SendInput(Buttons(mouse_flags::LeftDown)));
    ASSERT_TRUE(injector->SendInput(Buttons(mouse_flags::LeftUp)));
    std::vector<std::string> buttons;
    ASSERT_TRUE(WaitFor([&] {
        buttons.clear();
        for (const auto& e : Events(ReadAll(demoLog)))
            if (e.Kind == "button")
                buttons.push_back(e.Line);
        return buttons.size() >= 2;
    })) << ReadAll(demoLog) << ReadAll(portalLog);
    // BTN_LEFT (272), pressed then released.
    EXPECT_NE(buttons[0].find("272"), std::string::npos) << buttons[0];
    EXPECT_NE(buttons[0].find("pressed"), std::string::npos) << buttons[0];
    EXPECT_NE(buttons[1].find("released"), std::string::npos) << buttons[1];
    for (const auto& line : PortalLog())
        EXPECT_EQ(line.find("refused call"), std::string::npos) << line;
}

TEST_F(PortalOnMutter, TheKeptTokenStartsAgainWithoutAQuestion) {
    StartPortal();
    Heard heard;
    std::string token;
    {
        auto first = OpenRunning({}, heard);
        ASSERT_TRUE(first);
        ASSERT_EQ(first->State(), PortalPointerState::Running) << ReadAll(portalLog);
        ASSERT_EQ(heard.TokensNow().size(), 1u);
        token = heard.TokensNow()[0];
    }
    // The first injector closed its session as it went.
    ASSERT_TRUE(WaitFor([&] { return Count(PortalLog(), "Close") == 1; })) << ReadAll(portalLog);
    auto second = OpenRunning(token, heard);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->State(), PortalPointerState::Running) << ReadAll(portalLog);
    const std::vector<std::string> log = PortalLog();
    EXPECT_EQ(Count(log, "question"), 1) << ReadAll(portalLog);
    EXPECT_EQ(Count(log, "Start restored"), 1) << ReadAll(portalLog);
    EXPECT_EQ(Count(log, "SelectDevices types=2 persist_mode=2 restore_token=given"), 1) << ReadAll(portalLog);
    // A token restores once: the second start handed out a new one to keep.
    ASSERT_EQ(heard.TokensNow().size(), 2u);
    EXPECT_NE(heard.TokensNow()[1], token);
    EXPECT_FALSE(heard.TokensNow()[1].empty());
    EXPECT_TRUE(second->SendInput(MoveTo(100, 100)));
    EXPECT_TRUE(WaitFor([&] { return Count(PortalLog(), "NotifyPointerMotionAbsolute 100 100") == 1; }))
        << ReadAll(portalLog);
}

TEST_F(PortalOnMutter, ASessionClosedByTheDesktopStopsThePointerAndTheNextStartAsks) {
    StartPortal();
    Heard heard;
    auto injector = OpenRunning({}, heard);
    ASSERT_TRUE(injector);
    ASSERT_EQ(injector->State(), PortalPointerState::Running);
    ASSERT_TRUE(injector->SendInput(MoveTo(10, 10)));
    CloseSessionsOnTheDesktop();
    ASSERT_TRUE(WaitFor([&] { return injector->State() == PortalPointerState::Closed; })) << ReadAll(portalLog);
    EXPECT_FALSE(injector->SendInput(MoveTo(20, 20)));
    EXPECT_FALSE(injector->SendInput(Buttons(mouse_flags::LeftDown)));
    // The kept token is forgotten: the user ended the sharing, so the next start asks.
    ASSERT_EQ(heard.TokensNow().size(), 2u);
    EXPECT_TRUE(heard.TokensNow()[1].empty());
    injector.reset();
    auto next = OpenRunning({}, heard);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->State(), PortalPointerState::Running);
    const std::vector<std::string> log = PortalLog();
    EXPECT_EQ(Count(log, "question"), 2) << ReadAll(portalLog);
    EXPECT_EQ(Count(log, "NotifyPointerMotionAbsolute 20 20"), 0) << ReadAll(portalLog);
    EXPECT_EQ(Count(log, "NotifyPointerButton 272 1"), 0) << ReadAll(portalLog);
}

// Ink on GNOME lies on the X11 overlay window on XWayland. On mutter's screen (the portal's
// screenshot, from mutter's own screen cast) it lies above a native window, a press through
// it reaches that window, and it stays above once the window was clicked and raised.
TEST_F(PortalOnMutter, TheOverlayOnXWaylandLiesAboveANativeWindowAndLetsPressesThrough) {
    StartPortal();
    const std::string demoLog = mutter.RuntimeDir() + "/eventdemo.log";
    ASSERT_GT(mutter.Spawn({"stdbuf", "-oL", "weston-eventdemo", "--log-motion", "--log-button"}, demoLog), 0);
    Heard heard;
    auto injector = OpenRunning({}, heard);
    ASSERT_TRUE(injector);
    ScreenPoint a;
    LoggedEvent first;
    ASSERT_TRUE(FindClient(*injector, demoLog, a, first)) << ReadAll(demoLog) << mutter.Log();

    // The loader's X11 screen on XWayland: mutter composites, so the overlay is chosen; its
    // whole-screen pictures come from the portal.
    PlatformServices platform;
    AddX11Screen(platform);
    ASSERT_TRUE(platform.Screen) << "DISPLAY=" << mutter.XDisplay();
    ASSERT_NE(platform.ScreenChoice, nullptr);
    platform.ScreenChoice->SetPreference("auto");
    EXPECT_EQ(platform.ScreenChoice->Current(), ScreenSurfaceKind::Overlay);
    UsePortalScreenshots(platform, std::chrono::seconds(60));
    auto* shots = dynamic_cast<ScreenSurfacePortalScreenshot*>(platform.Screen.get());
    ASSERT_NE(shots, nullptr);
    ScreenSurface& screen = *platform.Screen;
    ASSERT_EQ(screen.Bounds(), (ScreenArea{0, 0, 1024, 768}));
    const ScreenArea ink{a.x - 20, a.y - 20, a.x + 20, a.y + 20};
    ASSERT_TRUE(screen.Draw(ink, [&](QPainter& p) { p.fillRect(ink.left, ink.top, 40, 40, QColor(0, 200, 0)); }));
    const auto inkShown = [&](const QImage& shot, const ScreenPoint& at) {
        const QColor c = shot.pixelColor(at.x, at.y);
        return c.green() > 150 && c.red() < 60 && c.blue() < 60;
    };
    QImage shot;
    // The compositor shows the overlay's new pixels with its next frame.
    ASSERT_TRUE(WaitFor([&] {
        shot = screen.Screenshot();
        return !shot.isNull() && inkShown(shot, a);
    }, 60)) << ReadAll(portalLog) << ReadAll(mutter.RuntimeDir() + "/portal.out");
    EXPECT_EQ(shot.size(), QSize(1024, 768));
    // The portal's picture is mutter's screen: its desktop, not XWayland's empty root, lies
    // where no window is.
    const QImage xwayland = shots->Inner().Screenshot();
    const ScreenPoint corner{1016, 760};
    EXPECT_NE(shot.pixel(corner.x, corner.y), xwayland.pixel(corner.x, corner.y));
    EXPECT_NE(QColor(shot.pixel(corner.x, corner.y)), QColor(Qt::black));
    EXPECT_FALSE(inkShown(shot, {ink.right + 5, ink.bottom + 5}));

    // The press on the ink reaches the native window beneath it.
    ASSERT_TRUE(injector->SendInput(MoveTo(a.x, a.y)));
    ASSERT_TRUE(injector->SendInput(Buttons(mouse_flags::LeftDown)));
    ASSERT_TRUE(injector->SendInput(Buttons(mouse_flags::LeftUp)));
    ASSERT_TRUE(WaitFor([&] { return Logged(demoLog, "button").size() >= 2; })) << ReadAll(demoLog);
    EXPECT_NE(Logged(demoLog, "button")[0].Line.find("pressed"), std::string::npos);
    // The click raised and focused the window: the ink is still above it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shot = screen.Screenshot();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(inkShown(shot, a));
    EXPECT_GE(Count(PortalLog(), "Screenshot interactive=false"), 2);
}

// The frozen-screen canvas on GNOME photographs mutter's screen (through the portal), native
// windows included: one that goes away stays on the canvas as it was.
TEST_F(PortalOnMutter, TheCanvasFreezesTheNativeWindowsOfTheScreen) {
    StartPortal();
    const int demo = mutter.Spawn({"weston-eventdemo"}, {});
    ASSERT_GT(demo, 0);
    std::string why;
    auto shots = PortalScreenshot::Open(&why);
    ASSERT_TRUE(shots) << why;
    // The client paints a large red rectangle: where it lies is a point of the window.
    const auto redPoint = [](const QImage& shot) -> std::optional<ScreenPoint> {
        for (int y = 0; y < shot.height(); y += 8)
            for (int x = 0; x < shot.width(); x += 8) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 50 && c.blue() < 50)
                    return ScreenPoint{x, y};
            }
        return std::nullopt;
    };
    std::optional<ScreenPoint> red;
    ASSERT_TRUE(WaitFor([&] {
        red = redPoint(shots->Take(std::chrono::seconds(60)).Image);
        return red.has_value();
    }, 60)) << ReadAll(portalLog);
    const int shotsBefore = Count(PortalLog(), "Screenshot interactive=false");
    const std::string canvasLog = mutter.RuntimeDir() + "/canvas.log";
    const int canvas = mutter.Spawn({"env", "QT_QPA_PLATFORM=xcb", BRIVANTA_SNAPSHEET, "0"}, canvasLog);
    ASSERT_GT(canvas, 0);
    // The canvas photographs first, then covers the screen with the photograph.
    ASSERT_TRUE(WaitFor([&] { return Count(PortalLog(), "Screenshot interactive=false") > shotsBefore; }, 60))
        << ReadAll(canvasLog);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The window goes; the canvas still shows it where it was.
    mutter.End(demo);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const QImage frozen = shots->Take(std::chrono::seconds(60)).Image;
    ASSERT_FALSE(frozen.isNull());
    const QColor c = frozen.pixelColor(red->x, red->y);
    EXPECT_TRUE(c.red() > 200 && c.green() < 50 && c.blue() < 50) << ReadAll(canvasLog);
    mutter.End(canvas);
}

// The loader on mutter: no wlroots pointer, so the portal's; a refusal and a missing portal
// each say once what the user can do, and leave the pointer to XWayland where there is none.
struct LoadedOnMutter {
    PlatformServices Platform;
    RecordingMessageBoxes* Boxes = nullptr;
    std::vector<std::string> Lines;
    std::vector<std::string> Kept;

    explicit LoadedOnMutter(const std::string& token = {},
                            std::function<void(const std::string&)> keep = {}) {
        auto boxes = std::make_unique<RecordingMessageBoxes>();
        Boxes = boxes.get();
        Platform.Boxes = std::move(boxes);
        const LogSink before = SetLogSink([this](std::string_view category, std::string_view text) {
            if (category == logcat::Platform)
                Lines.emplace_back(text);
        });
        PlatformChoiceSettings settings;
        settings.DisplayServer = "wayland";
        settings.PointerRestoreToken = token;
        settings.KeepPointerRestoreToken = [this, keep](const std::string& t) {
            Kept.push_back(t);
            if (keep)
                keep(t);
        };
        UseWaylandImplementations(Platform, settings);
        SetLogSink(before);
    }
};

TEST_F(PortalOnMutter, TheLoaderTakesThePortalAndShowsOneMessageWhenTheUserRefuses) {
    StartPortal({"--refuse"});
    LoadedOnMutter loaded;
    ASSERT_TRUE(loaded.Platform.Injector);
    auto* injector = dynamic_cast<InputInjectorPortal*>(loaded.Platform.Injector.get());
    ASSERT_NE(injector, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !loaded.Boxes->Boxes.empty(); })) << ReadAll(portalLog);
    EXPECT_EQ(injector->State(), PortalPointerState::Refused);
    // Tracking goes on: the injector says no, nothing waits.
    EXPECT_FALSE(loaded.Platform.Injector->SendInput(MoveTo(5, 5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QCoreApplication::processEvents();
    ASSERT_EQ(loaded.Boxes->Texts().size(), 1u);
    EXPECT_NE(loaded.Boxes->Texts()[0].find("did not allow"), std::string::npos);
    EXPECT_NE(loaded.Boxes->Texts()[0].find("still draws"), std::string::npos);
    EXPECT_TRUE(loaded.Kept.empty());
    EXPECT_EQ(Count(PortalLog(), "question"), 1);
    EXPECT_EQ(Count(PortalLog(), "NotifyPointerMotionAbsolute 5 5"), 0);
}

TEST_F(PortalOnMutter, WithoutAPortalTheLoaderLeavesThePointerToXWaylandAndSaysWhatToDo) {
    LoadedOnMutter loaded;
    EXPECT_FALSE(loaded.Platform.Injector);
    ASSERT_TRUE(WaitFor([&] { return !loaded.Boxes->Boxes.empty(); }, 5));
    ASSERT_EQ(loaded.Boxes->Texts().size(), 1u);
    EXPECT_NE(loaded.Boxes->Texts()[0].find("no remote desktop portal"), std::string::npos);
    EXPECT_NE(loaded.Boxes->Texts()[0].find("xdg-desktop-portal-gnome"), std::string::npos);
    int xtest = 0;
    for (const auto& line : loaded.Lines)
        xtest += line.find("pointer: XTest on XWayland") != std::string::npos &&
                 line.find("offers no remote desktop") != std::string::npos;
    EXPECT_EQ(xtest, 1);
}

// One question per installation: the token that the desktop hands out goes into
// Setting.ini, and the next start, which reads it from there, asks nothing.
TEST_F(PortalOnMutter, TheTokenKeptInTheSettingsFileSparesTheQuestionAtTheNextStart) {
    StartPortal();
    const std::string ini = mutter.RuntimeDir() + "/Setting.ini";
    {
        std::ofstream(ini) << "[SETTING]\r\nPen Color=255\r\n";
    }
    const auto start = [&] {
        auto loaded = std::make_unique<LoadedOnMutter>(ReadStartSettings(ini).PointerRestoreToken,
                                                       [&](const std::string& t) {
                                                           (void)SavePointerRestoreToken(ini, t);
                                                       });
        EXPECT_TRUE(loaded->Platform.Injector);
        EXPECT_TRUE(WaitFor([&] { return loaded->Kept.size() == 1; })) << ReadAll(portalLog);
        EXPECT_TRUE(loaded->Boxes->Boxes.empty());
        return loaded;
    };
    (void)start();
    const std::string first = ReadStartSettings(ini).PointerRestoreToken;
    EXPECT_FALSE(first.empty());
    ASSERT_TRUE(WaitFor([&] { return Count(PortalLog(), "Close") == 1; })) << ReadAll(portalLog);
    (void)start();
    const std::string second = ReadStartSettings(ini).PointerRestoreToken;
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_EQ(Count(PortalLog(), "question"), 1) << ReadAll(portalLog);
    EXPECT_EQ(Count(PortalLog(), "Start restored"), 1) << ReadAll(portalLog);
    EXPECT_NE(ReadAll(ini).find("Pen Color=255"), std::string::npos);
}

} // namespace
} // namespace brivanta

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
