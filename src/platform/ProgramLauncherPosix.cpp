// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProgramLauncher.h"

#include "platform/Log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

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

// Reads what the programs started with ChildOutput::Log write and logs it a line at a time as
// debug lines: another package's warnings (onboard's about its settings, its accessibility
// bus) are not ours to show among the program's own lines, and a developer who looks for them
// turns the category's debug lines on. The pipes are read whether the lines are written or
// not, so that a program never blocks on a full one.
class ProgramLauncherPosix::OutputReader {
public:
    OutputReader() {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            wake_[0] = wake_[1] = -1;
            return;
        }
        thread_ = std::thread(&OutputReader::Run, this);
    }
    ~OutputReader() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        Wake();
        if (thread_.joinable())
            thread_.join();
        for (const Source& source : pending_)
            ::close(source.fd);
        for (const int fd : wake_)
            if (fd >= 0)
                ::close(fd);
    }
    OutputReader(const OutputReader&) = delete;
    OutputReader& operator=(const OutputReader&) = delete;

    [[nodiscard]] bool Ready() const { return thread_.joinable(); }

    /// Takes the reading end of a program's output pipe; `name` starts each of its lines.
    void Add(int fd, std::string name) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back({fd, std::move(name), {}});
        }
        Wake();
    }

private:
    struct Source {
        int fd = -1;
        std::string name;
        std::string partial; // the line begun and not ended yet
    };
    // A line this long is written as it stands: a program that never ends a line must not
    // make the buffer grow without bound.
    static constexpr std::size_t kLongestLine = 4096;

    void Wake() {
        const char c = 0;
        if (wake_[1] >= 0)
            (void)!::write(wake_[1], &c, 1);
    }

    static void WriteLine(const Source& source, std::string_view line) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            LogDebug(logcat::Platform, source.name + ": " + std::string(line));
    }

    static void WriteLines(Source& source, const char* data, std::size_t size) {
        source.partial.append(data, size);
        std::size_t start = 0;
        for (std::size_t end; (end = source.partial.find('\n', start)) != std::string::npos; start = end + 1)
            WriteLine(source, std::string_view(source.partial).substr(start, end - start));
        source.partial.erase(0, start);
        if (source.partial.size() >= kLongestLine) {
            WriteLine(source, source.partial);
            source.partial.clear();
        }
    }

    void Run() {
        std::vector<Source> sources;
        std::vector<pollfd> polled;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stop_)
                    break;
                for (Source& source : pending_)
                    sources.push_back(std::move(source));
                pending_.clear();
            }
            polled.assign(1, pollfd{wake_[0], POLLIN, 0});
            for (const Source& source : sources)
                polled.push_back(pollfd{source.fd, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            char buffer[4096];
            if (polled[0].revents != 0)
                while (::read(wake_[0], buffer, sizeof buffer) > 0) {
                }
            for (std::size_t i = 0; i < sources.size(); ++i) {
                if (polled[i + 1].revents == 0)
                    continue;
                Source& source = sources[i];
                const ssize_t n = ::read(source.fd, buffer, sizeof buffer);
                if (n > 0) {
                    WriteLines(source, buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    // The program and everything it started have closed it.
                    WriteLine(source, source.partial);
                    ::close(source.fd);
                    source.fd = -1;
                }
            }
            std::erase_if(sources, [](const Source& source) { return source.fd < 0; });
        }
        for (const Source& source : sources)
            ::close(source.fd);
    }

    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    bool stop_ = false;           // guarded by mutex_
    std::vector<Source> pending_; // guarded by mutex_; taken over by the thread
    std::thread thread_;
};

ProgramLauncherPosix::ProgramLauncherPosix() = default;
ProgramLauncherPosix::~ProgramLauncherPosix() = default;

std::optional<int> ProgramLauncherPosix::Start(const std::vector<std::string>& args,
                                               ChildOutput output,
                                               const std::vector<std::string>& environment) {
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
    std::vector<std::string> store = args;
    std::vector<char*> argv;
    for (std::string& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Ours, less the names that `environment` gives again.
    std::vector<std::string> envStore = environment;
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool given = std::any_of(environment.begin(), environment.end(), [name](const std::string& g) {
            return g.size() > name.size() && g.compare(0, name.size(), name) == 0 && g[name.size()] == '=';
        });
        if (!given)
            envp.push_back(*e);
    }
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int outputPipe[2] = {-1, -1};
    if (output == ChildOutput::Log) {
        if (!reader_)
            reader_ = std::make_unique<OutputReader>();
        if (reader_->Ready() && ::pipe2(outputPipe, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
            posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 2);
        } else {
            // Nothing to read it with: the program's output goes nowhere rather than to ours.
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
    }
    // Nothing of ours beyond the standard streams: an inherited camera stream or instance
    // lock would stay open as long as the child runs, after we are gone.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with default signal handling, whatever this process has blocked.
    posix_spawnattr_t attrs;
    posix_spawnattr_init(&attrs);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attrs, &none);
    posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attrs, argv.data(), envp.data());
    posix_spawnattr_destroy(&attrs);
    posix_spawn_file_actions_destroy(&actions);
    if (outputPipe[1] >= 0)
        ::close(outputPipe[1]);
    if (error != 0) {
        if (outputPipe[0] >= 0)
            ::close(outputPipe[0]);
        Log(logcat::Platform, "cannot start " + program + ": " + std::strerror(error));
        return std::nullopt;
    }
    if (outputPipe[0] >= 0)
        reader_->Add(outputPipe[0], program.substr(program.find_last_of('/') + 1));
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
