// SPDX-License-Identifier: GPL-3.0-or-later
// Who holds a lock file, as a second start asks before it looks for the running copy's
// window: from the kernel's list of locks, by the file's device and inode.
#include "platform/LockHolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <unistd.h>

namespace brivanta {
namespace {

namespace fs = std::filesystem;

// Checks that LockHolderPid picks the right line out of a kernel-style lock list. Each test gets a
// fresh folder with one empty file, and SetUp notes that file's device and inode in the form the
// list uses. List writes made-up lock lines to a second file, whose path goes to LockHolderPid in
// place of its default source. The last test passes no list and takes a real lock instead.
class LockHolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so it needs a writable string and not a path
        // temporary.
        std::string templ = (fs::temp_directory_path() / "lockholder-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        file = (dir / "TovRask-4418").string();
        std::ofstream(file) << "";
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        char where[64];
        // Device numbers are hex with at least two digits, the inode is decimal: device 8, 1 with
        // inode 1234 gives "08:01:1234".
        std::snprintf(where, sizeof where, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        self = where;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string List(const std::string& lines) {
        const std::string path = (dir / "locks").string();
        std::ofstream(path) << lines;
        return path;
    }

    fs::path dir;
    std::string file;
    std::string self; // the file's "major:minor:inode" as the list writes it
};

TEST_F(LockHolder, ReadsTheHolderOfThisFileOnly) {
    const std::string list = List("1: POSIX  ADVISORY  WRITE 77 " + self + " 0 EOF\n"
                                  "2: FLOCK  ADVISORY  WRITE 88 00:01:1 0 EOF\n"
                                  "3: FLOCK  ADVISORY  WRITE 4321 " + self + " 0 EOF\n"
                                  "3: -> FLOCK  ADVISORY  WRITE 99 " + self + " 0 EOF\n");
    // Of the lines for this file, 77 holds a POSIX lock and 99 only waits ("->"); 88 locks another
    // inode.
    EXPECT_EQ(LockHolderPid(file, list), 4321);
}

TEST_F(LockHolder, NobodyOrNoListOrNoFileGivesNothing) {
    EXPECT_FALSE(LockHolderPid(file, List("2: FLOCK  ADVISORY  WRITE 88 00:01:1 0 EOF\n")));
    EXPECT_FALSE(LockHolderPid(file, List("3: -> FLOCK  ADVISORY  WRITE 99 " + self + " 0 EOF\n")));
    EXPECT_FALSE(LockHolderPid(file, (dir / "no-list").string()));
    EXPECT_FALSE(LockHolderPid((dir / "gone").string(), List("")));
}

TEST_F(LockHolder, TheKernelNamesThisProcessForItsOwnLock) {
    const int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(LockHolderPid(file), static_cast<std::int64_t>(::getpid()));
    ::close(fd);
    // Closing the only descriptor drops the flock, so the holder is gone.
    EXPECT_FALSE(LockHolderPid(file));
}

} // namespace
} // namespace brivanta
