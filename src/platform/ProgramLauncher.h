// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta {

/// Where a started program's standard output and standard error go.
enum class ChildOutput {
    Inherit, ///< ours: a program of this package, whose lines are log lines already
    Log,     ///< our log, a debug line each, "NAME: LINE" (another package's program)
};

/// Starts other programs from an argument vector, never through a shell, and keeps track of
/// them so that none is left a zombie.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;

    /// Starts args[0] (looked up on PATH when it holds no "/") with args, the environment of
    /// this process with the "NAME=value" entries of `environment` over it, and standard input
    /// from /dev/null; its output goes where `output` says. The process id, or empty (logged
    /// why) when it could not be started.
    [[nodiscard]] virtual std::optional<int> Start(const std::vector<std::string>& args,
                                                   ChildOutput output = ChildOutput::Inherit,
                                                   const std::vector<std::string>& environment = {}) = 0;

    /// Whether a program this launcher started still runs (one that ended is reaped).
    [[nodiscard]] virtual bool Running(int pid) = 0;

    /// Asks a program this launcher started to end (SIGTERM); it is reaped once it has.
    virtual void End(int pid) = 0;

    /// Reaps every started program that has ended.
    virtual void Reap() = 0;
};

/// The full path of an executable file named `name` in one of PATH's folders; empty when
/// there is none.
[[nodiscard]] std::optional<std::string> FindOnPath(std::string_view name);

/// The POSIX launcher (posix_spawn). The output of programs started with ChildOutput::Log is
/// read by a thread of the launcher's own, which it ends when it is destroyed.
class ProgramLauncherPosix final : public ProgramLauncher {
public:
    ProgramLauncherPosix();
    ~ProgramLauncherPosix() override;
    ProgramLauncherPosix(const ProgramLauncherPosix&) = delete;
    ProgramLauncherPosix& operator=(const ProgramLauncherPosix&) = delete;

    std::optional<int> Start(const std::vector<std::string>& args,
                             ChildOutput output = ChildOutput::Inherit,
                             const std::vector<std::string>& environment = {}) override;
    bool Running(int pid) override;
    void End(int pid) override;
    void Reap() override;

private:
    class OutputReader;
    std::vector<int> started_;
    std::unique_ptr<OutputReader> reader_; // made at the first start that needs it
};

} // namespace brivanta
