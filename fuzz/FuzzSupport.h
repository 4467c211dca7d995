// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets share: a private scratch directory and a check that reports a broken
// expectation as a finding (libFuzzer stops at the abort and keeps the input).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace brivanta::fuzz {

/// A directory of this process, made once and removed at exit.
inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") +
                            "/brivanta-fuzz-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr)
            std::abort();
        static const std::string removeAtExit = templ;
        std::atexit([] { std::system(("rm -rf '" + removeAtExit + "'").c_str()); });
        return templ;
    }();
    return dir;
}

/// Writes bytes to name in the scratch directory and returns its path.
inline std::string WriteScratch(const std::string& name, std::string_view bytes) {
    const std::string path = ScratchDir() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                   static_cast<std::streamsize>(bytes.size()));
    return path;
}

#define FUZZ_CHECK(condition)                                                                \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__,      \
                         #condition);                                                        \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

} // namespace brivanta::fuzz
