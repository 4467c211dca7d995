/*
 * Starts child programs with posix_spawn and collects their exit status without blocking. Start
 * resolves a bare name through FindOnPath and records the new pid in started_, the list that
 * Running, End and Reap work from. Running is where a child is reaped and its pid dropped; the
 * other methods reach waitpid through it.
 */
#include "platform/ProgramLauncher.h"

#include "platform/Log.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace brivanta {

std::optional<std::string> FindOnPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos)
        return std::nullopt;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // After the last colon find returns npos, which min turns into the end of the string. For
        // "/a:/b" the entries are "/a" and "/b"; start then becomes 6, past the size 5, and the
        // loop ends.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/')
            continue; // a relative PATH entry would depend on the current folder
        const std::string file = dir + "/" + std::string(name);
        struct stat st {};
        // The S_ISREG test keeps out folders, whose execute permission would also pass access.
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
            return file;
    }
    return std::nullopt;
}

std::optional<int> ProgramLauncherPosix::Start(const std::vector<std::string>& args) {
    Reap();
    if (args.empty() || args[0].empty())
        return std::nullopt;
    std::string program = args[0];
    if (program.find('/') == std::string::npos) {
        const std::optional<std::string> found = FindOnPath(program);
        if (!found) {
            Log(logcat::Platform, "\"" + program + "\" is not on the PATH");
            return std::nullopt;
        }
        program = *found;
    }
    // argv needs writable char pointers, so it points into this copy, which must stay unchanged
    // until the spawn returns. The child sees args[0] as the caller gave it, even when program is
    // now a full path.
    std::vector<std::string> store = args;
    std::vector<char*> argv;
    for (std::string& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Nothing of ours beyond the standard streams: an inherited camera stream or instance
    // lock would stay open as long as the child runs, after we are gone.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with default signal handling, whatever this process has blocked.
    posix_spawnattr_t attrs;
    posix_spawnattr_init(&attrs);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attrs, &none);
    // Without this flag the signal mask set above would be ignored.
    posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attrs, argv.data(), environ);
    posix_spawnattr_destroy(&attrs);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        Log(logcat::Platform, "cannot start " + program + ": " + std::strerror(error));
        return std::nullopt;
    }
    started_.push_back(pid);
    return pid;
}

bool ProgramLauncherPosix::Running(int pid) {
    if (std::find(started_.begin(), started_.end(), pid) == started_.end())
        return false;
    int status = 0;
    // With WNOHANG the result is 0 while the child still runs. Its pid means it has just been
    // reaped, -1 that it cannot be waited for; either way the pid leaves the list, since the
    // system may give it to another process.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0)
        return true;
    started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
    return false;
}

// Pids missing from started_ are not signalled. The wait is at most 20 rounds of 10 ms, about 200
// ms.
void ProgramLauncherPosix::End(int pid) {
    if (std::find(started_.begin(), started_.end(), pid) == started_.end())
        return;
    ::kill(pid, SIGTERM);
    // Most programs end at once; one that takes longer is reaped by a later Reap.
    for (int i = 0; i < 20 && Running(pid); ++i)
        ::usleep(10'000);
}

void ProgramLauncherPosix::Reap() {
    // Running erases from started_, so the loop walks a copy.
    const std::vector<int> pids = started_;
    for (const int pid : pids)
        (void)Running(pid);
}

} // namespace brivanta
