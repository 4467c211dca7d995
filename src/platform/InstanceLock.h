// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brivanta {

/// A named lock that one process holds for its lifetime, so that a second start can tell
/// that the program already runs. Backed by an advisory lock on a file of that name in a
/// directory that only this user can write: $XDG_RUNTIME_DIR when it is such a directory
/// (without the variable, the login manager's /run/user/<uid> when it is there, so that a
/// terminal without it meets the copy of the desktop session), otherwise a private
/// "Brivanta" directory under $XDG_CACHE_HOME (~/.cache), made with mode 0700. A copy that
/// holds the lock in either place counts as running. A directory that other users can write is refused, because any of them could then
/// delete or replace the file and so start a second instance or keep us from starting. The
/// kernel drops the lock when the holder dies.
class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Status {
        Taken,         ///< this process holds the lock now
        HeldElsewhere, ///< another process holds it
        Failed,        ///< no private place for it, or the file cannot be made or locked
    };
    struct Attempt {
        Status status = Status::Failed;
        std::unique_ptr<InstanceLock> lock; ///< set when Taken
        std::string problem;                ///< what went wrong, when Failed
    };

    /// True when another process holds the lock, in either place. Creates nothing.
    static bool IsHeld(std::string_view name);

    /// The file whose lock another process holds; empty when nobody holds it.
    static std::optional<std::string> HeldLockFile(std::string_view name);

    /// Creates and takes the lock.
    static Attempt Acquire(std::string_view name);

    /// The file that backs the lock of that name; empty, with the reason in problem, when
    /// there is no directory that only this user can write.
    static std::optional<std::string> LockFilePath(std::string_view name,
                                                   std::string* problem = nullptr);

    /// Puts the login manager's runtime directory of this user (/run/user/<uid>) elsewhere;
    /// empty restores it.
    static void SetLoginRuntimeDirForTests(std::string dir);

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace brivanta
