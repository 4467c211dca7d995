// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/ProfileFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivanta {

/// The two registry roots the program touches. Each is one INI file; a key path is a section
/// named exactly as the path is written ("Software\Brivanta", backslash included) and the
/// key's values are that section's keys. Key paths and value names match without regard to
/// case, as registry names do.
enum class RegistryRoot { CurrentUser, LocalMachine };

/// Root-key handles as a Windows caller passes them.
inline constexpr std::uint32_t kHkeyCurrentUser = 0x80000001;
inline constexpr std::uint32_t kHkeyLocalMachine = 0x80000002;

/// The root for a root-key handle; empty for any other value.
std::optional<RegistryRoot> RegistryRootFromHkey(std::uint32_t hkey) noexcept;

/// Longest key path that can be opened; a longer one counts as not found.
inline constexpr std::size_t kMaxRegistryPath = 260;

/// The file that stands for a root.
/// CurrentUser: $XDG_CONFIG_HOME/Brivanta/registry.ini ($HOME/.config when unset, empty or
/// relative). LocalMachine: the first existing Brivanta/registry.ini under the directories of
/// $XDG_CONFIG_DIRS (/etc/xdg when unset); relative entries are ignored. Empty when there is
/// no such file (LocalMachine) or no home directory (CurrentUser).
std::string RegistryFilePath(RegistryRoot root);

/// An open registry key. Reads go to the file each time, like the registry itself.
class RegistryKey {
public:
    /// Opens an existing key; empty when the root's file or the section does not exist, or
    /// the path is empty or longer than kMaxRegistryPath characters.
    static std::optional<RegistryKey> Open(RegistryRoot root, std::string_view path);

    RegistryRoot Root() const noexcept { return root_; }
    const std::string& KeyPath() const noexcept { return path_; }

    /// A string value cut to size - 1 characters; empty when the value does not exist.
    std::optional<std::string> ReadString(std::string_view name, std::size_t size) const;

    /// A 32-bit number stored in decimal (an optional sign and digits; values from 2^31 to
    /// 2^32-1 keep their bit pattern, as a DWORD does). Empty when the value does not exist
    /// or is not a number, as reading a value of another type fails.
    std::optional<std::int32_t> ReadNumber(std::string_view name) const;

    /// The same key whose reads all answer from the file as it is now, read once: for a
    /// batch of reads.
    RegistryKey Frozen() const;

private:
    RegistryKey(RegistryRoot root, std::string path, std::string file)
        : root_(root), path_(std::move(path)), file_(std::move(file)) {}

    RegistryRoot root_;
    std::string path_;
    std::string file_;
    std::optional<ProfileSnapshot> frozen_;
};

/// Copies the key srcPath of src with all its values and subkeys ("srcPath\...") to dstPath
/// of dst, creating the destination file, its directory and the key as needed; values the
/// destination already has are overwritten, others kept. True when the destination key
/// exists afterwards.
bool CopyRegistryKey(RegistryRoot src, std::string_view srcPath, RegistryRoot dst,
                     std::string_view dstPath);

} // namespace brivanta
