// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RegularFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace brivanta {
namespace {

using test::TempDir;

// Checks that ReadRegularFile returns the bytes of a regular file within a size limit, and for
// anything else returns no bytes but a text naming the problem. The files, link and FIFO are made
// in a temporary directory for each test.
TEST(RegularFile, ReadsAWholeFileUpToTheLimitAndFollowsALink) {
    TempDir dir;
    // The length is given because the content starts with a zero byte, at which a plain literal
    // would end: 3 + 1 + 7 = 11 bytes.
    const std::string path = dir.Write("icon.ico", std::string("\0\x01\x02 picture", 11));
    std::filesystem::create_symlink(path, dir.File("link.ico"));
    for (const std::string& name : {path, dir.File("link.ico")}) {
        // The limit equals the file's size, so it is inclusive.
        const RegularFileRead read = ReadRegularFile(name, 11);
        ASSERT_TRUE(read.Bytes) << read.Problem;
        EXPECT_EQ(*read.Bytes, std::string("\0\x01\x02 picture", 11));
        EXPECT_EQ(read.Problem, "");
    }
    // A file without content is a success: Bytes holds an empty string instead of being absent.
    EXPECT_EQ(ReadRegularFile(dir.Write("empty", ""), 10).Bytes, std::string());
}

// None of these may be read, and none may make the reader wait: a FIFO that nobody writes
// would block an ordinary open for good.
TEST(RegularFile, RefusesAtOnceWhatIsNotASmallRegularFile) {
    TempDir dir;
    const std::string fifo = dir.File("fifo.ico");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        // The limit matters in one row only: 4097 bytes against 4096, a single byte too many.
        std::size_t limit;
        const char* problem;
    } cases[] = {
        {fifo, 1 << 20, "not a regular file"},
        {"/dev/zero", 1 << 20, "not a regular file"},
        {dir.Path().string(), 1 << 20, "not a regular file"},
        {dir.Write("big.ico", std::string(4097, 'x')), 4096, "larger than 4096 bytes"},
        {dir.File("missing.ico"), 1 << 20, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const RegularFileRead read = ReadRegularFile(c.path, c.limit);
        EXPECT_FALSE(read.Bytes);
        EXPECT_EQ(read.Problem, c.problem);
    }
}

} // namespace
} // namespace brivanta
