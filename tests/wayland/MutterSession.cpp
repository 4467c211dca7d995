// SPDX-License-Identifier: GPL-3.0-or-later
#include "MutterSession.h"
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

// One name serves three places: mutter's command line, the socket file Start waits for, and
// WAYLAND_DISPLAY for clients. It can be fixed because each session has a runtime directory of its
// own.
constexpr const char* kSocket = "wayland-mutter";

// A file that is missing gives an empty string, so the logs can be asked for before anything has
// written them.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `argv` to its end with `env`; its exit status, -1 when it did not run.
int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outPath) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        Exec(argv, env, outPath);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal also gives -1, so a caller testing for 0 takes it as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Clients go first, while their display still runs, and the directory last, since the processes
// keep their logs and socket in it. A pid_ of -1 means there is no session left to end.
MutterSession::~MutterSession() {
    for (int pid : clients_)
        EndGroup(pid, pid);
    if (pid_ > 0)
        EndGroup(pid_, pid_);
    if (!runtimeDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(runtimeDir_, ec);
    }
}

bool MutterSession::Start(std::chrono::milliseconds limit) {
    char dir[] = "/tmp/brivanta-mutter.XXXXXX";
    if (!::mkdtemp(dir)) {
        error_ = "cannot make a runtime directory";
        return false;
    }
    // Kept before anything later can fail, so the destructor removes the directory after a failed
    // start too.
    runtimeDir_ = dir;
    ::chmod(dir, 0700);
    // The script writes the address to a ".part' file and renames it, so once this path exists its
    // content is complete.
    const std::string addressFile = runtimeDir_ + "/bus-address";
    // One script under the private bus: it tells the bus's address, starts PipeWire (mutter's
    // screen cast streams, which its remote desktop sessions need, are PipeWire streams) and
    // its session manager (which links a reader to a stream), then becomes mutter. All stay
    // in the process group that the session ends.
    const std::string script =
        "echo \"$DBUS_SESSION_BUS_ADDRESS\" > '" + addressFile + ".part' && mv '" + addressFile +
        ".part' '" + addressFile + "'; pipewire >> '" + runtimeDir_ +
        "/pipewire.log' 2>&1 & (sleep 0.3; exec wireplumber) >> '" + runtimeDir_ +
        "/wireplumber.log' 2>&1 & exec mutter --headless --wayland --virtual-monitor 1024x768 "
        "--wayland-display " + kSocket;
    ReapOrphans();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    // setsid makes the child leader of a new group whose id is its own pid, which is why EndGroup
    // gets the same number twice.
    if (pid == 0) {
        ::setsid();
        Exec({"dbus-run-session", "--", "sh", "-c", script},
             {"HOME=" + runtimeDir_, "PATH=/usr/local/bin:/usr/bin:/bin",
              "XDG_RUNTIME_DIR=" + runtimeDir_, "XDG_SESSION_TYPE=wayland",
              // No desktop settings daemon, no accessibility bus: mutter starts without them.
              "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"},
             runtimeDir_ + "/mutter.log");
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Cheap checks come first: gdbus is run only once the address is known and the socket exists.
    // All conditions must hold in the same round.
    while (std::chrono::steady_clock::now() < deadline) {
        // With WNOHANG this returns 0 while the child runs. Once it returns the pid, the child is
        // reaped and the number may be reused, so pid_ is cleared to keep the destructor from
        // signalling it.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "mutter ended at start: " + Log();
            return false;
        }
        if (busAddress_.empty() && std::filesystem::exists(addressFile)) {
            busAddress_ = ReadFile(addressFile);
            // echo ends the address with a newline, which would otherwise become part of
            // DBUS_SESSION_BUS_ADDRESS.
            while (!busAddress_.empty() && (busAddress_.back() == '\n' || busAddress_.back() == ' '))
                busAddress_.pop_back();
        }
        // The remote desktop's name comes once mutter runs its session services.
        if (!busAddress_.empty() && std::filesystem::exists(runtimeDir_ + "/" + kSocket) &&
            RunToEnd({"gdbus", "introspect", "--session", "--dest", "org.gnome.Mutter.RemoteDesktop",
                      "--object-path", "/org/gnome/Mutter/RemoteDesktop"},
                     {"PATH=/usr/local/bin:/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + busAddress_},
                     {}) == 0 &&
            !XDisplay().empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error_ = "mutter did not come up: " + Log();
    return false;
}

std::string MutterSession::XDisplay() const {
    static const std::regex display(R"(Using public X11 display (:[0-9]+))");
    const std::string log = ReadFile(runtimeDir_ + "/mutter.log");
    // The match points into `log`, so that string must outlive it. A line with "Using public X11
    // display :1" gives ":1".
    std::smatch m;
    return std::regex_search(log, m, display) ? m[1].str() : std::string();
}

std::string MutterSession::XAuthority() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDir_, ec))
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
            return entry.path().string();
    return {};
}

std::vector<std::string> MutterSession::Environment() const {
    std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + runtimeDir_,
                                 "XDG_RUNTIME_DIR=" + runtimeDir_,
                                 std::string("WAYLAND_DISPLAY=") + kSocket,
                                 "XDG_SESSION_TYPE=wayland",
                                 "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "NO_AT_BRIDGE=1"};
    // Looked up on every call and added only when found, so clients never get an empty DISPLAY.
    if (const std::string x = XDisplay(); !x.empty())
        env.push_back("DISPLAY=" + x);
    if (const std::string a = XAuthority(); !a.empty())
        env.push_back("XAUTHORITY=" + a);
    return env;
}

void MutterSession::UseInThisProcess() const {
    for (const std::string& e : Environment()) {
        // Only the first '=' splits, as a bus address has its own: "unix:path=/x" stays whole as
        // the value. PATH and HOME of this process are left alone.
        const auto eq = e.find('=');
        if (e.compare(0, eq, "PATH") != 0 && e.compare(0, eq, "HOME") != 0)
            ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
}

int MutterSession::Spawn(const std::vector<std::string>& argv, const std::string& logPath) {
    const std::vector<std::string> env = Environment();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::setsid();
        Exec(argv, env, logPath);
    }
    // A pid here says that the fork worked, not that the program could be started.
    clients_.push_back(pid);
    return pid;
}

void MutterSession::End(int pid) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it)
        if (*it == pid) {
            EndGroup(pid, pid);
            // Forgotten once ended, so the destructor does not signal the same id again. The erase
            // invalidates the iterator, hence the return at once. An unknown pid is ignored.
            clients_.erase(it);
            return;
        }
}

std::string MutterSession::Log() const {
    return ReadFile(runtimeDir_ + "/mutter.log") + ReadFile(runtimeDir_ + "/pipewire.log");
}

} // namespace brivanta::testing
