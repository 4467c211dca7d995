// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gst/CodeGeneratorGuard.h"

#include "platform/Log.h"

#include <cstdlib>
#include <sys/statvfs.h>
#include <unistd.h>

namespace brivanta {

namespace {

// The generator maps its code in regions of 64 KiB; a few of them, and the file system's
// own reserve, must fit.
constexpr std::uint64_t kRoomNeeded = 1024 * 1024;

} // namespace

DirectoryProbe SystemDirectoryProbe() {
    DirectoryProbe probe;
    probe.Writable = [](const std::string& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; };
    probe.FreeBytes = [](const std::string& dir) -> std::optional<std::uint64_t> {
        struct statvfs st {};
        if (::statvfs(dir.c_str(), &st) != 0)
            return std::nullopt;
        // Root may use the blocks reserved for it; everybody else only the available ones.
        const auto blocks = ::geteuid() == 0 ? st.f_bfree : st.f_bavail;
        return static_cast<std::uint64_t>(blocks) * st.f_frsize;
    };
    probe.Env = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr ? std::string(v) : std::string();
    };
    return probe;
}

bool CodeGeneratorNeedsFallback(const DirectoryProbe& probe) {
    if (!probe.Env("ORC_CODE").empty())
        return false;
    for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "TMPDIR"}) {
        const std::string dir = probe.Env(name);
        if (dir.empty() || !probe.Writable(dir))
            continue; // the generator passes over it as well
        const std::optional<std::uint64_t> free = probe.FreeBytes(dir);
        return free.has_value() && *free < kRoomNeeded;
    }
    return false; // then it uses anonymous memory, which is fine
}

bool AvoidCodeGeneratorOnFullDisk() {
    if (!CodeGeneratorNeedsFallback(SystemDirectoryProbe()))
        return false;
    ::setenv("ORC_CODE", "backup", 0);
    Log(logcat::Capture, "the runtime directory is full: video conversion runs without generated code");
    return true;
}

} // namespace brivanta
