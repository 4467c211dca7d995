// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace brivanta::testing {

// Turns a forked child into a test program, and later ends and reaps that program with its whole
// process group. EndGroup expects `pid` to be a child of this process and `pgid` a group apart
// from the caller's, since its signals reach all members. ReapOrphans must run before orphans
// appear, or they pass to another parent and EndGroup's last loop cannot collect them.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& outPath) {
    const int out = ::open(outPath.empty() ? "/dev/null" : outPath.c_str(),
                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The copies on 1 and 2 lack close-on-exec, so they survive the exec while `out` itself
    // closes.
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in >= 0)
        ::dup2(in, 0);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

void EndGroup(int pid, int pgid) {
    ::kill(-pgid, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pgid, SIGKILL); // what the group still holds
    // KILL cannot be ignored, so this blocking wait collects a leader that outlasted the polling.
    if (!ended)
        ::waitpid(pid, nullptr, 0);
    // The group's orphans are ours to reap (ReapOrphans): none is left as a zombie.
    for (int i = 0; i < 200; ++i) {
        const pid_t reaped = ::waitpid(-pgid, nullptr, WNOHANG);
        if (reaped < 0)
            break; // none left in the group
        // 0 means members live on unreaped; 200 rounds of 10 ms bound the wait to about two
        // seconds.
        if (reaped == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ReapOrphans() { (void)::prctl(PR_SET_CHILD_SUBREAPER, 1); }

} // namespace brivanta::testing
