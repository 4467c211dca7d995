// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivanta {

RegularFileRead ReadRegularFile(const std::string& path, std::size_t limit) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come; the type
    // is checked on the open file, so that a file swapped in after a look is not read either.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {std::nullopt, std::strerror(errno)};
    struct stat st {};
    RegularFileRead result;
    if (::fstat(fd, &st) != 0) {
        result.Problem = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        result.Problem = "not a regular file";
    } else if (static_cast<std::size_t>(st.st_size) > limit) {
        result.Problem = "larger than " + std::to_string(limit) + " bytes";
    } else {
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t have = 0;
        for (;;) {
            // One byte of room past the limit tells a file that grew from one that did not.
            if (have == bytes.size())
                bytes.resize(std::min(limit + 1, bytes.size() * 2 + 4096));
            const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result.Problem = std::strerror(errno);
                break;
            }
            if (n == 0)
                break;
            have += static_cast<std::size_t>(n);
            if (have > limit) {
                result.Problem = "larger than " + std::to_string(limit) + " bytes";
                break;
            }
        }
        if (result.Problem.empty()) {
            bytes.resize(have);
            result.Bytes = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

} // namespace brivanta
