// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start and exit on a real X server: single instance, "/q", the exit question,
// the start without a settings file, the commands other programs may send, a lock place
// that is not private, and the session bus it is given.
#include "AppHarness.h"
#include "PenRig.h"
#include "ClientMessage.h"
#include "support/ReadOnlyDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

constexpr auto kStart = 20s;
const std::string kRunning = "brivanta.shell: running";

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string FirstLine(const std::string& text) {
    const auto cut = text.find("\\n");
    return cut == std::string::npos ? text : text.substr(0, cut);
}

// Starts the program and answers the start-up camera message (no camera is configured).
std::unique_ptr<AppProcess> StartRunning(const Sandbox& box, const std::string& program = "Brivanta") {
    auto app = std::make_unique<AppProcess>(box, std::vector<std::string>{}, program);
    const std::string noCamera = EnglishText("String Table", "Msg_Camera_NoFind");
    EXPECT_TRUE(app->WaitForLog("brivanta.ui: Error! | " + noCamera, kStart)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Error!", "Return"));
    EXPECT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log();
    return app;
}

std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The processes that have a connection to the session bus this process is given.
std::set<int> SessionBusClients() {
    const std::string call = "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                             "/org/freedesktop/DBus org.freedesktop.DBus.";
    std::set<int> pids;
    std::istringstream names(CommandOutput(call + "ListNames"));
    for (std::string word; names >> word;) {
        if (word.rfind("\":", 0) != 0) // the unique names, one a connection
            continue;
        std::istringstream reply(CommandOutput(call + "GetConnectionUnixProcessID string:" +
                                               word.substr(1, word.size() - 2)));
        std::string type;
        int pid = 0;
        for (std::string w; reply >> w;)
            if (type == "uint32")
                pid = std::atoi(w.c_str());
            else
                type = w;
        if (pid > 0)
            pids.insert(pid);
    }
    return pids;
}

class ShellDisplay : public ::testing::Test {
protected:
    void SetUp() override { BRIVANTA_REQUIRE_DISPLAY(); }
    const std::string caption = EnglishText("String Table", "Dialog_Caption");
    const std::string confirm =
        "brivanta.ui: Brivanta | " + FirstLine(EnglishText("String Table", "Msg_terminate"));
};

TEST_F(ShellDisplay, SecondStartShowsTheFirstInstanceAndEnds) {
    Sandbox box;
    auto first = StartRunning(box);
    ASSERT_FALSE(WindowsNamed(caption, false).empty()) << "the hidden main window exists";
    EXPECT_TRUE(WindowsNamed(caption, true).empty()) << "and is not shown";

    AppProcess second(box, {});
    EXPECT_EQ(second.WaitExit(kStart), 0);
    EXPECT_EQ(second.CountInLog(kRunning), 0);

    // The window shown must be the main dialog, not merely a window of its title (the
    // toolkit's hidden 1 x 1 group leader carries the title too): a dialog of its size, with
    // the black camera picture area over most of it.
    WindowImage shown;
    for (int i = 0; i < 50 && shown.width == 0; ++i, std::this_thread::sleep_for(100ms)) {
        for (const std::string& id : WindowsNamed(caption, true)) {
            const WindowImage image = CaptureWindow(id);
            if (image.width > shown.width)
                shown = image;
        }
    }
    ASSERT_GE(shown.width, 300) << "the first instance's main dialog is shown";
    ASSERT_GE(shown.height, 200);
    int black = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const auto p = shown.At(x, y);
            black += (p[0] < 16 && p[1] < 16 && p[2] < 16) ? 1 : 0;
        }
    EXPECT_GT(black, shown.width * shown.height / 3) << "the camera picture area";
    EXPECT_TRUE(first->Running());
}

class QuitSwitch : public ShellDisplay, public ::testing::WithParamInterface<const char*> {};

TEST_P(QuitSwitch, AsksTheRunningInstanceToExit) {
    Sandbox box;
    auto first = StartRunning(box);
    AppProcess quit(box, {GetParam()});
    EXPECT_EQ(quit.WaitExit(kStart), 0);
    ASSERT_TRUE(first->WaitForLog(confirm, kStart)) << first->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(first->WaitExit(kStart), 0);
}

TEST_P(QuitSwitch, WithoutARunningInstanceFailsAtOnceAndCreatesNothing) {
    Sandbox box;
    AppProcess quit(box, {GetParam()});
    EXPECT_EQ(quit.WaitExit(kStart), 1) << "nothing was asked to exit";
    EXPECT_EQ(quit.CountInLog("Brivanta /q: Brivanta is not running"), 1) << quit.Log();
    EXPECT_TRUE(std::filesystem::is_empty(box.RuntimeDir())) << "no lock file";
    EXPECT_EQ(quit.CountInLog("brivanta.ui:"), 0) << quit.Log();
    EXPECT_EQ(quit.CountInLog(kRunning), 0);
}

INSTANTIATE_TEST_SUITE_P(Spellings, QuitSwitch, ::testing::Values("/q", "/Q"),
                         [](const auto& row) {
                             return std::string(row.param) == "/q" ? "Lower" : "Upper";
                         });

// The installed program is started as "brivanta", a link on PATH, and its window class
// comes from the name it was started by. A "/q" under either name reaches a copy started
// under either.
struct StartNames {
    const char* name;
    const char* first; ///< the program that runs
    const char* quit;  ///< the one that is given "/q"
};

class QuitUnderAnyName : public ShellDisplay, public ::testing::WithParamInterface<StartNames> {};

TEST_P(QuitUnderAnyName, ReachesTheRunningCopy) {
    Sandbox box;
    std::filesystem::create_symlink("Brivanta", box.ProgramDir() / "brivanta");
    auto first = StartRunning(box, GetParam().first);
    AppProcess quit(box, {"/q"}, GetParam().quit);
    EXPECT_EQ(quit.WaitExit(kStart), 0) << quit.Log();
    ASSERT_TRUE(first->WaitForLog(confirm, kStart)) << first->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(first->WaitExit(kStart), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, QuitUnderAnyName,
    ::testing::Values(StartNames{"BothThroughTheLink", "brivanta", "brivanta"},
                      StartNames{"LinkThenProgram", "brivanta", "Brivanta"},
                      StartNames{"ProgramThenLink", "Brivanta", "brivanta"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ShellDisplay, AnsweringNoToTheExitQuestionKeepsTheProgramRunning) {
    Sandbox box;
    auto first = StartRunning(box);
    {
        AppProcess quit(box, {"/q"});
        EXPECT_EQ(quit.WaitExit(kStart), 0);
    }
    ASSERT_TRUE(first->WaitForLog(confirm, kStart)) << first->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Escape"));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(first->Running());
    EXPECT_TRUE(WindowsNamed("Brivanta", true).empty()) << "the question is gone";

    // Still the single instance, and it still answers.
    AppProcess again(box, {"/q"});
    EXPECT_EQ(again.WaitExit(kStart), 0);
    ASSERT_TRUE(first->WaitForLog(confirm, kStart));
    EXPECT_EQ(first->CountInLog(confirm), 2);
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(first->WaitExit(kStart), 0);
}

// A desktop's bus libraries start a session bus of their own (dbus-launch) for a program that
// has none, and that bus outlives the program: each program of a test has the test's bus.
TEST_F(ShellDisplay, TheProgramIsOnTheTestsOwnSessionBusAndLeavesNothingRunning) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(bus, nullptr);
    Sandbox box;
    auto first = StartRunning(box);
    EXPECT_NE(EnvironmentOf(first->Pid()).find(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus + "\n"),
              std::string::npos)
        << EnvironmentOf(first->Pid());
    bool onTheBus = false;
    for (int i = 0; i < 50 && !(onTheBus = SessionBusClients().count(first->Pid()) != 0); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(onTheBus) << "the program talks to the test's bus";

    AppProcess quit(box, {"/q"});
    EXPECT_EQ(quit.WaitExit(kStart), 0) << quit.Log();
    ASSERT_TRUE(first->WaitForLog(confirm, kStart)) << first->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(first->WaitExit(kStart), 0);
    std::string left;
    for (const auto& p : LeftRunning())
        left += " " + p.name + " (" + std::to_string(p.pid) + ")";
    EXPECT_EQ(left, "") << "nothing of the program runs after it ended";
}

// What the check after every test finds: a daemon that a program of the test forked off into a
// session of its own, as dbus-launch does with the bus it starts, counts as left running.
TEST(Harness, ADaemonForkedOffByAProgramCountsAsLeftRunning) {
    int starter = SpawnProgram({"/bin/sh", "-c", "setsid sleep 60 </dev/null >/dev/null 2>&1 & exit 0"});
    ASSERT_GT(starter, 0);
    int st = 0;
    ::waitpid(starter, &st, 0);
    // setsid runs sleep once it has made its session.
    std::vector<LeftProcess> left;
    for (int i = 0; i < 100 && ((left = LeftRunning()).empty() || left.front().name != "sleep"); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().name, "sleep");
    ::kill(left.front().pid, SIGKILL);
    for (int i = 0; i < 50 && !LeftRunning().empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(LeftRunning().empty());
}

// Closing the toolbar (a window manager's close, Alt+F4, another program) is the tray's Exit:
// it asks, and No leaves the program and its toolbar as they were.
TEST_F(ShellDisplay, ClosingTheToolbarAsksBeforeTheProgramEnds) {
    Sandbox box;
    PenCamera camera(box, false);
    ASSERT_TRUE(ConfigurePenCamera(box, camera.Fifo()));
    auto first = std::make_unique<AppProcess>(box, std::vector<std::string>{});
    ASSERT_TRUE(first->WaitForLog(kRunning, kStart)) << first->Log();
    ASSERT_TRUE(WaitForWindows("Draw Toolbar", 1, kStart)) << first->Log();
    const std::string toolbar = WindowsNamed("Draw Toolbar", true).front();

    ASSERT_TRUE(SendCloseRequest(toolbar));
    ASSERT_TRUE(first->WaitForLog(confirm, kStart)) << "the exit question\n" << first->Log();
    EXPECT_TRUE(first->Running());
    EXPECT_TRUE(PressKeyIn("Brivanta", "Escape"));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(first->Running()) << first->Log();
    EXPECT_EQ(WindowsNamed("Draw Toolbar", true), std::vector<std::string>{toolbar}) << "the toolbar stays\n" << first->Log();

    ASSERT_TRUE(SendCloseRequest(toolbar));
    for (int i = 0; i < 100 && first->CountInLog(confirm) < 2; ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(first->CountInLog(confirm), 2) << "asked again\n" << first->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(first->WaitExit(kStart), 0);
}

TEST_F(ShellDisplay, AQuitDuringTheStartUpMessageIsCarriedOutAfterIt) {
    Sandbox box;
    AppProcess first(box, {});
    const std::string noCamera = EnglishText("String Table", "Msg_Camera_NoFind");
    ASSERT_TRUE(first.WaitForLog("brivanta.ui: Error! | " + noCamera, kStart)) << first.Log();
    AppProcess quit(box, {"/q"});
    EXPECT_EQ(quit.WaitExit(kStart), 0) << quit.Log();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(first.CountInLog(confirm), 0) << "not while the message is open";
    EXPECT_TRUE(PressKeyIn("Error!", "Return"));
    ASSERT_TRUE(first.WaitForLog(confirm, kStart)) << first.Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(first.WaitExit(kStart), 0);
}

TEST_F(ShellDisplay, OtherProgramsCanOnlyAskItToExitAndOnlyOnce) {
    Sandbox box;
    auto first = StartRunning(box);
    const auto windows = WindowsNamed(caption, false);
    ASSERT_FALSE(windows.empty());
    const std::string settings = FileText(box.ProgramDir() / "Setting.ini");
    // OK, the distance and mouse-only items, and the mouse-mode dialog: none from outside.
    for (const long id : {1L, 32800L, 32802L, 32803L, 32806L})
        ASSERT_TRUE(SendClientMessage(windows.front(), "WM_COMMAND", id, 0));
    ASSERT_TRUE(SendClientMessage(windows.front(), "WM_COMMAND", 32773, 7)); // not what "/q" sends
    // One line for the first, a count for the rest: a program sending thousands a second
    // must not flood the log.
    ASSERT_TRUE(first->WaitForLog("ignoring command 1 sent by another program", 5s)) << first->Log();
    ASSERT_TRUE(first->WaitForLog("brivanta.shell: 5 more like this in the last", 5s)) << first->Log();
    EXPECT_TRUE(first->Running());
    EXPECT_EQ(first->CountInLog("sent by another program"), 1);
    EXPECT_EQ(FileText(box.ProgramDir() / "Setting.ini"), settings);
    EXPECT_TRUE(WindowsNamed("Mouse Mode", true).empty());

    // "/q"'s Exit is taken; more of it while the question is open add no second question.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(SendClientMessage(windows.front(), "WM_COMMAND", 32773, 0));
    ASSERT_TRUE(first->WaitForLog(confirm, kStart)) << first->Log();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(first->CountInLog(confirm), 1);
    EXPECT_EQ(WindowsNamed("Brivanta", true).size(), 1u);
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(first->WaitExit(kStart), 0);
}

// An icon file that is a FIFO nobody writes would hold the start at its open for good, and
// "/q" would never be answered: the program starts without those pictures.
TEST_F(ShellDisplay, AFifoAsAnIconFileNeitherStopsTheStartNorTheQuit) {
    Sandbox box;
    const std::vector<std::filesystem::path> fifos = {
        box.ProgramDir() / "Icon/Connect.ico", box.ProgramDir() / "Icon/Toolbar/1024x768/Mouse.ico"};
    for (const auto& fifo : fifos) {
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    }
    auto first = StartRunning(box);
    for (const auto& fifo : fifos)
        EXPECT_GE(first->CountInLog("not reading the icon " + fifo.string() + ": not a regular file"), 1)
            << first->Log();
    AppProcess quit(box, {"/q"});
    EXPECT_EQ(quit.WaitExit(kStart), 0) << quit.Log();
    ASSERT_TRUE(first->WaitForLog(confirm, kStart)) << first->Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(first->WaitExit(kStart), 0);
}

// A language file that lost its texts (here: bytes that are no INI file) leaves the main
// window without its catalog caption; a second start and "/q" still find it.
TEST_F(ShellDisplay, ADamagedLanguageFileStillLetsQuitEndTheRunningInstance) {
    Sandbox box;
    std::ofstream(box.ProgramDir() / "Language/English.ini", std::ios::binary | std::ios::trunc)
        << std::string("\xff\xfe\0\x01[String Tab", 15);
    AppProcess first(box, {});
    ASSERT_TRUE(first.WaitForLog("brivanta.ui: Error! | ", kStart)) << first.Log();
    EXPECT_TRUE(PressKeyIn("Error!", "Return"));
    ASSERT_TRUE(first.WaitForLog(kRunning, kStart)) << first.Log();
    EXPECT_FALSE(WindowsNamed("Brivanta", false).empty()) << "the built-in caption";

    AppProcess quit(box, {"/q"});
    EXPECT_EQ(quit.WaitExit(kStart), 0) << quit.Log();
    // The exit question has no text from the catalog either; its box is still the program's.
    ASSERT_TRUE(first.WaitForLog("brivanta.ui: Brivanta | ", kStart)) << first.Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(first.WaitExit(kStart), 0);
}

TEST_F(ShellDisplay, ALockPlaceOtherUsersCanWriteIsRefusedWithAMessage) {
    Sandbox box;
    // A runtime directory anybody can write is passed over for the cache; there, a
    // directory anybody can write is refused.
    std::filesystem::permissions(box.RuntimeDir(), std::filesystem::perms::all,
                                 std::filesystem::perm_options::replace);
    const auto cache = box.Root() / "home/.cache/Brivanta";
    std::filesystem::create_directories(cache);
    std::filesystem::permissions(cache, std::filesystem::perms::all, std::filesystem::perm_options::replace);
    AppProcess app(box, {});
    ASSERT_TRUE(app.WaitForLog("brivanta.ui: Brivanta | Brivanta cannot make sure that it runs only once", kStart))
        << app.Log();
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_EQ(app.WaitExit(kStart), 1);
    EXPECT_EQ(app.CountInLog(kRunning), 0);
    EXPECT_TRUE(std::filesystem::is_empty(box.RuntimeDir()));
    EXPECT_TRUE(std::filesystem::is_empty(cache));
}

// Neither the program directory nor the user's folder can be written, so there is no
// settings file and the libraries are not found: the one message of the start also says what
// could not be written and where the settings could go.
TEST_F(ShellDisplay, ReadOnlyProgramDirectoryAndHomeSayWhereTheSettingsCouldGo) {
    Sandbox box;
    std::filesystem::remove_all(box.Root() / "config");
    std::ofstream(box.Root() / "config") << "a file where the folder belongs";
    const test::ReadOnlyDir readOnly(box.ProgramDir().string());
    if (!readOnly.Ok())
        GTEST_SKIP() << readOnly.Problem();
    AppProcess app(box, {});
    const std::string box1 = "brivanta.ui: Brivanta | Error : Common Library - Path!\n\n"
                             "Brivanta cannot keep its settings: the program directory " +
                             box.ProgramDir().string() + "/ cannot be written, and the folder " +
                             (box.Root() / "config/brivanta/").string() + " could not be made";
    ASSERT_TRUE(app.WaitForLog(box1, kStart)) << app.Log();
    EXPECT_EQ(app.CountInLog("XDG_CONFIG_HOME to a folder you can write"), 2) << "the log line and the box";
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_TRUE(app.WaitExit(kStart).has_value());
    EXPECT_EQ(app.CountInLog("brivanta.ui:"), 1) << app.Log();
}

TEST_F(ShellDisplay, WithoutSettingsFileTheCommonLibraryIsNotFound) {
    Sandbox box(/*withSettings=*/false);
    AppProcess app(box, {});
    ASSERT_TRUE(app.WaitForLog("brivanta.ui: Brivanta | Error : Common Library - Path!", kStart))
        << app.Log();
    EXPECT_TRUE(app.Running()) << "the message waits for the user";
    EXPECT_TRUE(PressKeyIn("Brivanta", "Return"));
    EXPECT_TRUE(app.WaitExit(kStart).has_value());
    EXPECT_EQ(app.CountInLog("brivanta.ui:"), 1) << app.Log();
    EXPECT_EQ(app.CountInLog(kRunning), 0);
}

} // namespace
} // namespace brivanta::testing
