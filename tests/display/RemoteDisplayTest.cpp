// SPDX-License-Identifier: GPL-3.0-or-later
// The remote control on a real X server and a private session bus: every method reaches the
// state that the toolbar's own action reaches, bad arguments are refused with an error that
// names them, each change is signalled once, and the command line's verbs reach the program
// that runs (or say that none does).
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The longest wait for start-up log lines and for a command-line verb to exit.
constexpr auto kStart = 20s;
// StartRunning waits for this log line last, so a test's first call meets a program that has
// finished starting.
const std::string kRunning = "brivanta.shell: running";
const std::string kOnBus = "remote control on the session bus";

// The status stays -1 when the shell could not be started or the command did not exit normally.
// Both streams share one string because the tests look for D-Bus error texts in the same place as
// ordinary replies.
struct Result {
    int status = -1;
    std::string out; // standard output and error
};

// Runs the line through the shell and blocks until its output ends. The command is passed on
// unquoted, so callers must quote anything the shell would split or expand.
Result Shell(const std::string& command) {
    Result r;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        // Reading goes on until fread returns 0, so that pclose is called only after the output is
        // drained and the command is not cut off while still writing.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            r.out.append(buf, n);
        // pclose gives a wait status, not an exit code: an exit with 1 is usually stored as 256,
        // and WEXITSTATUS turns it back into 1. A command killed by a signal keeps -1, so no test
        // can take it for a success.
        const int status = ::pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

// Ends in "--method " with the space, so that a caller can append the full method name directly.
const std::string kCall = "gdbus call --session --timeout 30 --dest org.brivanta.Brivanta "
                          "--object-path /org/brivanta/Brivanta --method ";

// Method and arguments are one piece of shell text, as in "SetWidth 9": spaces separate the
// arguments, so a path that contains a space would arrive as two.
Result Call(const std::string& methodAndArgs) {
    return Shell(kCall + "org.brivanta.Brivanta.Remote1." + methodAndArgs);
}

// Reads through the standard Properties interface, which is why it does not go through Call. The
// reply is a tuple around a variant with a newline, such as "(<9>,)\n", and the tests compare that
// whole text. The exit status is dropped: after a failure the error text comes back and simply
// matches no expected value.
std::string Property(const std::string& name) {
    return Shell(kCall + "org.freedesktop.DBus.Properties.Get org.brivanta.Brivanta.Remote1 " + name).out;
}

// Without a camera the program shows an error box during start-up, which has to be closed with
// Return before the later log lines are awaited. The checks are EXPECT because ASSERT needs a
// function that returns void; after a failed one the test still gets its process and goes on.
std::unique_ptr<AppProcess> StartRunning(const Sandbox& box, std::vector<std::string> args = {}) {
    auto app = std::make_unique<AppProcess>(box, std::move(args));
    const std::string noCamera = EnglishText("String Table", "Msg_Camera_NoFind");
    EXPECT_TRUE(app->WaitForLog("brivanta.ui: Error! | " + noCamera, kStart)) << app->Log();
    EXPECT_TRUE(PressKeyIn("Error!", "Return"));
    EXPECT_TRUE(app->WaitForLog(kOnBus, kStart)) << app->Log();
    EXPECT_TRUE(app->WaitForLog(kRunning, kStart)) << app->Log();
    return app;
}

// Waits until the property reads `value` (as gdbus prints it, "<'pen'>"); false at the limit.
bool WaitForProperty(const std::string& name, const std::string& value, std::chrono::milliseconds limit) {
    // Builds the full reply once, so <'pen'> becomes (<'pen'>,) and a newline, exactly what
    // Property returns.
    const std::string want = "(" + value + ",)\n";
    // Only the sleeps count towards the limit: 5s means 100 polls, and the time of the gdbus run
    // in each poll comes on top. The check after the loop covers a change during the last sleep.
    for (auto waited = 0ms; waited < limit; waited += 50ms) {
        if (Property(name) == want)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return Property(name) == want;
}

// A file that does not exist yet reads as an empty string, so the polling loops may call this
// before the spawned program has written anything.
std::string FileText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fixture holds just the display check. Each test makes its own Sandbox and its own process,
// so settings and logs do not carry over between tests.
class RemoteDisplay : public ::testing::Test {
protected:
    void SetUp() override { BRIVANTA_REQUIRE_DISPLAY(); }
};

// Each row: a call, the toolbar command it runs (as the button's click logs it; none for the
// pen values, which the popups set without a command of their own) and the properties after.
TEST_F(RemoteDisplay, EveryMethodReachesTheStateOfTheToolbarsAction) {
    Sandbox box;
    auto app = StartRunning(box);
    struct Row {
        const char* call;
        const char* command; // "toolbar command N" expected in the log; null for none
        std::vector<std::pair<const char*, const char*>> properties;
    };
    // The rows run in this order against one process and build on each other: the clean must leave
    // the eraser mode of the row before it, and the last colour is set while the mouse mode is on.
    // Colours are sent in hex and read back in decimal: 0x00ff00 is 255 * 256 = 65280, and
    // 0x123456 is 1193046.
    const Row rows[] = {
        // The sandbox's settings open the canvas with the pen.
        {"SetMode pen", "toolbar command 1087", {{"Mode", "<'pen'>"}, {"CanvasOpen", "<true>"}}},
        {"SetColor 0x00ff00", nullptr, {{"Color", "<uint32 65280>"}, {"Mode", "<'pen'>"}}},
        {"SetWidth 9", nullptr, {{"Width", "<9>"}}},
        {"SetHighlighter true", nullptr, {{"Highlighter", "<true>"}}},
        {"SetHighlighter false", nullptr, {{"Highlighter", "<false>"}}},
        {"SetMode eraser", "toolbar command 1088", {{"Mode", "<'eraser'>"}}},
        {"CleanScreen", "toolbar command 1080", {{"Mode", "<'eraser'>"}}},
        {"SetMode mouse", "toolbar command 1086", {{"Mode", "<'mouse'>"}, {"CanvasOpen", "<false>"}}},
        // A colour chosen in mouse mode takes the pen, as a choice in the popup does.
        {"SetColor 0x123456", nullptr, {{"Color", "<uint32 1193046>"}, {"Mode", "<'pen'>"}}},
    };
    for (const Row& row : rows) {
        // The log keeps growing over the rows, so a row is judged by the difference. The second
        // count is taken right after the reply without waiting, which requires the program to log
        // the command before it answers.
        const int before = row.command ? app->CountInLog(row.command) : 0;
        const Result r = Call(row.call);
        EXPECT_EQ(r.status, 0) << row.call << ": " << r.out;
        EXPECT_EQ(r.out, "()\n") << row.call;
        if (row.command) {
            EXPECT_EQ(app->CountInLog(row.command), before + 1) << row.call << " is the button's command";
        }
        for (const auto& [name, value] : row.properties)
            EXPECT_EQ(Property(name), std::string("(") + value + ",)\n") << row.call << ": " << name;
    }
    // The start-up dialog reported that no camera was found, and none of the calls may change
    // that.
    EXPECT_EQ(Property("CameraConnected"), "(<false>,)\n");
}

// Undo and redo are the toolbar's buttons: off, and so refused, while there is no ink to
// take back (the ink's own history is InkUndoTest's and InkDisplayTest's).
TEST_F(RemoteDisplay, UndoAndRedoAreRefusedWhileTheirButtonsAreOff) {
    Sandbox box;
    auto app = StartRunning(box);
    for (const char* call : {"Undo", "Redo"}) {
        const Result r = Call(call);
        EXPECT_NE(r.out.find("org.brivanta.Brivanta.Error.NotAvailable"), std::string::npos) << call << ": " << r.out;
        EXPECT_NE(r.out.find("button is off now"), std::string::npos) << call << ": " << r.out;
    }
    // A refusal must come before any toolbar command runs; a logged command would mean that the
    // call got past the button's state.
    EXPECT_EQ(app->CountInLog("toolbar command 1091"), 0);
}

TEST_F(RemoteDisplay, TheBoardAndItsPagesFollowTheCalls) {
    Sandbox box;
    auto app = StartRunning(box);
    // Asked before the first SetBoard, when there is no page to turn.
    EXPECT_NE(Call("NextPage").out.find("no board is shown"), std::string::npos);
    // Board and page are checked after refused calls too, so a refusal must leave both alone. The
    // pages go 1, 2, 1, stay 1 at the first page, go to 2 and stay there at the last one. Changing
    // black to white keeps page 2, and switching the board off reports page 0.
    const struct {
        const char* call;
        const char* refusal; // part of the error; null: answered
        const char* board;
        const char* page;
    } rows[] = {
        {"SetBoard black", nullptr, "<'black'>", "<1>"},
        {"NewPage", nullptr, "<'black'>", "<2>"},
        {"PreviousPage", nullptr, "<'black'>", "<1>"},
        {"PreviousPage", "first page", "<'black'>", "<1>"},
        {"NextPage", nullptr, "<'black'>", "<2>"},
        {"NextPage", "last page", "<'black'>", "<2>"},
        {"SetBoard white", nullptr, "<'white'>", "<2>"},
        {"SetBoard off", nullptr, "<'off'>", "<0>"},
    };
    for (const auto& row : rows) {
        const Result r = Call(row.call);
        if (row.refusal) {
            EXPECT_NE(r.out.find("org.brivanta.Brivanta.Error.NotAvailable"), std::string::npos) << row.call << ": " << r.out;
            EXPECT_NE(r.out.find(row.refusal), std::string::npos) << row.call << ": " << r.out;
        } else {
            EXPECT_EQ(r.out, "()\n") << row.call;
        }
        EXPECT_EQ(Property("Board"), std::string("(") + row.board + ",)\n") << row.call;
        EXPECT_EQ(Property("Page"), std::string("(") + row.page + ",)\n") << row.call;
    }
    EXPECT_EQ(Property("CanvasOpen"), "(<false>,)\n") << "the board's canvas has gone";
}

TEST_F(RemoteDisplay, ThePresenterKeysWorkTheProgramAndLeaveTheOthersTheirKeysInMouseMode) {
    Sandbox box;
    auto app = StartRunning(box);
    // A key sent before the program holds it would go elsewhere and be lost, so the test stops
    // here if the log line does not come.
    ASSERT_TRUE(app->WaitForLog("global keys held: F5", kStart)) << app->Log();
    Xdotool("key F5");
    EXPECT_TRUE(WaitForProperty("Mode", "<'pen'>", 5s)) << app->Log();
    ASSERT_TRUE(app->WaitForLog("global key: took the key b", 5s)) << "taken in the drawing modes";
    // Baseline for both halves of the test: one more after b in pen mode, and still just one more
    // after b in mouse mode.
    const int cleans = app->CountInLog("toolbar command 1080");
    Xdotool("key b");
    EXPECT_TRUE(app->WaitForLog("global key: the key b (\"Key Clean\") pressed", 5s));
    // The key press is logged separately from the command it triggers, so the count is polled for
    // up to 5 seconds (50 times 100 ms). The loop ends at any change; the check after it demands
    // exactly one.
    for (int i = 0; i < 50 && app->CountInLog("toolbar command 1080") == cleans; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(app->CountInLog("toolbar command 1080"), cleans + 1) << "the clean button's command";
    Xdotool("key F5");
    EXPECT_TRUE(WaitForProperty("Mode", "<'mouse'>", 5s));
    std::this_thread::sleep_for(500ms); // the keys follow the mode within a tenth of a second
    Xdotool("key b");
    // Nothing is logged when a key is left alone, so the absence can only be shown by giving a
    // wrong reaction time to appear.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(app->CountInLog("toolbar command 1080"), cleans + 1) << "in mouse mode b is the programs'";
    EXPECT_EQ(app->CountInLog("(\"Key Clean\") pressed"), 1);
}

TEST_F(RemoteDisplay, AKeyThatAnotherProgramHoldsStaysThatProgramsAndIsSaidOnce) {
    Sandbox box;
    const fs::path out = box.Root() / "grabber.out";
    // The grabber has to own F5 before Brivanta starts, hence the wait for its "grabbed F5" line
    // before StartRunning.
    int grabber = SpawnProgram({BRIVANTA_KEY_GRABBER, "F5"}, -1, out.string());
    ASSERT_GT(grabber, 0);
    for (int i = 0; i < 100 && FileText(out).find("grabbed F5") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(FileText(out).find("grabbed F5"), std::string::npos);
    auto app = StartRunning(box);
    EXPECT_TRUE(app->WaitForLog("the key F5 (\"Key Pen Toggle\") is held by another program", 5s)) << app->Log();
    Xdotool("key F5");
    for (int i = 0; i < 100 && FileText(out).find("pressed F5") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(FileText(out).find("pressed F5"), std::string::npos) << "the press went to the program that holds it";
    EXPECT_EQ(Property("Mode"), "(<'mouse'>,)\n");
    // Tried again at the next mode change, still refused, and not said again.
    ASSERT_EQ(Call("SetMode pen").status, 0);
    ASSERT_EQ(Call("SetMode mouse").status, 0);
    // Leaves time for the renewed attempt to grab the key, so that a second message would be in
    // the log before the count.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(app->CountInLog("is held by another program"), 1);
    EndProgram(grabber);
}

TEST_F(RemoteDisplay, TheShippedIntrospectionDataIsWhatTheProgramOffers) {
    Sandbox box;
    auto app = StartRunning(box);
    const std::string live = Shell("gdbus introspect --session --xml --dest org.brivanta.Brivanta "
                                 "--object-path /org/brivanta/Brivanta").out;
    std::ifstream in(BRIVANTA_REMOTE_XML);
    std::ostringstream shipped;
    shipped << in.rdbuf();
    // Cuts out the one interface, from its opening tag up to its closing tag, because the live
    // data also describes the standard D-Bus interfaces. The comparison is byte for byte, so the
    // shipped file must keep the same indentation and member order. Gives an empty string when
    // either tag is not found.
    const auto block = [](const std::string& xml) {
        const auto begin = xml.find("  <interface name=\"org.brivanta.Brivanta.Remote1\">");
        const auto end = xml.find("</interface>", begin);
        return begin == std::string::npos || end == std::string::npos ? std::string() : xml.substr(begin, end - begin);
    };
    // Checked first because two empty blocks would compare equal and let the test pass without
    // comparing anything.
    ASSERT_NE(block(live), "") << live;
    EXPECT_EQ(block(shipped.str()), block(live));
}

TEST_F(RemoteDisplay, BadArgumentsAreRefusedWithAnErrorNamingThem) {
    Sandbox box;
    auto app = StartRunning(box);
    const fs::path existing = box.Root() / "taken.png";
    std::ofstream(existing) << "keep me";
    // The numbers sit just outside the accepted ranges: 16777216 is 0xffffff + 1, and widths run
    // from 1 to 100. The paths are a relative one, one in a missing directory, one with another
    // extension, an existing file without leave to replace it, and a device even with that leave.
    // The call is a std::string because some rows contain the sandbox's path.
    const struct {
        std::string call;
        const char* argument;
    } rows[] = {
        {"SetMode crayon", "mode: "},
        {"SetColor 16777216", "color: "},
        {"SetWidth 0", "width: "},
        {"SetWidth 101", "width: "},
        {"SetBoard grey", "board: "},
        {"Capture shot.png false", "path: "},
        {"Capture " + (box.Root() / "none/shot.png").string() + " false", "path: "},
        {"Capture " + (box.Root() / "shot.gif").string() + " false", "path: "},
        {"Capture " + existing.string() + " false", "path: "},
        {"Capture /dev/null true", "path: "},
    };
    for (const auto& row : rows) {
        const Result r = Call(row.call);
        EXPECT_NE(r.status, 0) << row.call;
        EXPECT_NE(r.out.find("org.brivanta.Brivanta.Error.InvalidArgument"), std::string::npos) << row.call << ": " << r.out;
        EXPECT_NE(r.out.find(row.argument), std::string::npos) << row.call << ": " << r.out;
    }
    // The refused calls included SetMode and SetWidth, so both properties must still have the
    // values the program started with.
    EXPECT_EQ(Property("Mode"), "(<'mouse'>,)\n") << "nothing changed";
    EXPECT_EQ(Property("Width"), "(<3>,)\n");
    std::ifstream in(existing);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
}

TEST_F(RemoteDisplay, TheCaptureWritesTheNamedFileAndReplacesItOnlyWhenTold) {
    Sandbox box;
    auto app = StartRunning(box);
    ASSERT_EQ(Call("SetMode pen").status, 0) << "the capture button works in the drawing modes";
    const fs::path shot = box.Root() / "lesson.png";
    const Result first = Call("Capture " + shot.string() + " false");
    ASSERT_EQ(first.status, 0) << first.out << app->Log();
    ASSERT_TRUE(fs::exists(shot));
    std::ifstream in(shot, std::ios::binary);
    // A PNG file starts with one non-text byte followed by the letters PNG, so the comparison
    // skips the first byte. After a short read the zeros left in the array make it fail.
    char magic[8] = {};
    in.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    EXPECT_GT(fs::file_size(shot), 1000u);
    // The file exists now, so the same call is refused with false and accepted with true.
    EXPECT_NE(Call("Capture " + shot.string() + " false").status, 0);
    EXPECT_EQ(Call("Capture " + shot.string() + " true").status, 0);
    EXPECT_EQ(Property("Mode"), "(<'pen'>,)\n") << "the capture keeps the mode";
}

TEST_F(RemoteDisplay, EachChangeIsSignalledOnce) {
    Sandbox box;
    auto app = StartRunning(box);
    const fs::path log = box.Root() / "monitor.out";
    int monitor = SpawnProgram({"gdbus", "monitor", "--session", "--dest", "org.brivanta.Brivanta",
                                "--object-path", "/org/brivanta/Brivanta"},
                               -1, log.string(), "/dev/null");
    ASSERT_GT(monitor, 0);
    std::this_thread::sleep_for(500ms); // the monitor's match rule is in place
    ASSERT_EQ(Call("SetWidth 12").status, 0);
    ASSERT_EQ(Call("SetWidth 12").status, 0); // no change: no signal
    ASSERT_EQ(Call("SetWidth 4").status, 0);
    ASSERT_EQ(Call("SetMode pen").status, 0); // already pen after the width: no signal
    ASSERT_EQ(Call("SetMode mouse").status, 0);
    // Signals arrive on their own time; the last one must reach the monitor's output before the
    // monitor is ended.
    std::this_thread::sleep_for(500ms);
    EndProgram(monitor);
    std::ifstream in(log);
    std::vector<std::string> changes;
    // Keeps the text from the first brace on, which drops the object path and interface name that
    // gdbus prints in front.
    for (std::string line; std::getline(in, line);)
        if (line.find("PropertiesChanged") != std::string::npos)
            changes.push_back(line.substr(line.find('{')));
    // Five calls give three signals. The first width is set in mouse mode and takes the pen, so
    // mode, canvas and width arrive together in one signal. Comparing whole vectors also catches
    // an extra signal or a different order.
    const std::vector<std::string> expected = {
        "{'CanvasOpen': <true>, 'Mode': <'pen'>, 'Width': <12>}, @as [])",
        "{'Width': <4>}, @as [])",
        "{'CanvasOpen': <false>, 'Mode': <'mouse'>}, @as [])",
    };
    EXPECT_EQ(changes, expected);
}

TEST_F(RemoteDisplay, TheCommandLineReachesTheRunningProgram) {
    Sandbox box;
    auto app = StartRunning(box);
    {
        // Started on the same sandbox as the running program, this process hands over its options
        // and exits. The colour is written without 0x here; ff0000 reads back as 255 * 65536 =
        // 16711680.
        AppProcess verb(box, {"--pen", "--color", "ff0000", "--width", "6"});
        EXPECT_EQ(verb.WaitExit(kStart), 0) << verb.Log();
    }
    EXPECT_EQ(Property("Mode"), "(<'pen'>,)\n");
    EXPECT_EQ(Property("Color"), "(<uint32 16711680>,)\n");
    EXPECT_EQ(Property("Width"), "(<6>,)\n");
    {
        // Exit status 2 marks an option value that is itself wrong; the refusals further down,
        // which depend on the state of things, exit with 1.
        AppProcess bad(box, {"--width", "500"});
        EXPECT_EQ(bad.WaitExit(kStart), 2);
        EXPECT_NE(bad.Log().find("--width needs a width of 1 to 100 pixels"), std::string::npos) << bad.Log();
    }
    {
        const fs::path shot = box.Root() / "cli.png";
        AppProcess capture(box, {"--capture", shot.string()});
        EXPECT_EQ(capture.WaitExit(kStart), 0) << capture.Log();
        EXPECT_TRUE(fs::exists(shot));
        // The option offers no way to replace a file, so the second capture to the same path meets
        // the remote method's own "path" error.
        AppProcess again(box, {"--capture", shot.string()});
        EXPECT_EQ(again.WaitExit(kStart), 1);
        EXPECT_NE(again.Log().find("path: the file exists"), std::string::npos) << again.Log();
    }
    {
        // The pen is still on from the first verb, so the mouse mode has to be set before the
        // clean button is off.
        AppProcess mouse(box, {"--mouse"});
        EXPECT_EQ(mouse.WaitExit(kStart), 0) << mouse.Log();
        AppProcess clean(box, {"--clean"});
        EXPECT_EQ(clean.WaitExit(kStart), 1) << "the clean button is off in mouse mode";
        EXPECT_NE(clean.Log().find("clean button is off"), std::string::npos) << clean.Log();
    }
    EXPECT_EQ(Property("Mode"), "(<'mouse'>,)\n");
}

TEST_F(RemoteDisplay, WithoutARunningProgramTheVerbsSaySoOrStartIt) {
    Sandbox box;
    // The first element names its type so that the list's element type can be deduced; the bare
    // braces after it convert to that type.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--clean"}, {"--capture", "/tmp/x.png"}, {"--page", "next"}}) {
        AppProcess verb(box, args);
        EXPECT_EQ(verb.WaitExit(kStart), 1) << args.front();
        EXPECT_NE(verb.Log().find("Brivanta is not running; nothing was done."), std::string::npos) << verb.Log();
    }
    // A mode is something to start with: the program starts and takes it.
    auto app = StartRunning(box, {"--pen", "--width", "8"});
    // The "running" line that StartRunning waits for does not say that the options were applied,
    // so the properties are read only after the width's own log line.
    ASSERT_TRUE(app->WaitForLog("remote SetWidth done", kStart)) << app->Log();
    EXPECT_EQ(Property("Mode"), "(<'pen'>,)\n");
    EXPECT_EQ(Property("Width"), "(<8>,)\n");
}

} // namespace
} // namespace brivanta::testing
