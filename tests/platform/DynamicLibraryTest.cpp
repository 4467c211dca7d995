// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DynamicLibrary.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace brivanta {
namespace {

// Tests loading a shared library through its whole life, from opening by path and looking up
// symbols to unloading when the handle is reset, then the paths that must be refused and the
// system's library directory.
TEST(DynamicLibraryTest, LoadsLooksUpAndUnloads) {
    auto lib = OpenDynamicLibrary(TEST_MODULE_PATH);
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->Path(), TEST_MODULE_PATH);
    const auto answer = lib->Function<int (*)()>("BrivantaTestAnswer");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib->Symbol("NoSuchSymbol"), nullptr);
    EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(answer)), TEST_MODULE_PATH);

    EXPECT_TRUE(IsDynamicLibraryLoaded(TEST_MODULE_PATH));
    // The handle is the module's last user, so resetting it unloads the module; the function
    // pointer must not be called after this.
    lib.reset();
    EXPECT_FALSE(IsDynamicLibraryLoaded(TEST_MODULE_PATH));
}

TEST(DynamicLibraryTest, NamesThatAreNotLookedFor) {
    test::TempDir dir;
    const std::string longDir = dir.File(std::string(200, 'd'));
    std::filesystem::create_directories(longDir);
    // Split over a directory and a file because Linux file systems commonly limit a single name to
    // 255 bytes.
    const std::string tooLong = longDir + "/" + std::string(60, 'n') + ".so";
    ASSERT_GT(tooLong.size(), DynamicLibrary::kMaxPath);
    // A real module lies at the long path, so the refusal cannot come from a missing or broken
    // file.
    std::filesystem::copy_file(TEST_MODULE_PATH, tooLong);

    EXPECT_FALSE(OpenDynamicLibrary(tooLong)) << "longer than 260 characters";
    EXPECT_FALSE(OpenDynamicLibrary(""));
    EXPECT_FALSE(OpenDynamicLibrary("libc.so.6")) << "a bare name would search the library path";
    EXPECT_FALSE(OpenDynamicLibrary(dir.File("missing.so")));
    dir.Write("garbage.so", "not an ELF file");
    EXPECT_FALSE(OpenDynamicLibrary(dir.File("garbage.so")));
}

TEST(DynamicLibraryTest, SystemDirectoryHoldsTheCLibrary) {
    const std::string dir = SystemLibraryDirectory();
    ASSERT_FALSE(dir.empty());
    // Callers append a file name directly, as the check below does.
    EXPECT_EQ(dir.back(), '/');
    struct stat st {};
    EXPECT_EQ(::stat((dir + "libc.so.6").c_str(), &st), 0) << dir;
}

} // namespace
} // namespace brivanta
