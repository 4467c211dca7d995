// SPDX-License-Identifier: GPL-3.0-or-later
// The headless session that the scripts start (scripts/xsession.sh): it has a session bus of
// its own, and when it stops nothing started in it runs any more.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace brivanta::testing {
namespace {
using namespace std::chrono_literals;

// Checks the headless session from outside: each test runs a bash script that sources the session
// helper, waits for its end, then looks at the exit status, the output captured in sandbox files
// and the processes still alive. The status stays -1 when the script could not be started or
// waited for.
struct ScriptRun {
    int status = -1;
    std::string out, err;
};

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a bash script that has sourced xsession.sh and waits for its end.
ScriptRun RunWithSession(const Sandbox& box, const std::string& script) {
    const auto out = box.Root() / "script.out";
    const auto err = box.Root() / "script.err";
    int pid = SpawnProgram({"bash", "-c",
                            "set -euo pipefail; . '" BRIVANTA_SOURCE_DIR "/scripts/xsession.sh'; " + script},
                           -1, out.string(), err.string());
    ScriptRun run;
    int st = 0;
    // A script ended by a signal gets the shell's convention of 128 plus the signal number:
    // SIGKILL, 9, gives 137.
    if (pid > 0 && ::waitpid(pid, &st, 0) == pid)
        run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    run.out = FileText(out);
    run.err = FileText(err);
    return run;
}

bool BusAnswers(const std::string& address) {
    const std::string command = "dbus-send --bus='" + address + "' --print-reply --dest=org.freedesktop.DBus "
                                "/org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// An empty list gives an empty string, so comparing with "" checks that nothing is left and names
// the leftovers on failure, such as " sleep (42)".
std::string Names(const std::vector<LeftProcess>& left) {
    std::string names;
    for (const auto& p : left)
        names += " " + p.name + " (" + std::to_string(p.pid) + ")";
    return names;
}

TEST(HeadlessSession, HasASessionBusOfItsOwnAndEndsEverythingItStarted) {
    Sandbox box;
    // The start's own output is dropped so that the address is the first line. The second line,
    // answers, appears only if dbus-send succeeded.
    const ScriptRun run = RunWithSession(box,
        "start_headless_display >/dev/null; echo \"$DBUS_SESSION_BUS_ADDRESS\"; "
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.GetId >/dev/null && echo answers");
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string address, answer;
    std::getline(lines, address);
    std::getline(lines, answer);
    ASSERT_FALSE(address.empty()) << "the session exports a bus address";
    EXPECT_NE(address, std::getenv("DBUS_SESSION_BUS_ADDRESS")) << "not the test's own bus";
    EXPECT_EQ(answer, "answers") << "the programs of the session reach it";
    // RunWithSession has already waited for bash, so the session is over when the address is
    // tried.
    EXPECT_FALSE(BusAnswers(address)) << "the bus ends with the session";
    EXPECT_EQ(Names(LeftRunning()), "") << "the display, the window manager, the tray host and the bus end";
}

TEST(HeadlessSession, WhatItsProgramsLeaveRunningFailsTheScriptAndIsEnded) {
    Sandbox box;
    // A daemon forked off into a session of its own, as dbus-launch does with its bus.
    const ScriptRun run = RunWithSession(box,
        "start_headless_display >/dev/null; setsid sleep 300 </dev/null >/dev/null 2>&1 & exit 0");
    // The script itself asks for exit 0, so the 1 has to come from the session's cleanup.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("left running after the session"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("sleep 300"), std::string::npos) << run.err;
    std::vector<LeftProcess> left;
    // Polls up to 50 times, 20 ms apart, so about a second, because ended processes may take a
    // moment to disappear; left keeps the last list taken.
    for (int i = 0; i < 50 && !(left = LeftRunning()).empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Names(left), "");
}

} // namespace
} // namespace brivanta::testing
