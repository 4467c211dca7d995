// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InstanceLock.h"

#include "platform/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brivanta {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

/// Empty when path is a directory of ours (not a link) that no other user can write to, and
/// whose parent nobody else can rename it in (not writable by all, or sticky as /tmp is).
std::optional<std::string> NotPrivate(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return path + ": " + ErrnoText(errno);
    if (!S_ISDIR(st.st_mode))
        return path + " is not a directory";
    if (st.st_uid != ::geteuid())
        return path + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path + " can be written by other users";
    struct stat parent {};
    if (::stat(Parent(path).c_str(), &parent) == 0 && (parent.st_mode & S_IWOTH) != 0 &&
        (parent.st_mode & S_ISVTX) == 0)
        return Parent(path) + " lets other users replace " + path;
    return std::nullopt;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v == '/' ? std::string(v) : std::string();
}

std::string& LoginRuntimeOverride() {
    static std::string dir;
    return dir;
}

/// The runtime directory that the login manager gives this user's sessions.
std::string LoginRuntimeDir() {
    const std::string& set = LoginRuntimeOverride();
    return set.empty() ? "/run/user/" + std::to_string(::geteuid()) : set;
}

/// The runtime directory when it is private. Without XDG_RUNTIME_DIR (a terminal of su,
/// runuser or ssh without a login session) the login manager's directory of this user is
/// taken when it is there: the desktop session's copy keeps its lock there, and the two
/// must meet.
std::optional<std::string> RuntimeDirectory() {
    std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) {
        runtime = LoginRuntimeDir();
        struct stat st {};
        if (::lstat(runtime.c_str(), &st) != 0)
            return std::nullopt;
    }
    if (const auto why = NotPrivate(runtime)) {
        Log(logcat::Platform, "not keeping the instance lock in " + runtime + ": " + *why);
        return std::nullopt;
    }
    return runtime;
}

/// Our own directory in the cache; with make, made on the way (parents 0700 as well, as a
/// fresh account's ~/.cache would be). Empty, with the reason in problem, when there is
/// none or it is not private.
std::optional<std::string> CacheDirectory(bool make, std::string& problem) {
    std::string cache = Env("XDG_CACHE_HOME");
    if (cache.empty()) {
        const std::string home = Env("HOME");
        if (home.empty()) {
            problem = "neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor HOME names a directory";
            return std::nullopt;
        }
        cache = home + "/.cache";
    }
    std::string dir = cache + "/Brivanta";
    // Each missing level is made private; existing levels are left as they are.
    for (std::size_t at = 1; make && at != std::string::npos;) {
        at = dir.find('/', at + 1);
        const std::string level = dir.substr(0, at);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = "cannot make " + level + ": " + ErrnoText(errno);
            return std::nullopt;
        }
    }
    if (const auto why = NotPrivate(dir)) {
        problem = *why;
        return std::nullopt;
    }
    return dir;
}

/// Where a start keeps the lock: the private runtime directory, else the cache's.
std::optional<std::string> LockDirectory(std::string& problem) {
    if (auto runtime = RuntimeDirectory())
        return runtime;
    return CacheDirectory(true, problem);
}

/// The lock file, opened without following a link; -1 with errno set, or with EPERM when it
/// is not a plain file of ours.
int OpenLockFile(const std::string& path, bool create) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

/// True while path still names the file that fd has open (nobody removed or replaced it).
bool StillThere(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

/// True when another open file (another process) holds the lock on the file at path. Never
/// creates the file.
bool HeldBySomeone(const std::string& path) {
    const int fd = OpenLockFile(path, false);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also drops the lock if we just took it
    return held;
}

/// The lock file of that name, other than `besides`, that another process holds. A copy may
/// have locked in the other place: started when this user had no runtime directory (the
/// cache), or in a session while we have no runtime directory in our environment.
std::optional<std::string> HeldLockFileBesides(std::string_view name, const std::string& besides) {
    std::string ignored;
    for (const auto& dir : {RuntimeDirectory(), CacheDirectory(false, ignored)}) {
        if (!dir)
            continue;
        const std::string path = *dir + "/" + std::string(name);
        if (path != besides && HeldBySomeone(path))
            return path;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> InstanceLock::LockFilePath(std::string_view name, std::string* problem) {
    std::string why;
    const auto dir = LockDirectory(why);
    if (!dir) {
        if (problem != nullptr)
            *problem = why;
        return std::nullopt;
    }
    return *dir + "/" + std::string(name);
}

std::optional<std::string> InstanceLock::HeldLockFile(std::string_view name) {
    return HeldLockFileBesides(name, "");
}

bool InstanceLock::IsHeld(std::string_view name) { return HeldLockFile(name).has_value(); }

void InstanceLock::SetLoginRuntimeDirForTests(std::string dir) { LoginRuntimeOverride() = std::move(dir); }

InstanceLock::Attempt InstanceLock::Acquire(std::string_view name) {
    Attempt attempt;
    const auto path = LockFilePath(name, &attempt.problem);
    if (!path)
        return attempt;
    // A file that its holder's successor removed and made anew between our open and our
    // lock would let two processes hold "the" lock; lock again until the file is the one.
    for (int round = 0; round < 10; ++round) {
        const int fd = OpenLockFile(*path, true);
        if (fd < 0) {
            attempt.problem = "cannot open the lock file " + *path + ": " + ErrnoText(errno);
            return attempt;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) {
                attempt.status = Status::HeldElsewhere;
                return attempt;
            }
            attempt.problem = "cannot lock " + *path + ": " + ErrnoText(err);
            return attempt;
        }
        if (StillThere(fd, *path)) {
            // A copy that holds the lock in the other place runs as well.
            if (HeldLockFileBesides(name, *path)) {
                ::close(fd);
                attempt.status = Status::HeldElsewhere;
                return attempt;
            }
            attempt.status = Status::Taken;
            attempt.lock.reset(new InstanceLock(fd));
            return attempt;
        }
        ::close(fd);
    }
    attempt.problem = "the lock file " + *path + " keeps being replaced";
    return attempt;
}

InstanceLock::~InstanceLock() { ::close(fd_); }

} // namespace brivanta
