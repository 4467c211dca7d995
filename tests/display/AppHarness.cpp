// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppHarness.h"

#include "settings/ProfileFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace brivanta::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A DISPLAY that is set but empty counts as no display.
bool HaveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// Only the exact value "true" counts: with CI=1 this is false, and BRIVANTA_REQUIRE_DISPLAY skips
// the test instead of failing it.
bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An address where no bus listens: a program given it runs without a session bus, where
// without any address it would start one of its own.
constexpr const char* kNoSessionBus = "unix:path=/nonexistent/brivanta-no-session-bus";

// What the toolkit draws with, fixed whatever the machine has installed beside it or the
// desktop the tests run on: its own style, its plain platform theme (not one that a desktop
// variable or a plugin chooses) and DejaVu Sans as the only font. The tests measure texts,
// dialogs and menus in pixels.
constexpr std::pair<const char*, const char*> kToolkitLook[] = {
    {"QT_STYLE_OVERRIDE", "Fusion"},
    {"QT_QPA_PLATFORMTHEME", "generic"},
    {"FONTCONFIG_FILE", BRIVANTA_TEST_FONTCONFIG},
};

// The process groups of the programs the current test started (not the desktop's own: Xvfb,
// the window manager, a tray host), checked for anything left running when the test ends;
// the groups that outlive a test on purpose (the desktop, the session bus), which their owners
// end; and every child started here, which its starter waits for.
std::mutex groupsMutex;
std::set<int> testGroups;
std::set<int> keptGroups;
std::set<int> launched;

// Starts a program in a process group of its own that is killed when this test program dies
// (a crash, a signal, a timeout), so that nothing it started stays on the shared display for
// the tests after it. Returns the pid, or -1.
int Launch(const std::string& program, bool searchPath, const std::vector<char*>& argv,
           char* const* envp, int stdinFd, const std::string& out, const std::string& err,
           bool truncate, bool ofTheTest) {
    const int mode = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    const int inFd = stdinFd >= 0 ? stdinFd : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int outFd = ::open(out.c_str(), mode, 0600);
    const int errFd = ::open(err.c_str(), mode, 0600);
    const pid_t parent = ::getpid();
    pid_t pid = -1;
    if (inFd >= 0 && outFd >= 0 && errFd >= 0)
        pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr); // ignored here, the default for the program
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0)
            ::_exit(127);
        if (searchPath)
            ::execvpe(program.c_str(), argv.data(), envp);
        else
            ::execve(program.c_str(), argv.data(), envp);
        ::_exit(127);
    }
    if (pid > 0) {
        ::setpgid(pid, pid); // also here, so that the group exists before anyone signals it
        std::lock_guard lock(groupsMutex);
        (ofTheTest ? testGroups : keptGroups).insert(pid);
        launched.insert(pid);
    }
    if (stdinFd < 0 && inFd >= 0)
        ::close(inFd);
    if (outFd >= 0)
        ::close(outFd);
    if (errFd >= 0)
        ::close(errFd);
    return pid > 0 ? pid : -1;
}

int SpawnHere(const std::vector<std::string>& args, int stdinFd, const std::string& out,
              const std::string& err, bool ofTheTest) {
    // exec wants writable strings, hence the copy. The argv pointers lead into store, so it must
    // not change until Launch returns. args needs at least the program name.
    std::vector<std::string> store = args;
    std::vector<char*> argv;
    for (auto& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return Launch(store[0], true, argv, environ, stdinFd, out, err, false, ofTheTest);
}

struct Process {
    int pid = 0, ppid = 0, pgrp = 0;
    bool zombie = false;
    std::string name;
};

// Every process on the machine, as /proc tells it.
std::vector<Process> Processes() {
    std::vector<Process> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pidText = entry.path().filename().string();
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (pidText.empty() || !std::all_of(pidText.begin(), pidText.end(), digit))
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // pid (comm) state ppid pgrp ...; comm may hold spaces and parentheses.
        const auto close = stat.rfind(')');
        const auto open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        Process p;
        rest >> state >> p.ppid >> p.pgrp;
        p.pid = std::stoi(pidText);
        p.zombie = state == "Z";
        p.name = stat.substr(open + 1, close - open - 1);
        found.push_back(std::move(p));
    }
    return found;
}

// Processes (not zombies) in the given process groups.
std::vector<Process> ProcessesIn(const std::set<int>& groups) {
    std::vector<Process> found;
    for (auto& p : Processes())
        if (!p.zombie && groups.count(p.pgrp) != 0)
            found.push_back(std::move(p));
    return found;
}

// Processes (not zombies) that descend from this one, outside the given process groups. This
// process takes in the orphans of its descendants (it is their subreaper), so a daemon that a
// program forked off into a session of its own (as dbus-launch does with the bus it starts)
// is found here too.
std::vector<Process> DescendantsOutside(const std::set<int>& groups) {
    const auto all = Processes();
    std::map<int, int> parent;
    for (const auto& p : all)
        parent[p.pid] = p.ppid;
    const int self = ::getpid();
    std::vector<Process> found;
    for (const auto& p : all) {
        if (p.zombie || groups.count(p.pgrp) != 0)
            continue;
        int up = p.ppid;
        for (int depth = 0; up > 1 && up != self && depth < 64; ++depth)
            up = parent.count(up) ? parent[up] : 0;
        if (up == self)
            found.push_back(p);
    }
    return found;
}

// Collects the orphans that ended here, leaving alone the children started here (whoever
// started them waits for them).
void ReapOrphans() {
    const int self = ::getpid();
    std::set<int> ours;
    {
        std::lock_guard lock(groupsMutex);
        ours = launched;
    }
    for (const auto& p : Processes())
        if (p.zombie && p.ppid == self && ours.count(p.pid) == 0) {
            int st = 0;
            ::waitpid(p.pid, &st, WNOHANG);
        }
}

// After every test: whatever a program of the test started and left running is reported and
// ended, and the test program fails, so that the next test finds the display as it should.
// Left running counts a process in the group of a program the test started, and any other
// descendant that is not the desktop's or the session bus's.
std::vector<Process> LeftBehind(const std::set<int>& groups) {
    std::set<int> kept;
    {
        std::lock_guard lock(groupsMutex);
        kept = keptGroups;
    }
    auto left = ProcessesIn(groups);
    for (auto& p : DescendantsOutside(kept))
        if (groups.count(p.pgrp) == 0)
            left.push_back(std::move(p));
    return left;
}

class LeftoverCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& test) override {
        std::set<int> groups;
        {
            std::lock_guard lock(groupsMutex);
            groups.swap(testGroups);
        }
        const auto left = LeftBehind(groups);
        for (const auto& p : left) {
            std::fprintf(stderr, "%s.%s left %s (pid %d) running; ending it\n",
                         test.test_suite_name(), test.name(), p.name.c_str(), p.pid);
            ::kill(p.pid, SIGKILL);
        }
        if (!left.empty()) {
            failed_ = true;
            std::this_thread::sleep_for(100ms);
        }
        ReapOrphans();
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (failed_) {
            std::fprintf(stderr, "FAILED: programs of the test were left running\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

private:
    bool failed_ = false;
};

// Every test has a session bus of its own, started before it and ended after it with all that
// the bus started, so that no program of the test looks for one elsewhere: without an address
// the bus libraries start one themselves (dbus-launch, where installed) that outlives the test.
class SessionBusPerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& test) override {
        bus_ = std::make_unique<SessionBus>();
        if (!bus_->Up()) {
            std::fprintf(stderr, "%s.%s: no session bus of its own (dbus-daemon did not start)\n",
                         test.test_suite_name(), test.name());
            failed_ = true;
        }
    }
    void OnTestEnd(const ::testing::TestInfo&) override { bus_.reset(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (failed_) {
            std::fprintf(stderr, "FAILED: a test had no session bus\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

private:
    std::unique_ptr<SessionBus> bus_;
    bool failed_ = false;
};

// After every test: the window manager that ran on the test's display when it began still
// runs. A test whose programs make it crash fails here, and not the unrelated tests after it
// that need one (keep-on-top, activating a window to type into it).
class WindowManagerCheck : public ::testing::EmptyTestEventListener {
public:
    // The display name is kept from the start, so a test that switches DISPLAY is still checked
    // against the display it began on. A manager_ of 0 means there was nothing to watch, and the
    // end check passes.
    void OnTestStart(const ::testing::TestInfo&) override {
        const char* name = std::getenv("DISPLAY");
        display_ = name ? name : "";
        manager_ = display_.empty() ? 0 : RunningWindowManager(display_);
    }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (manager_ == 0 || RunningWindowManager(display_) == manager_)
            return;
        std::fprintf(stderr, "%s.%s: the window manager of display %s stopped during the test\n",
                     test.test_suite_name(), test.name(), display_.c_str());
        failed_ = true;
    }
    // GoogleTest delivers end events in reverse order of registration, so this runs before
    // LeftoverCheck's, which is not reached when this one exits. The lines about single leftovers
    // were printed at the end of their tests.
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (failed_) {
            std::fprintf(stderr, "FAILED: the window manager stopped\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

private:
    std::string display_;
    unsigned long manager_ = 0;
    bool failed_ = false;
};

[[maybe_unused]] const bool installed = [] {
    // A program that closes its end of a pipe must not take the test down with SIGPIPE (and
    // leave its other programs running): writes into it fail with EPIPE instead.
    ::signal(SIGPIPE, SIG_IGN);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Outside a test (a suite's set-up, say) there is no bus at all, and none is looked for.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
    ::unsetenv("BRIVANTA_TEST_SESSION_BUS");
    // The toolkit of this process (the tests that show windows themselves) looks as the
    // programs' does.
    for (const auto& [name, value] : kToolkitLook)
        ::setenv(name, value, 1);
    // First, so that the bus is up before the other checks begin and ends after theirs.
    ::testing::UnitTest::GetInstance()->listeners().Append(new SessionBusPerTest);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftoverCheck);
    ::testing::UnitTest::GetInstance()->listeners().Append(new WindowManagerCheck);
    return true;
}();

} // namespace

Sandbox::Sandbox(bool withSettings) {
    // mkdtemp replaces the six X in place, which is why the string is not const. root_ has to be
    // set before ProgramDir and RuntimeDir give usable paths.
    std::string templ = (fs::temp_directory_path() / "brivanta-test-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    fs::copy(BRIVANTA_DIST_DIR, ProgramDir(), fs::copy_options::recursive);
    if (!withSettings)
        fs::remove(ProgramDir() / "Setting.ini");
    for (const char* sub : {"home", "run", "config", "xdg"})
        fs::create_directories(root_ / sub);
    // XDG_RUNTIME_DIR must be accessible to its owner alone, while create_directories leaves the
    // mode to the umask.
    fs::permissions(RuntimeDir(), fs::perms::owner_all, fs::perm_options::replace);
}

// The error code overload keeps a failed removal from throwing out of the destructor. Declare a
// Sandbox before its AppProcess objects, so that they are destroyed, and their programs ended,
// before their files go.
Sandbox::~Sandbox() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::vector<std::string> Sandbox::Environment() const {
    std::vector<std::string> env;
    for (const char* keep : {"DISPLAY", "PATH", "CI", "XAUTHORITY"})
        if (const char* v = std::getenv(keep))
            env.push_back(std::string(keep) + "=" + v);
    // The test's own session bus, never the user's.
    const char* bus = std::getenv("BRIVANTA_TEST_SESSION_BUS");
    env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + (bus ? bus : kNoSessionBus));
    env.push_back("HOME=" + (root_ / "home").string());
    env.push_back("XDG_RUNTIME_DIR=" + RuntimeDir().string());
    env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    env.push_back("XDG_CONFIG_DIRS=" + (root_ / "xdg").string());
    env.push_back("LANG=en_US.UTF-8");
    env.push_back("QT_QPA_PLATFORM=xcb");
    // The tests read what the program did from its log, the quiet lines included.
    env.push_back("QT_LOGGING_RULES=brivanta.*.debug=true");
    // One GStreamer plugin registry for every run, instead of a new scan in each fresh HOME.
    env.push_back("GST_REGISTRY_1_0=" BRIVANTA_TEST_GST_REGISTRY);
    for (const auto& [name, value] : kToolkitLook)
        env.push_back(std::string(name) + "=" + value);
    for (const std::string& extra : extraEnvironment_) {
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(extra);
    }
    return env;
}

AppProcess::AppProcess(const Sandbox& sandbox, std::vector<std::string> args,
                       const std::string& program) {
    // Counts across all sandboxes, giving names such as Brivanta-1.err and Brivanta-2.err, so a
    // second run in one sandbox does not truncate the log of the first.
    static int counter = 0;
    const std::string tag = program + "-" + std::to_string(++counter);
    logPath_ = sandbox.Root() / (tag + ".err");
    outPath_ = sandbox.Root() / (tag + ".out");
    const std::string exe = (sandbox.ProgramDir() / program).string();

    std::vector<std::string> argvStore{exe};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    // Pointers are taken only once argvStore is complete: a later insertion could move the strings
    // and leave them dangling. The same holds for envStore and envp.
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = sandbox.Environment();
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = Launch(exe, false, argv, envp.data(), -1, outPath_.string(), logPath_.string(), true, true);
}

// A set status_ means that WaitExit has reaped the program, and its pid may already belong to
// another process, so no signal is sent. Children it left behind are then LeftoverCheck's to find.
AppProcess::~AppProcess() {
    if (pid_ > 0 && !status_) {
        // What a program killed here had started goes with it: the whole process group.
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
}

// Polls every 20 ms and looks at least once, even with a limit of 0. waitpid reports an ended
// child only once, so the result is kept in status_ for later calls. A program that did not start
// gives an empty result at once.
std::optional<int> AppProcess::WaitExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && !status_) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // As in a shell: exit(3) gives 3, and death by SIGKILL (9) gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(20ms);
    }
    return status_;
}

// The pid is tested first because WaitExit is also empty for a program that never started. Asking
// can reap the program, so this is not const.
bool AppProcess::Running() { return pid_ > 0 && !WaitExit(0ms); }


std::string AppProcess::Log() const { return ReadAll(logPath_); }
std::string AppProcess::Output() const { return ReadAll(outPath_); }

// Searches the whole log from its start, so text written before the call also counts. To wait for
// a new occurrence, compare CountInLog before and after, as OpenTrayMenu does.
bool AppProcess::WaitForLog(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (Log().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

int AppProcess::CountInLog(const std::string& text) const {
    const std::string log = Log();
    int n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// The shell parses args, so callers must quote what needs it. A failed xdotool is not reported
// apart: it looks like one that printed nothing.
std::string Xdotool(const std::string& args) {
    const std::string command = "xdotool " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buf{};
        while (std::fgets(buf.data(), buf.size(), p))
            out += buf.data();
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// xdotool matches names as regular expressions: escape the title to match it exactly.
static std::string ExactNamePattern(const std::string& title) {
    // The result is meant to stand between single quotes in a shell command: Bob's [1] becomes
    // ^Bob'\''s \[1\]$.
    std::string pattern = "^";
    for (const char c : title) {
        if (std::string_view(".[]{}()*+?^$|\\").find(c) != std::string_view::npos)
            pattern.push_back('\\');
        if (c == '\'')
            pattern += "'\\''"; // close, escaped quote, reopen: the shell's single quotes
        else
            pattern.push_back(c);
    }
    return pattern + "$";
}

std::vector<std::string> WindowsNamed(const std::string& title, bool visibleOnly) {
    const std::string out = Xdotool(std::string("search ") + (visibleOnly ? "--onlyvisible " : "") +
                                    "--name '" + ExactNamePattern(title) + "'");
    std::vector<std::string> ids;
    std::istringstream in(out);
    for (std::string id; in >> id;)
        ids.push_back(id);
    return ids;
}

// The number must match exactly, so a count of 0 waits for the windows to go away.
bool WaitForWindows(const std::string& title, std::size_t count, std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms))
        if (WindowsNamed(title, true).size() == count)
            return true;
    return false;
}

// Activation with --sync waits for the window to become active, so the key goes to it; this needs
// a window manager. With several matches the last one listed is used. True means that the key was
// sent, not that the program acted on it.
bool PressKeyIn(const std::string& title, const std::string& key,
                std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        const auto ids = WindowsNamed(title, true);
        if (!ids.empty()) {
            Xdotool("windowactivate --sync " + ids.back());
            Xdotool("key --clearmodifiers " + key);
            return true;
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Reads the directory that sandboxes are copied from, so it needs no Sandbox and ignores changes a
// test made to its copy.
std::string EnglishText(const std::string& section, const std::string& key) {
    const ProfileFile english(std::string(BRIVANTA_DIST_DIR) + "/Language/English.ini");
    return english.GetString(section, key, "", 1024);
}

std::vector<LeftProcess> LeftRunning() {
    std::set<int> groups;
    {
        std::lock_guard lock(groupsMutex);
        groups = testGroups;
    }
    std::vector<LeftProcess> left;
    for (const auto& p : LeftBehind(groups))
        left.push_back({p.pid, p.name});
    return left;
}

std::string EnvironmentOf(int pid) {
    std::string env = ReadAll("/proc/" + std::to_string(pid) + "/environ");
    std::replace(env.begin(), env.end(), '\0', '\n');
    return env;
}

// The program counts as the test's own: end it with EndProgram before the test finishes, or
// LeftoverCheck kills it and fails the run.
int SpawnProgram(const std::vector<std::string>& args, int stdinFd, const std::string& out,
                 const std::string& err) {
    return SpawnHere(args, stdinFd, out, err, true);
}

void EndProgram(int& pid) {
    if (pid > 0) {
        ::kill(-pid, SIGKILL); // with what it started
        ::kill(pid, SIGKILL);
        int st = 0;
        ::waitpid(pid, &st, 0);
        std::lock_guard lock(groupsMutex);
        keptGroups.erase(pid);
    }
    pid = -1;
}

PrivateDisplay::PrivateDisplay(const std::string& screen, const std::string& windowManager) {
    if (const char* d = std::getenv("DISPLAY"))
        previous_ = d;
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    xvfb_ = SpawnHere({"/bin/sh", "-c",
                       "exec Xvfb -displayfd " + std::to_string(fds[1]) +
                           " -screen 0 " + screen + " -nolisten tcp"},
                      -1, "/dev/null", "/dev/null", false);
    ::close(fds[1]);
    char buf[16] = {};
    const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    if (n <= 0)
        return;
    display_ = ":" + std::string(buf, static_cast<std::size_t>(n));
    display_.erase(display_.find_last_not_of('\n') + 1);
    ::setenv("DISPLAY", display_.c_str(), 1);
    char home[] = "/tmp/brivanta-wm-XXXXXX";
    if (::mkdtemp(home))
        home_ = home;
    // env runs it in its own place: the process ended at the close is the manager's.
    std::vector<std::string> command{"/usr/bin/env", "HOME=" + home_.string(), windowManager};
    if (windowManager == "openbox")
        command.push_back("--sm-disable");
    wm_ = SpawnHere(command, -1, "/dev/null", "/dev/null", false);
    // The window manager takes the screen: its check window names itself.
    for (int i = 0; i < 100 && !managed_; ++i) {
        std::this_thread::sleep_for(100ms);
        managed_ = RunningWindowManager(display_) != 0;
    }
    std::this_thread::sleep_for(300ms); // its own windows (a taskbar) appear
}

PrivateDisplay::~PrivateDisplay() {
    EndProgram(wm_);
    EndProgram(xvfb_);
    if (!home_.empty()) {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    if (previous_.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", previous_.c_str(), 1);
}

SessionBus::SessionBus(const std::string& configHome) {
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "BRIVANTA_TEST_SESSION_BUS"})
        if (const char* v = std::getenv(name))
            previous_.emplace_back(name, v);
    std::string templ = (fs::temp_directory_path() / "brivanta-bus-XXXXXX").string();
    if (!::mkdtemp(templ.data()))
        return;
    dir_ = templ;
    // The services the bus starts get its environment: a home and runtime folder of the bus's
    // own, so that what they keep there (the accessibility bus's socket, dconf's database)
    // is neither the user's nor another test's.
    for (const char* sub : {"home", "run"})
        fs::create_directories(dir_ / sub);
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    const std::vector<std::string> own{
        "HOME=" + (dir_ / "home").string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
        "XDG_CONFIG_HOME=" + (configHome.empty() ? (dir_ / "home" / ".config").string() : configHome)};
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const auto same = [&](const std::string& o) { return entry.substr(0, entry.find('=') + 1) == o.substr(0, o.find('=') + 1); };
        if (std::none_of(own.begin(), own.end(), same))
            envStore.emplace_back(*e);
    }
    envStore.insert(envStore.end(), own.begin(), own.end());
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                  "--address=unix:dir=" + dir_.string(), "--print-address=1"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // In a process group of its own, which the services it starts join.
    const fs::path addressFile = dir_ / "address";
    pid_ = Launch(args[0], true, argv, envp.data(), -1, addressFile.string(), "/dev/null", true, false);
    std::string address;
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
        const std::string text = ReadAll(addressFile);
        if (const auto end = text.find('\n'); end != std::string::npos) {
            address = text.substr(0, end);
            break;
        }
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (address.empty()) {
        End();
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ::setenv("BRIVANTA_TEST_SESSION_BUS", address.c_str(), 1);
}

SessionBus::~SessionBus() {
    End();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("BRIVANTA_TEST_SESSION_BUS");
    for (const auto& [name, value] : previous_)
        ::setenv(name.c_str(), value.c_str(), 1);
}

// Ends the bus and every service it started (they are in its process group), politely first.
void SessionBus::End() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);
        bool daemonEnded = false;
        for (int i = 0; i < 100; ++i) {
            int st = 0;
            daemonEnded = daemonEnded || ::waitpid(pid_, &st, WNOHANG) == pid_;
            if (daemonEnded && ProcessesIn({pid_}).empty())
                break;
            std::this_thread::sleep_for(20ms);
        }
        ::kill(-pid_, SIGKILL);
        if (!daemonEnded) {
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        for (int i = 0; i < 50 && !ProcessesIn({pid_}).empty(); ++i)
            std::this_thread::sleep_for(20ms);
        ReapOrphans();
        std::lock_guard lock(groupsMutex);
        keptGroups.erase(pid_);
    }
    pid_ = -1;
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

// When trayer already runs, pid_ stays -1 and the destructor leaves that one alone.
TrayHost::TrayHost() {
    if (!HaveDisplay() || !Xdotool("search --class trayer").empty())
        return;
    pid_ = SpawnHere({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                      "--width", "200", "--heighttype", "pixel", "--height", "24",
                      "--SetDockType", "false", "--transparent", "false"},
                     -1, "/dev/null", "/dev/null", false);
    std::this_thread::sleep_for(1s); // the panel maps itself
}

TrayHost::~TrayHost() { EndProgram(pid_); }

std::string BrivantaTrayIcon() {
    std::string tree;
    if (FILE* p = ::popen("xwininfo -root -tree 2>/dev/null", "r")) {
        std::array<char, 4096> buf{};
        for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
            tree.append(buf.data(), n);
        ::pclose(p);
    }
    std::istringstream lines(tree);
    // xwininfo lists a window's children after the window itself, so Brivanta windows listed
    // before the panel are passed over as ordinary ones.
    bool inPanel = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(\"panel\" \"trayer\")") != std::string::npos)
            inPanel = true;
        else if (inPanel && line.find("(\"Brivanta\" \"Brivanta\")") != std::string::npos) {
            // The line begins with the window id, as in 0x1400007 "title": ("Brivanta"
            // "Brivanta"), so its first word is what xdotool needs.
            std::istringstream words(line);
            std::string id;
            words >> id;
            return id;
        }
    }
    return {};
}

bool OpenTrayMenu(AppProcess& app) {
    std::string icon;
    // Allows about five seconds, 50 tries 100 ms apart, for the icon to appear in the panel.
    for (int i = 0; i < 50 && (icon = BrivantaTrayIcon()).empty(); ++i)
        std::this_thread::sleep_for(100ms);
    if (icon.empty())
        return false;
    // The log may already hold menus opened earlier, so only a count above this one proves that
    // the click worked.
    const int before = app.CountInLog("tray menu: ");
    // Twice at most: a click that only closed some other popup (a window manager's menu left
    // open) does not reach the icon.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The position is relative to the icon's window, not to the screen; button 3 is the right
        // one.
        Xdotool("mousemove --window " + icon + " 11 11");
        Xdotool("click 3");
        const auto end = std::chrono::steady_clock::now() + 3s;
        do {
            if (app.CountInLog("tray menu: ") > before)
                return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        // Closes a popup that may have taken the click, so that the next attempt can reach the
        // icon.
        Xdotool("key Escape");
    }
    return false;
}

} // namespace brivanta::testing
