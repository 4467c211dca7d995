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

int OpenLockFile(const std::string& path, bool create) {
    // O_NOFOLLOW: in a shared /tmp another user could plant a link to a file of ours.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string InstanceLock::LockFilePath(std::string_view name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    if (runtime && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(runtime) + "/" + std::string(name);
    // /tmp is shared by all users: keep one lock per user, as a login session would.
    return "/tmp/" + std::string(name) + "-" + std::to_string(::geteuid());
}

bool InstanceLock::IsHeld(std::string_view name) {
    const int fd = OpenLockFile(LockFilePath(name), false);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also drops the lock if we just took it
    return held;
}

std::unique_ptr<InstanceLock> InstanceLock::Acquire(std::string_view name) {
    const std::string path = LockFilePath(name);
    const int fd = OpenLockFile(path, true);
    if (fd < 0) {
        Log(logcat::Platform, "cannot open the lock file " + path + ": " + std::strerror(errno));
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() { ::close(fd_); }

} // namespace brivanta
