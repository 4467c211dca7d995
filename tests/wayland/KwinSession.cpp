// SPDX-License-Identifier: GPL-3.0-or-later
#include "KwinSession.h"
#include "TestProcess.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace brivanta::testing {

namespace {

// Runs a private KWin with a virtual screen, XWayland and its own session bus in a temporary
// directory, and starts test programs inside it. Rights must be registered before Start, which
// writes them to desktop files and then launches the compositor. Two generated scripts report the
// bus address and the X display through files that Start polls; the environment for later programs
// is built from the answers. Long-running programs are remembered by pid, so that they can be
// ended before the compositor and its directory go. KWin's log doubles as the channel through
// which window positions come back.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Without a newline, find gives npos and the whole text is returned. A file not yet written gives
// an empty string, which Start takes as not ready.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

} // namespace

// Clients go first, while their compositor still runs, then KWin, and last the directory that
// holds their sockets and logs.
KwinSession::~KwinSession() {
    // Each client called setsid after the fork, so its pid is also the number of its process
    // group.
    for (int pid : clients_)
        EndGroup(pid, pid);
    if (pid_ > 0)
        EndGroup(pid_, pid_);
    if (!runtimeDir_.empty()) {
        std::error_code ec;
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::filesystem::remove_all(runtimeDir_, ec);
    }
}

// Only notes the grant. Start turns the notes into desktop files, so a call after Start has no
// effect on the running KWin.
void KwinSession::Authorise(const std::string& program, const std::string& waylandInterfaces,
                            const std::string& dbusInterfaces) {
    grants_.push_back({program, waylandInterfaces, dbusInterfaces});
}

// Returns true once the bus address, the X display and the Wayland socket are all there. On false,
// error_ tells the step that failed, with KWin's log if it had been launched.
bool KwinSession::Start(std::chrono::milliseconds limit) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/brivanta-kwin.XXXXXX";
    if (!::mkdtemp(dir)) {
        error_ = "cannot make a runtime directory";
        return false;
    }
    // Stored at once, so the destructor removes the directory even if a later step fails.
    runtimeDir_ = dir;
    ::chmod(dir, 0700);
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string home = runtimeDir_ + "/home";
    fs::create_directories(home + "/.config", ec);
    fs::create_directories(runtimeDir_ + "/share/applications", ec);
    // A copy carries no file capability (copy_file copies no extended attributes).
    const std::string kwin = runtimeDir_ + "/kwin_wayland";
    if (!fs::copy_file("/usr/bin/kwin_wayland", kwin, ec)) {
        error_ = "cannot copy /usr/bin/kwin_wayland (is kwin-wayland installed?): " + ec.message();
        return false;
    }
    ::chmod(kwin.c_str(), 0755);
    {
        // Every window's frame at a known place, whatever KWin's placement would choose.
        std::ofstream rules(home + "/.config/kwinrulesrc");
        rules << "[General]\ncount=1\nrules=1\n\n[1]\nDescription=test placement\n"
              << "position=" << kWindowLeft << "," << kWindowTop << "\npositionrule=2\nwmclassmatch=0\n";
        // No lock screen, no screen edges: nothing of the desktop's own comes in the way.
        std::ofstream config(home + "/.config/kwinrc");
        config << "[Compositing]\nAnimationSpeed=0\n";
        std::ofstream locker(home + "/.config/kscreenlockerrc");
        locker << "[Daemon]\nAutolock=false\nLockOnResume=false\n";
    }
    // KWin looks up a program's rights through the desktop file whose Exec names it. The index
    // gives each grant its own file, even when two are for the same program.
    for (std::size_t i = 0; i < grants_.size(); ++i) {
        std::ofstream entry(runtimeDir_ + "/share/applications/brivanta-test-" + std::to_string(i) + ".desktop");
        entry << "[Desktop Entry]\nType=Application\nName=test program " << i << "\nExec=" << grants_[i].program
              << "\nNoDisplay=true\n";
        if (!grants_[i].wayland.empty())
            entry << "X-KDE-Wayland-Interfaces=" << grants_[i].wayland << "\n";
        if (!grants_[i].dbus.empty())
            entry << "X-KDE-DBUS-Restricted-Interfaces=" << grants_[i].dbus << "\n";
    }
    // Started by KWin once XWayland is up, with DISPLAY set: tells the bus and the display,
    // then waits (KWin ends when it ends).
    const std::string session = runtimeDir_ + "/session.sh";
    {
        // The display name is written to a temporary file and then renamed. A rename within one
        // directory is atomic, so the polling loop sees either no file or a complete one.
        std::ofstream s(session);
        s << "#!/bin/sh\necho \"$DISPLAY\" > " << runtimeDir_ << "/x-display.tmp && mv " << runtimeDir_
          << "/x-display.tmp " << runtimeDir_ << "/x-display\nexec sleep infinity\n";
    }
    ::chmod(session.c_str(), 0755);
    const std::string starter = runtimeDir_ + "/start.sh";
    {
        // This script runs inside dbus-run-session, the only place where the new bus address is
        // known, and passes it on the same way. The exec then puts KWin in the place of the shell.
        std::ofstream s(starter);
        s << "#!/bin/sh\necho \"$DBUS_SESSION_BUS_ADDRESS\" > " << runtimeDir_ << "/bus.tmp && mv "
          << runtimeDir_ << "/bus.tmp " << runtimeDir_ << "/bus\n"
          << "exec " << kwin << " --virtual --width 1024 --height 768 --socket " << waylandDisplay_
          << " --scale " << scale_ << " --xwayland --exit-with-session " << session << "\n";
    }
    ::chmod(starter.c_str(), 0755);
    const std::string log = runtimeDir_ + "/kwin.log";
    ReapOrphans();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    // The new session makes this child a group leader, so ending its one group also reaches KWin
    // beneath dbus-run-session.
    if (pid == 0) {
        ::setsid();
        Exec({"dbus-run-session", "--", starter},
             {"HOME=" + home, "PATH=/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtimeDir_,
              "XDG_CONFIG_HOME=" + home + "/.config", "XDG_CACHE_HOME=" + home + "/.cache",
              "XDG_DATA_HOME=" + home + "/.local/share",
              // Its own desktop files first: the grants of Authorise.
              "XDG_DATA_DIRS=" + runtimeDir_ + "/share:/usr/local/share:/usr/share",
              "XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=KDE",
              // What KWin scripts print (WindowSurfaceOrigin) goes to its log.
              "QT_LOGGING_RULES=kwin_scripting.debug=true"},
             log);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A KWin that dies early is noticed here instead of after the full limit. The wait has
        // also reaped it, so pid_ becomes -1 and the destructor does not signal a number the
        // system may have given to another process.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "kwin_wayland ended at start: " + Log();
            return false;
        }
        busAddress_ = FirstLine(ReadFile(runtimeDir_ + "/bus"));
        xDisplay_ = FirstLine(ReadFile(runtimeDir_ + "/x-display"));
        if (!busAddress_.empty() && !xDisplay_.empty() && fs::exists(runtimeDir_ + "/" + waylandDisplay_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // After a timeout pid_ is kept, since the process may still be running and the destructor has
    // to end it.
    error_ = "kwin_wayland did not come up: " + Log();
    return false;
}

// Usable only after Start has succeeded, because the bus address comes from there. DISPLAY is left
// out, so clients are pointed at Wayland.
std::vector<std::string> KwinSession::ClientEnvironment() const {
    return {"PATH=/usr/local/bin:/usr/bin:/bin",
            "HOME=" + runtimeDir_ + "/home",
            "XDG_RUNTIME_DIR=" + runtimeDir_,
            "WAYLAND_DISPLAY=" + waylandDisplay_,
            "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
            "XDG_SESSION_TYPE=wayland",
            "XDG_CURRENT_DESKTOP=KDE"};
}

// Makes the test process itself a client of this session. It changes the whole process's
// environment and also drops DISPLAY, so nothing falls back to the X server the tests were started
// from.
void KwinSession::UseInThisProcess() const {
    for (const auto& e : ClientEnvironment()) {
        // Splits at the first equals sign, as a bus address contains more of them. For
        // WAYLAND_DISPLAY that is index 15, and the value starts at 16.
        const auto eq = e.find('=');
        const std::string name = e.substr(0, eq);
        // The test process keeps its own search path and home; only programs started in the
        // session get the private ones.
        if (name == "PATH" || name == "HOME")
            continue;
        ::setenv(name.c_str(), e.c_str() + eq + 1, 1);
    }
    ::unsetenv("DISPLAY");
}

// Waits for the program without a time limit. Returns its exit code, or -1 if the fork failed or a
// signal ended it.
int KwinSession::Run(const std::vector<std::string>& argv, std::string* output) {
    const std::string out = runtimeDir_ + "/run.out";
    // Every run uses the same file, so the old one goes first and the text read back belongs to
    // this program.
    std::filesystem::remove(out);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
        Exec(argv, ClientEnvironment(), out);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (output)
        *output = ReadFile(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The bus gets its environment before the portal starts, because portal backends are started by
// the bus and would otherwise not know the compositor.
bool KwinSession::StartDesktopPortal(std::chrono::milliseconds limit) {
    std::error_code ec;
    std::filesystem::create_directories(runtimeDir_ + "/home/Pictures", ec);
    // What the bus hands the portals it starts: the compositor to show on, and Qt's Wayland
    // platform for the KDE one.
    if (Run({"dbus-update-activation-environment", "WAYLAND_DISPLAY=" + waylandDisplay_,
             "XDG_RUNTIME_DIR=" + runtimeDir_, "QT_QPA_PLATFORM=wayland"}) != 0) {
        error_ = "dbus-update-activation-environment failed";
        return false;
    }
    // A negative result means only that the fork failed. A missing program shows up later, as a
    // timeout.
    if (Spawn({"/usr/libexec/xdg-desktop-portal", "--replace"}, runtimeDir_ + "/portal.log") < 0) {
        error_ = "cannot start xdg-desktop-portal";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        bool up = true;
        for (const char* name : {"org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.desktop.kde"}) {
            std::string answer;
            // Once one name has no owner, the && skips the remaining query for this round. gdbus
            // prints the reply as (true,) or (false,), hence the search for the word.
            up = up && Run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
                           &answer) == 0 &&
                 answer.find("true") != std::string::npos;
        }
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error_ = "the desktop portal did not come up: " + ReadFile(runtimeDir_ + "/portal.log");
    return false;
}

// Returns as soon as the child is forked, so callers have to wait for a sign that the program is
// up.
int KwinSession::Spawn(const std::vector<std::string>& argv, const std::string& logPath) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::setsid();
        Exec(argv, ClientEnvironment(), logPath);
    }
    clients_.push_back(pid);
    return pid;
}

// Acts only on pids that came from Spawn and have not been ended yet; any other number is ignored.
void KwinSession::End(int pid) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it)
        if (*it == pid) {
            EndGroup(pid, pid);
            // Forgetting the pid keeps the destructor from ending it a second time. The erase
            // invalidates the iterator, so the loop must be left right away.
            clients_.erase(it);
            return;
        }
}

// Has KWin run a small script that prints the window's position, then looks for that line in
// KWin's log. This depends on the logging rule set in Start. x and y are written only when the
// result is true.
bool KwinSession::WindowSurfaceOrigin(int pid, int* x, int* y, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The space after the pid keeps 12 from matching a line for 123. The number pattern allows a
    // minus sign and fractions.
    const std::regex found("brivanta-window-" + std::to_string(pid) + " ([-0-9.]+) ([-0-9.]+)");
    while (std::chrono::steady_clock::now() < deadline) {
        // One script per look, each under a name of its own (KWin keeps loaded ones).
        const std::string name = "brivanta_where_" + std::to_string(++scripts_);
        const std::string script = runtimeDir_ + "/" + name + ".js";
        {
            // The stream lives in a block of its own, so the script is flushed and closed before
            // KWin is asked to load it.
            std::ofstream s(script);
            s << "var cs = workspace.clientList();\n"
                 "for (var i = 0; i < cs.length; ++i) {\n"
                 "  var b = cs[i].bufferGeometry;\n"
                 "  if (cs[i].pid == "
              << pid << " && b) print('brivanta-window-' + cs[i].pid + ' ' + b.x + ' ' + b.y);\n}\n";
        }
        // Loading only registers the script; the second call runs it. Each call is waited for,
        // which keeps them in that order.
        for (const std::vector<std::string>& call :
             {std::vector<std::string>{"gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path",
                                       "/Scripting", "--method", "org.kde.kwin.Scripting.loadScript", script, name},
              std::vector<std::string>{"gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path",
                                       "/Scripting", "--method", "org.kde.kwin.Scripting.start"}}) {
            const pid_t child = ::fork();
            if (child == 0)
                Exec(call, ClientEnvironment(), runtimeDir_ + "/gdbus.log");
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        // Printed text may reach the log late, so it is read up to ten times, 50 ms apart. After
        // that half second a new script looks again, as the window may not have existed before.
        for (int i = 0; i < 10; ++i) {
            std::smatch m;
            // The match holds iterators into this string, so the string needs a name and must live
            // until the numbers are read. The conversion to int drops any fraction: 50.5 becomes
            // 50.
            const std::string log = Log();
            if (std::regex_search(log, m, found)) {
                *x = static_cast<int>(std::stod(m[1]));
                *y = static_cast<int>(std::stod(m[2]));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return false;
}

// Reads the file afresh on each call, so it also works after KWin has ended, as long as the
// directory exists.
std::string KwinSession::Log() const { return ReadFile(runtimeDir_ + "/kwin.log"); }

} // namespace brivanta::testing
