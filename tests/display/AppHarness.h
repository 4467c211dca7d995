// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brivanta::testing {

/// Skips the test on a developer's machine without a display; fails it in CI.
#define BRIVANTA_REQUIRE_DISPLAY()                                                             \
    do {                                                                                       \
        if (!::brivanta::testing::HaveDisplay()) {                                             \
            if (::brivanta::testing::InCi())                                                   \
                FAIL() << "this test needs an X display and CI must provide one";              \
            GTEST_SKIP() << "no X display";                                                    \
        }                                                                                      \
    } while (0)

bool HaveDisplay();
bool InCi();

/// A private copy of the program directory with its own HOME, runtime and config folders,
/// so that runs neither see the user's files nor each other's locks.
class Sandbox {
public:
    explicit Sandbox(bool withSettings = true);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path ProgramDir() const { return root_ / "dist"; }
    std::filesystem::path RuntimeDir() const { return root_ / "run"; }
    std::vector<std::string> Environment() const;
    /// Sets "NAME=value" in the environment of the programs started from now on.
    void AddEnvironment(std::string entry) { extraEnvironment_.push_back(std::move(entry)); }

private:
    std::filesystem::path root_;
    std::vector<std::string> extraEnvironment_;
};

/// One run of a program of the program directory, its standard error kept in a file.
class AppProcess {
public:
    AppProcess(const Sandbox& sandbox, std::vector<std::string> args,
               const std::string& program = "Brivanta");
    ~AppProcess(); // kills the process if it still runs
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    /// The exit code once the process ended within the limit; empty while it runs.
    std::optional<int> WaitExit(std::chrono::milliseconds limit);
    bool Running();

    /// The process id (-1 when it did not start).
    int Pid() const { return pid_; }

    /// Everything the process wrote to standard error / output so far.
    std::string Log() const;
    std::string Output() const;

    /// Waits until the log contains text; false at the limit.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds limit);

    /// Counts the occurrences of text in the log.
    int CountInLog(const std::string& text) const;

private:
    int pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path logPath_;
    std::filesystem::path outPath_;
};

/// Runs a command line through xdotool and returns its standard output (trimmed).
std::string Xdotool(const std::string& args);

/// Ids of the windows whose title is exactly title; only mapped ones when visibleOnly.
std::vector<std::string> WindowsNamed(const std::string& title, bool visibleOnly);

/// Waits until exactly count mapped windows have that title; false at the limit.
bool WaitForWindows(const std::string& title, std::size_t count, std::chrono::milliseconds limit);

/// Waits for a mapped window with that title, activates it and presses the key there.
bool PressKeyIn(const std::string& title, const std::string& key,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

/// The shipped English text of a catalog key, as the program shows it.
std::string EnglishText(const std::string& section, const std::string& key);

/// Starts args[0] (looked up on PATH when it has no "/") with standard input from stdinFd
/// (/dev/null when -1) and standard output and error appended to the two files; the pid, or
/// -1 when it cannot start.
int SpawnProgram(const std::vector<std::string>& args, int stdinFd = -1,
                 const std::string& out = "/dev/null", const std::string& err = "/dev/null");

/// Kills a program that SpawnProgram started and waits for it; pid becomes -1.
void EndProgram(int& pid);

/// A process that the programs of the current test have left running.
struct LeftProcess {
    int pid;
    std::string name;
};

/// What the programs of the current test leave running: processes in the process group of a
/// program it started, and any other descendant of the test that is neither the desktop's
/// nor a session bus's (a daemon forked off into a session of its own is taken in by the
/// test program when its parent ends). After every test the harness reports and ends these,
/// and fails the test program.
std::vector<LeftProcess> LeftRunning();

/// The environment of a running process, one "NAME=value" a line.
std::string EnvironmentOf(int pid);

/// A tray host for tests that use the notification area: starts trayer (top right, 200 x 24)
/// unless one already runs on the display, and ends the one it started.
class TrayHost {
public:
    TrayHost();
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

private:
    int pid_ = -1;
};

/// Xvfb (1024 x 768, or Xvfb's -screen value `screen`) with a window manager (openbox unless
/// named: "fluxbox", "icewm", ...) on a free display, made this process's DISPLAY while it
/// lives, so a test can have a desktop of its own (one without a tray host, say). The window
/// manager gets a HOME of its own, so it starts from its built-in configuration.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const std::string& screen = "1024x768x24",
                            const std::string& windowManager = "openbox");
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    /// The server runs and the window manager owns the screen.
    bool Up() const { return !display_.empty() && managed_; }

private:
    std::string previous_, display_;
    std::filesystem::path home_;
    bool managed_ = false;
    int xvfb_ = -1, wm_ = -1;
};

/// A D-Bus session bus of the test's own. While it lives, this process's
/// DBUS_SESSION_BUS_ADDRESS names it and the programs a Sandbox starts are given it; its end
/// ends the services it started and gives back the bus there was before. Every test has one
/// (the harness starts it before the test and ends it after); a test that wants its bus's
/// services to see other settings starts one more. Outside a test the programs are given an
/// address where no bus listens, never none, so that they do not start one of their own.
class SessionBus {
public:
    /// configHome becomes the XDG_CONFIG_HOME of the services the bus starts (empty: a folder
    /// of the bus's own, as their HOME and XDG_RUNTIME_DIR are).
    explicit SessionBus(const std::string& configHome = {});
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    bool Up() const { return pid_ > 0; }

private:
    void End();

    int pid_ = -1;
    std::filesystem::path dir_;
    std::vector<std::pair<std::string, std::string>> previous_;
};

/// An id of the window manager that runs on the named display (its check window), which
/// changes when it is replaced; 0 when none runs.
unsigned long RunningWindowManager(const std::string& display);

/// The window of the Brivanta icon inside trayer's panel; empty when the tray shows none.
std::string BrivantaTrayIcon();

/// Right click on the Brivanta tray icon; true once the program logged its menu.
bool OpenTrayMenu(AppProcess& app);

} // namespace brivanta::testing
