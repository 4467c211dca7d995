// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProgramDir.h"

#include <unistd.h>

#include <array>

namespace brivanta {

// Finds the running executable's folder by cutting the target of the /proc/self/exe link after its
// last slash.
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ProgramDirectory() {
    constexpr std::size_t kMaxPath = 260;
    std::array<char, kMaxPath + 1> buf{};
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink adds no terminating null, so n alone gives the length; 260 or more bytes are
    // refused.
    if (n <= 0 || static_cast<std::size_t>(n) > kMaxPath - 1)
        return {};
    return DirectoryOf(std::string(buf.data(), static_cast<std::size_t>(n)));
}

} // namespace brivanta
