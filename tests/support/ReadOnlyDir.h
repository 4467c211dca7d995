// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace brivanta::test {

/// Makes a directory read-only for this process and the programs it starts, while it lives.
/// Root, as in CI, is not stopped by permission bits: there it is a read-only bind mount in a
/// mount namespace of this process's own (the machine's mounts stay as they are); for anybody
/// else the permission bits do. Needs a single-threaded process (a test's own).
class ReadOnlyDir {
public:
    explicit ReadOnlyDir(std::string path) : path_(std::move(path)) {
        if (::geteuid() != 0) {
            std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_exec);
            ok_ = true;
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            problem_ = std::string("no read-only bind mount for root: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            problem_ = std::string("the bind mount stays writable: ") + std::strerror(errno);
            return;
        }
        ok_ = true;
    }
    ~ReadOnlyDir() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
        else if (ok_)
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    ReadOnlyDir(const ReadOnlyDir&) = delete;
    ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

    /// False when the directory could not be made read-only; Problem() says why.
    bool Ok() const { return ok_; }
    const std::string& Problem() const { return problem_; }

private:
    std::string path_;
    bool ok_ = false;
    bool mounted_ = false;
    std::string problem_;
};

} // namespace brivanta::test
