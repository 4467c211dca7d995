#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace brivanta {

/// A named lock that one process holds for its lifetime, so that a second start can tell
/// that the program already runs. Backed by an advisory lock on a file of that name in
/// $XDG_RUNTIME_DIR (or a per-user file in /tmp); the kernel drops it when the holder dies.
class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /// True when another process holds the lock. Never creates the file.
    static bool IsHeld(std::string_view name);

    /// Creates and takes the lock; empty when that fails (held elsewhere, or no file).
    static std::unique_ptr<InstanceLock> Acquire(std::string_view name);

    /// The file that backs the lock of that name.
    static std::string LockFilePath(std::string_view name);

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace brivanta
