// SPDX-License-Identifier: GPL-3.0-or-later
#include "SwaySession.h"
#include "TestProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

namespace brivanta::testing {

namespace {

// A file that is missing or can't be opened gives an empty string, which XDisplay takes as "not
// written yet".
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The user's existence is checked again after useradd, and that check alone decides the result.
// `error` must not be null, as it is written on failure.
bool EnsureUser(std::string* error) {
    if (::getpwnam(SwaySession::kUser))
        return true;
    const std::string cmd = std::string("useradd --create-home --shell /usr/sbin/nologin ") +
                            SwaySession::kUser + " >/dev/null 2>&1";
    // Another test may be making it at the same moment: what counts is that it exists.
    (void)std::system(cmd.c_str());
    if (!::getpwnam(SwaySession::kUser)) {
        *error = std::string("cannot make the user ") + SwaySession::kUser;
        return false;
    }
    return true;
}

} // namespace

SwaySession::SwaySession(std::string extraConfig, int outputs)
    : extraConfig_(std::move(extraConfig)), outputs_(outputs) {}

// Clients go before the compositor they are connected to, and the directory with its sockets and
// logs goes last. Spawn and Start make each child a session leader with setsid, so its pid is also
// its group id. The error_code overload keeps a failed removal from throwing out of the
// destructor.
SwaySession::~SwaySession() {
    for (int pid : clients_)
        EndGroup(pid, pid);
    if (pid_ > 0)
        EndGroup(pid_, pid_);
    if (!runtimeDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(runtimeDir_, ec);
    }
}

// Makes the user and a private runtime directory, writes the config, forks sway as that user, then
// polls until the sockets exist and sway answers over IPC. The other methods need the directory
// and socket names found here. On failure it returns false with the reason in error_, and the
// destructor clears up whatever was already made.
bool SwaySession::Start(std::chrono::milliseconds limit) {
    if (::geteuid() != 0) {
        error_ = "the sway session needs root (it runs sway as another user)";
        return false;
    }
    if (!EnsureUser(&error_))
        return false;
    // getpwnam returns static storage that a later lookup may overwrite, so the fields are copied
    // at once.
    const passwd* user = ::getpwnam(kUser);
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    const std::string home = user->pw_dir;
    char dir[] = "/tmp/brivanta-sway.XXXXXX";
    if (!::mkdtemp(dir)) {
        error_ = "cannot make a runtime directory";
        return false;
    }
    // Kept as soon as the directory exists, so that the destructor removes it even when a later
    // step fails.
    runtimeDir_ = dir;
    // sway creates its sockets here under its own user, and an XDG runtime directory must belong
    // to that user with mode 0700.
    if (::chown(dir, uid, gid) != 0 || ::chmod(dir, 0700) != 0) {
        error_ = "cannot hand the runtime directory to the user";
        return false;
    }
    const std::string config = runtimeDir_ + "/config";
    {
        std::ofstream c(config);
        // Outputs stand side by side without a gap: the second, HEADLESS-2, starts at x = (2 - 1)
        // * 1024 = 1024.
        for (int i = 1; i <= outputs_; ++i)
            c << "output HEADLESS-" << i << " resolution 1024x768 position " << (i - 1) * 1024 << " 0\n";
        // The display name is written under a temporary name and then renamed, so XDisplay can't
        // read a half-written file.
        c << "xwayland enable\n"
             "default_border none\n"
             // XWayland admits only sway's user: this (root) process is let in before the
             // display is told.
             "exec sh -c 'xhost +si:localuser:root >/dev/null 2>&1; echo $DISPLAY > "
          << runtimeDir_ << "/x-display.new; mv " << runtimeDir_ << "/x-display.new "
          << runtimeDir_ << "/x-display'\n"
          << extraConfig_ << "\n";
    }
    ::chmod(config.c_str(), 0644);
    const std::string log = runtimeDir_ + "/sway.log";
    ReapOrphans();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        ::setsid();
        // Groups are set before the user id, because after setuid the process no longer has the
        // right to change them.
        if (::initgroups(kUser, gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
        Exec({"dbus-run-session", "--", "sway", "-c", config},
             {"HOME=" + home, "USER=" + std::string(kUser), "PATH=/usr/local/bin:/usr/bin:/bin",
              "XDG_RUNTIME_DIR=" + runtimeDir_, "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
              "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs_),
              "WLR_RENDERER=pixman"},
             log);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG only looks whether the child has ended. If so it is now reaped and its pid may
        // be reused, so pid_ is cleared to keep the destructor from signalling a stranger.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "sway ended at start: " + Log();
            return false;
        }
        // The directory is scanned anew each round as the sockets appear one by one. The socket
        // test matters: the Wayland lock file shares the "wayland-" prefix but is a regular file.
        for (const auto& entry : std::filesystem::directory_iterator(runtimeDir_)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_socket() && name.rfind("wayland-", 0) == 0)
                waylandDisplay_ = name;
            if (entry.is_socket() && name.rfind("sway-ipc.", 0) == 0)
                swaySock_ = entry.path().string();
        }
        // The IPC socket comes last: once it answers, the output is there.
        if (!waylandDisplay_.empty() && !swaySock_.empty() &&
            SwayMsg({"-t", "get_outputs"}).find("HEADLESS-1") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "sway did not come up: " + Log();
    return false;
}

// Call it after a successful Start, which fills in the names. It changes the environment of the
// whole process, and without DISPLAY a toolkit can't fall back to X11.
void SwaySession::UseInThisProcess() const {
    ::setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", waylandDisplay_.c_str(), 1);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    ::unsetenv("DISPLAY");
}

// The client keeps this process's user, unlike sway itself. -1 means only that fork failed; a
// program that can't be run still yields a pid.
int SwaySession::Spawn(const std::vector<std::string>& argv, const std::string& logPath,
                       const std::vector<std::string>& environment) {
    std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/root",
                                 "XDG_RUNTIME_DIR=" + runtimeDir_,
                                 "WAYLAND_DISPLAY=" + waylandDisplay_, "XDG_SESSION_TYPE=wayland"};
    env.insert(env.end(), environment.begin(), environment.end());
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::setsid();
        Exec(argv, env, logPath);
    }
    clients_.push_back(pid);
    return pid;
}

// Only pids that Spawn returned and that were not yet ended are acted on; others are ignored.
// Erasing the entry keeps the destructor from ending the same group again.
void SwaySession::End(int pid) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it)
        if (*it == pid) {
            EndGroup(pid, pid);
            clients_.erase(it);
            return;
        }
}

// Blocks until the program ends, with no time limit. Gives its exit status, or -1 when fork failed
// or a signal ended it.
int SwaySession::Run(const std::vector<std::string>& argv, const std::string& outPath) const {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        Exec(argv,
             {"PATH=/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtimeDir_,
              "WAYLAND_DISPLAY=" + waylandDisplay_, "SWAYSOCK=" + swaySock_},
             outPath);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SwaySession::SwayMsg(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"swaymsg"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = runtimeDir_ + "/swaymsg.out";
    // An earlier call's answer must not be read as this one's. The name is shared by all calls, so
    // they must not overlap.
    std::filesystem::remove(out);
    if (Run(argv, out) != 0)
        return {};
    return ReadFile(out);
}

// Polls for the file that sway's startup command writes: ":0\n" becomes ":0". A file with only a
// newline counts as not ready, and an empty result means the limit passed.
std::string SwaySession::XDisplay(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string display = ReadFile(runtimeDir_ + "/x-display");
        while (!display.empty() && (display.back() == '\n' || display.back() == ' '))
            display.pop_back();
        if (!display.empty())
            return display;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

bool SwaySession::Type(const std::string& text) const {
    return Run({"wtype", text}, runtimeDir_ + "/wtype.log") == 0;
}

bool SwaySession::Grim(const std::string& path) const {
    return Run({"grim", path}, runtimeDir_ + "/grim.log") == 0 && std::filesystem::exists(path);
}

std::string SwaySession::Log() const { return ReadFile(runtimeDir_ + "/sway.log"); }

namespace {

// Searches depth first and stops at the first match. Nodes without a pid read as -1, which matches
// no real process; `w` stays untouched when nothing is found.
bool FindNode(const QJsonObject& node, int pid, SwayWindow& w) {
    if (node.value("pid").toInt(-1) == pid) {
        const QJsonObject rect = node.value("rect").toObject();
        const QJsonObject inner = node.value("window_rect").toObject();
        w.Found = true;
        // window_rect is relative to rect: with rect x = 1024 and window_rect x = 2, the content
        // starts at 1026.
        w.X = rect.value("x").toInt() + inner.value("x").toInt();
        w.Y = rect.value("y").toInt() + inner.value("y").toInt();
        w.Width = inner.value("width").toInt();
        w.Height = inner.value("height").toInt();
        return true;
    }
    for (const char* key : {"nodes", "floating_nodes"})
        for (const auto& child : node.value(key).toArray())
            if (FindNode(child.toObject(), pid, w))
                return true;
    return false;
}

} // namespace

// If swaymsg fails, the empty text parses to an empty object and the window comes back with Found
// unset.
SwayWindow FindSwayWindow(const SwaySession& session, int pid) {
    SwayWindow w;
    const std::string tree = session.SwayMsg({"-t", "get_tree"});
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(tree));
    (void)FindNode(doc.object(), pid, w);
    return w;
}

bool SwayFocused(const SwaySession& session, int pid) {
    const QJsonDocument tree =
        QJsonDocument::fromJson(QByteArray::fromStdString(session.SwayMsg({"-t", "get_tree"})));
    // A std::function, since the lambda has to call itself by name. A matching but unfocused node
    // gives false, so the search goes on through its siblings; an absent window gives false too.
    std::function<bool(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        if (node.value("pid").toInt() == pid)
            return node.value("focused").toBool();
        for (const char* key : {"nodes", "floating_nodes"})
            for (const QJsonValue child : node.value(key).toArray())
                if (walk(child.toObject()))
                    return true;
        return false;
    };
    return walk(tree.object());
}

// The condition is tested before the deadline, so it runs at least once even with a zero limit.
// The wait sleeps without processing Qt events.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace brivanta::testing
