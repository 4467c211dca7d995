#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brivanta {

/// An INI file read and written key by key with the semantics programs expect of profile
/// files: sections and keys match without regard to case, nothing is cached (every call reads
/// the file as it is now), and a write changes one line and keeps every other line.
class ProfileFile {
public:
    explicit ProfileFile(std::string path);

    const std::string& Path() const noexcept { return path_; }

    /// True when the path names an existing regular file.
    bool Exists() const;

    /// The value of key in section, or def when the file, section or key is missing; cut to
    /// size - 1 characters (size 0 gives an empty text).
    std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                          std::size_t size) const;

    /// The value as a decimal integer: an optional sign and the leading digits, 0 when there
    /// are none; def when the key is missing.
    std::int32_t GetInt(std::string_view section, std::string_view key, std::int32_t def) const;

    /// Sets key in section, creating the file, the section or the key as needed. The file is
    /// replaced atomically, so a crash leaves the old or the new file, never half of one.
    [[nodiscard]] bool WriteString(std::string_view section, std::string_view key,
                                   std::string_view value);

    /// WriteString of value formatted with "%d".
    [[nodiscard]] bool WriteInt(std::string_view section, std::string_view key, std::int32_t value);

private:
    std::string path_;
};

} // namespace brivanta
