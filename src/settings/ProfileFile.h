// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivanta {

class ProfileSnapshot;

/// An INI file read and written key by key with the semantics programs expect of profile
/// files: sections and keys match without regard to case, nothing is cached (every call reads
/// the file as it is now), and a write changes one line and keeps every other line. A batch
/// of reads takes one Load() and asks the snapshot, which answers every lookup exactly as
/// the key-by-key calls would have at that moment.
///
/// Reading rules: lines end with LF or CR LF; a UTF-8 byte-order mark is skipped; lines that
/// start with ";" or "#" are comments; spaces around section names, keys and values are
/// ignored, and a value in double quotes loses them. A line that is neither a section, a
/// key nor a comment is kept as it stands and otherwise ignored. A line holding a NUL byte
/// or a lone CR is treated as such a line as well, so binary junk never reads as a setting.
/// When a key appears twice in a section, the first one counts (reading and writing agree).
class ProfileFile {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    explicit ProfileFile(std::string path);

    const std::string& Path() const noexcept { return path_; }

    /// True when the path names an existing regular file.
    bool Exists() const;

    /// The file as it is now, read and parsed once; a missing or unreadable file gives an
    /// empty snapshot, which answers like a missing file.
    ProfileSnapshot Load() const;

    /// The value of key in section, or def when the file, section or key is missing; cut to
    /// size - 1 bytes (size 0 gives an empty text). The cut never leaves half of a UTF-8
    /// character, so it may keep up to three bytes fewer.
    std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                          std::size_t size) const;

    /// The value as a decimal integer: an optional sign and the leading digits, 0 when there
    /// are none; def when the key is missing or its value is empty. A number beyond the
    /// 32-bit range reads as the nearest limit (INT32_MAX or INT32_MIN).
    std::int32_t GetInt(std::string_view section, std::string_view key, std::int32_t def) const;

    /// The whole value of key in section; empty when the file, section or key is missing.
    std::optional<std::string> FindValue(std::string_view section, std::string_view key) const;

    /// True when the file has the section (even without keys).
    bool HasSection(std::string_view section) const;

    /// Names of all sections, in file order, as they are written.
    std::vector<std::string> SectionNames() const;

    /// The keys of a section with their values, in file order (first of duplicates only).
    Entries SectionEntries(std::string_view section) const;

    /// Sets key in section, creating the file, the section or the key as needed. The file is
    /// replaced atomically, so a crash leaves the old or the new file, never half of one.
    /// False (and the file unchanged) when the file cannot be written, or when a name or the
    /// value holds a line break or NUL, a key holds "=" or starts with "[", ";" or "#", or a
    /// section holds "]" — such text would change other lines of the file.
    [[nodiscard]] bool WriteString(std::string_view section, std::string_view key,
                                   std::string_view value);

    /// WriteString of value formatted with "%d".
    [[nodiscard]] bool WriteInt(std::string_view section, std::string_view key, std::int32_t value);

    /// Sets several keys of one section in one atomic replacement; with no entries it only
    /// makes sure the section exists.
    [[nodiscard]] bool WriteStrings(std::string_view section, const Entries& values);

private:
    std::string path_;
};

/// A profile file as it was when ProfileFile::Load read it. Each lookup has the contract of
/// ProfileFile's method of the same name. Cheap to copy; safe to read from several threads.
class ProfileSnapshot {
public:
    ProfileSnapshot(); ///< as a missing file
    ~ProfileSnapshot();
    ProfileSnapshot(const ProfileSnapshot&);
    ProfileSnapshot& operator=(const ProfileSnapshot&);
    ProfileSnapshot(ProfileSnapshot&&) noexcept;
    ProfileSnapshot& operator=(ProfileSnapshot&&) noexcept;

    /// True when the file existed and could be read.
    bool Loaded() const noexcept { return data_ != nullptr; }

    std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                          std::size_t size) const;
    std::int32_t GetInt(std::string_view section, std::string_view key, std::int32_t def) const;
    std::optional<std::string> FindValue(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;
    std::vector<std::string> SectionNames() const;
    ProfileFile::Entries SectionEntries(std::string_view section) const;

    struct Data;

private:
    friend class ProfileFile;
    std::shared_ptr<const Data> data_;
};

/// The profile-file reading of a number: optional leading blanks, an optional sign, the
/// leading digits; 0 without digits; saturated at the 32-bit limits.
std::int32_t ParseProfileInt(std::string_view text) noexcept;

/// How many times this process has read a profile file from disk (each Load, and each read
/// before a write): tests and diagnostics count the reads of a batch with it.
std::uint64_t ProfileFileReads() noexcept;

/// How many writes of profile files have failed in this process, and why the last one did
/// (empty before any): the user-interface tells the user once per change that did not stick.
std::uint64_t ProfileFileWriteFailures() noexcept;
std::string LastProfileWriteFailure();

/// Removes the temporary files that writes of path left behind when their process died in
/// the middle (".NAME.tmp-PID-N" beside the file, ours, and no process PID exists any more).
/// Files of running processes and anything else are left alone. Returns how many went.
std::size_t RemoveStaleTemporaryFiles(const std::string& path);

/// Cuts text to fit a buffer of size characters including the terminator (see GetString).
std::string CutToBuffer(std::string text, std::size_t size);

} // namespace brivanta
