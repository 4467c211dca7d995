// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Registry.h"

#include "platform/Log.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsFileChoice.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace brivanta {

namespace {

// Serves registry-style keys from INI files and copies whole key trees between them. A root
// resolves to a file, a key path to a section in it, and a value name to an entry of that section.
// Opening a key remembers the file found at that moment; later reads go back to that file through
// ProfileFile, or to a snapshot once the key is frozen. Copying reads one root's file, writes to
// the other's, and judges its result by opening the destination.
constexpr std::string_view kRegistryFile = "Brivanta/registry.ini";

// Unset and empty variables both come back as empty text, so callers treat them alike.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

/// The directories of a colon-separated list that are absolute paths, as the XDG rules want.
std::vector<std::string> AbsoluteDirs(const std::string& list) {
    std::vector<std::string> dirs;
    std::size_t start = 0;
    // An end position equal to the size is still a valid start for substr; it gives an empty
    // entry, which is dropped. "/a:b:/c" yields "/a" and "/c".
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/')
            dirs.push_back(std::move(dir));
        start = end + 1;
    }
    return dirs;
}

std::string Join(std::string dir, std::string_view name) {
    if (!dir.empty() && dir.back() != '/')
        dir.push_back('/');
    return dir + std::string(name);
}

// stat follows symbolic links, so a link to a regular file counts too.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> MachineDirs() {
    std::vector<std::string> dirs = AbsoluteDirs(Env("XDG_CONFIG_DIRS"));
    // Also reached when the list holds relative entries only. The result is therefore never empty,
    // which WritableFilePath relies on when it takes front().
    if (dirs.empty())
        dirs.push_back("/etc/xdg");
    return dirs;
}

/// The file a write to root goes to: the one that is read, or where it would be created.
std::string WritableFilePath(RegistryRoot root) {
    if (root == RegistryRoot::CurrentUser)
        return RegistryFilePath(root);
    const std::string existing = RegistryFilePath(root);
    return existing.empty() ? Join(MachineDirs().front(), kRegistryFile) : existing;
}

/// mkdir -p of the directory that holds file; new directories are private to the user.
bool MakeParentDirs(const std::string& file) {
    // Starting at 1 skips the root slash, and only text before a slash is created, never the file
    // name: "/a/b/f.ini" makes "/a" and "/a/b".
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        const std::string dir = file.substr(0, slash);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(s[i]) != Lower(prefix[i]))
            return false;
    return true;
}

bool ValidPath(std::string_view path) { return !path.empty() && path.size() <= kMaxRegistryPath; }

} // namespace

std::optional<RegistryRoot> RegistryRootFromHkey(std::uint32_t hkey) noexcept {
    switch (hkey) {
    case kHkeyCurrentUser:
        return RegistryRoot::CurrentUser;
    case kHkeyLocalMachine:
        return RegistryRoot::LocalMachine;
    default:
        return std::nullopt;
    }
}

// The user's path is returned without checking that the file exists, while a machine path is
// returned only for an existing file.
std::string RegistryFilePath(RegistryRoot root) {
    if (root == RegistryRoot::CurrentUser) {
        const std::string base = UserConfigHome();
        return base.empty() ? std::string() : Join(base, kRegistryFile);
    }
    for (const std::string& dir : MachineDirs()) {
        std::string file = Join(dir, kRegistryFile);
        if (IsRegularFile(file))
            return file;
    }
    return {};
}

std::optional<RegistryKey> RegistryKey::Open(RegistryRoot root, std::string_view path) {
    if (!ValidPath(path))
        return std::nullopt;
    std::string file = RegistryFilePath(root);
    if (file.empty() || !ProfileFile(file).HasSection(path))
        return std::nullopt;
    return RegistryKey(root, std::string(path), std::move(file));
}

std::optional<std::string> RegistryKey::ReadString(std::string_view name, std::size_t size) const {
    auto value = frozen_ ? frozen_->FindValue(path_, name) : ProfileFile(file_).FindValue(path_, name);
    if (!value)
        return std::nullopt;
    return CutToBuffer(std::move(*value), size);
}

std::optional<std::int32_t> RegistryKey::ReadNumber(std::string_view name) const {
    // The cut cannot turn an overlong value into a valid number, since what remains still exceeds
    // the ten-digit limit below.
    const auto text = ReadString(name, 64);
    if (!text)
        return std::nullopt;
    std::string_view t = *text;
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // Ten digits always fit in 64 bits, so the loop cannot overflow. Leading zeros count towards
    // the limit.
    if (t.empty() || t.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    // 4294967295 passes and becomes -1 below; 4294967296 and -2147483649 are refused.
    if (value < INT32_MIN || value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

RegistryKey RegistryKey::Frozen() const {
    RegistryKey key = *this;
    // A file missing now still sets a snapshot, an empty one, so reads find nothing rather than
    // falling back to the file.
    key.frozen_ = ProfileFile(file_).Load();
    return key;
}

bool CopyRegistryKey(RegistryRoot src, std::string_view srcPath, RegistryRoot dst,
                     std::string_view dstPath) {
    // Evaluated at each return that uses it, so a destination key that already existed gives true
    // even if nothing was copied.
    const auto destinationExists = [&] { return RegistryKey::Open(dst, dstPath).has_value(); };
    if (!ValidPath(srcPath) || !ValidPath(dstPath))
        return false;
    const auto source = RegistryKey::Open(src, srcPath);
    if (!source) {
        // The usual case: the machine-wide key is optional.
        LogDebug(logcat::Shell, "registry key to copy does not exist: " + std::string(srcPath));
        return destinationExists();
    }

    const ProfileFile from(RegistryFilePath(src));
    const std::string target = WritableFilePath(dst);
    if (target.empty() || !MakeParentDirs(target)) {
        Log(logcat::Shell, "no place to write the registry file " + target);
        return false;
    }
    ProfileFile to(target);

    // The key itself first, then every subkey below it, in file order.
    const std::string prefix = std::string(srcPath) + "\\";
    // With no values in the source key this still creates the destination section.
    bool ok = to.WriteStrings(dstPath, from.SectionEntries(srcPath));
    for (const std::string& section : from.SectionNames()) {
        // The prefix ends in a backslash, so copying "Soft\App" takes "Soft\App\View" but not
        // "Soft\Apple". After a failed write the remaining sections are skipped.
        if (!ok || !StartsWithNoCase(section, prefix))
            continue;
        // Folding case keeps lengths equal, so cutting by srcPath's size leaves the backslash and
        // the subkey as spelled: "soft\app\View" copied to "Soft\New" becomes "Soft\New\View".
        const std::string sub = std::string(dstPath) + section.substr(srcPath.size());
        // A longer path could not be opened afterwards; it is left out without failing the copy.
        if (sub.size() <= kMaxRegistryPath)
            ok = to.WriteStrings(sub, from.SectionEntries(section));
    }
    if (!ok)
        Log(logcat::Shell, "copying registry key " + std::string(srcPath) + " failed");
    return destinationExists();
}

} // namespace brivanta
