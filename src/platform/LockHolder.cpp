// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LockHolder.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace brivanta {

// Finds a lock's holder by reading the device and inode of the file at path, then scanning the
// list for the first granted FLOCK entry with the same numbers. A line that does not parse or
// match is skipped, so one odd entry does not end the search.
std::optional<std::int64_t> LockHolderPid(const std::string& path, const std::string& locksList) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    std::ifstream in(locksList);
    if (!in)
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:02:131090 0 EOF"; a waiting lock has "->" before
    // its type and holds nothing. Device numbers are hexadecimal, the inode decimal.
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string ordinal, kind, mode, access, pid, where;
        if (!(words >> ordinal >> kind) || kind == "->")
            continue;
        if (kind != "FLOCK" || !(words >> mode >> access >> pid >> where))
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        char c1 = 0, c2 = 0;
        std::istringstream w(where);
        // For 08:02:131090 this reads major 8, minor 2 and inode 131090; without the switch back
        // to std::dec the inode digits would be read as hexadecimal.
        if (!(w >> std::hex >> major >> c1 >> minor >> c2 >> std::dec >> inode) || c1 != ':' ||
            c2 != ':')
            continue;
        if (major != ::major(st.st_dev) || minor != ::minor(st.st_dev) || inode != st.st_ino)
            continue;
        std::int64_t holder = 0;
        const auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), holder);
        // The whole word must be a number above 0, otherwise the scan goes on.
        if (ec == std::errc() && end == pid.data() + pid.size() && holder > 0)
            return holder;
    }
    return std::nullopt;
}

} // namespace brivanta
