// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace brivanta {

/// What ReadRegularFile found.
struct RegularFileRead {
    std::optional<std::string> Bytes; ///< the whole file; empty when it was not read
    std::string Problem;              ///< why it was not read, for the log; empty when it was
};

/// Reads a whole file of at most `limit` bytes, only when it is a regular file (a link to one
/// counts). A FIFO, a device, a socket or a directory is refused without waiting on it, as is
/// a file that grows past the limit while it is read.
[[nodiscard]] RegularFileRead ReadRegularFile(const std::string& path, std::size_t limit);

} // namespace brivanta
