#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta {

/// Starts other programs from an argument vector, never through a shell, and keeps track of
/// them so that none is left a zombie.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;

    /// Starts args[0] (looked up on PATH when it holds no "/") with args, the environment of
    /// this process and standard input from /dev/null. The process id, or empty (logged
    /// why) when it could not be started.
    [[nodiscard]] virtual std::optional<int> Start(const std::vector<std::string>& args) = 0;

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

/// The POSIX launcher (posix_spawn).
class ProgramLauncherPosix final : public ProgramLauncher {
public:
    std::optional<int> Start(const std::vector<std::string>& args) override;
    bool Running(int pid) override;
    void End(int pid) override;
    void Reap() override;

private:
    std::vector<int> started_;
};

} // namespace brivanta
