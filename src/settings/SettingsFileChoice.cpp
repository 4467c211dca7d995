// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsFileChoice.h"

#include "platform/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#ifndef BRIVANTA_INSTALLED_PROGRAM_DIR
#define BRIVANTA_INSTALLED_PROGRAM_DIR "/usr/lib/brivanta/"
#endif

namespace brivanta {

namespace {

constexpr const char* kSettingsName = "Setting.ini";
constexpr const char* kUserSubdir = "/brivanta/";
constexpr const char* kPackagedProgramDir = "/usr/lib/brivanta/";

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// The same directory, whichever way its name is written (a link, a trailing "/").
bool SameDirectory(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

/// mkdir -p of dir (ending with "/"); directories made here are private to the user.
bool MakeDirs(const std::string& dir) {
    for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

/// Copies from to a new file to, which must not exist: written beside it first and linked
/// into place, so a crash never leaves half a file and a second start copying at the same
/// moment keeps the first one's file. True when to exists afterwards.
bool CopyAsNewFile(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // Named as the profile writer names its temporary files, so that a start after a crash
    // removes one left here too.
    const std::size_t slash = to.rfind('/');
    const std::string prefix = to.substr(0, slash + 1) + "." + to.substr(slash + 1) + ".tmp-" +
                               std::to_string(::getpid()) + "-";
    std::string tmp;
    int out = -1;
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        tmp = prefix + std::to_string(900000000 + attempt);
        out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::array<char, 8192> buf{};
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        if (!WriteAll(out, buf.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    ok = ok && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    if (ok && ::link(tmp.c_str(), to.c_str()) != 0 && errno != EEXIST) {
        // A file system without hard links: rename, which replaces rather than keeps.
        ok = ::rename(tmp.c_str(), to.c_str()) == 0;
    }
    ::unlink(tmp.c_str());
    return ok && IsRegularFile(to);
}

} // namespace

std::string UserConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] == '\0')
        return {};
    std::string dir = home;
    if (dir.back() != '/')
        dir.push_back('/');
    return dir + ".config";
}

const std::string& InstalledProgramDirectory() {
    static const std::string dir = BRIVANTA_INSTALLED_PROGRAM_DIR;
    return dir;
}

SettingsFileChoice LocateSettingsFile(const std::string& programDir,
                                    const std::string& installedDir) {
    const std::string beside = programDir + kSettingsName;
    // The package's directory counts whatever prefix this build was configured with, so
    // that "cpack" run in any build directory makes a package that behaves the same.
    const bool installed = (!installedDir.empty() && SameDirectory(programDir, installedDir)) ||
                           SameDirectory(programDir, kPackagedProgramDir);
    if (!installed && ::access(programDir.c_str(), W_OK | X_OK) == 0)
        return {beside, false, "next to the program", {}};

    const std::string why = installed ? "the program is installed in " + programDir
                                      : "the program directory " + programDir +
                                            " cannot be written";
    // What the user can do about it (an installed program's directory is the package's).
    const std::string elsewhere = std::string("XDG_CONFIG_HOME to a folder you can write: the settings then go to "
                                              "brivanta/") + kSettingsName + " in it.";
    const std::string remedy =
        installed ? "Set " + elsewhere : "Make " + programDir + " writable, or set " + elsewhere;
    const auto problem = [&](const std::string& what) {
        return "Brivanta cannot keep its settings: " + why + ", and " + what + ".\n" + remedy;
    };
    const std::string base = UserConfigHome();
    if (base.empty())
        return {beside, false, why + ", but there is no home directory for the user's copy",
                problem("there is no home directory (HOME) for a copy of its own")};
    const std::string dir = base + kUserSubdir;
    const std::string user = dir + kSettingsName;
    if (IsRegularFile(user))
        return {user, true, why, {}};
    if (!MakeDirs(dir)) {
        const std::string error = std::strerror(errno);
        Log(logcat::Shell, "cannot make " + dir + ": " + error);
        return {user, true, why, problem("the folder " + dir + " could not be made (" + error + ")")};
    }
    if (!IsRegularFile(beside))
        return {user, true, why + "; there is no shipped " + beside + " to start from", {}};
    if (!CopyAsNewFile(beside, user)) {
        Log(logcat::Shell, "cannot copy " + beside + " to " + user);
        return {user, true, why + "; copying the shipped settings failed",
                problem(user + " could not be written")};
    }
    return {user, true, why + "; copied from " + beside, {}};
}

} // namespace brivanta
