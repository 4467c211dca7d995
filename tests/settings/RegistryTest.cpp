// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Registry.h"

#include "settings/ProfileFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brivanta {
namespace {

using test::ScopedEnv;
using test::TempDir;

/// A home with its own XDG folders: the user's file and two machine-wide folders.
class RegistryTest : public ::testing::Test {
protected:
    // Has to stay the first member, because the initialisers of the environment variables below
    // call dir.File.
    TempDir dir;
    ScopedEnv home{"HOME", dir.File("home")};
    ScopedEnv configHome{"XDG_CONFIG_HOME", dir.File("user")};
    // The folders are searched from left to right, so sys1 comes before sys2. The relative entry
    // in front must be skipped, since XDG allows only absolute paths.
    ScopedEnv configDirs{"XDG_CONFIG_DIRS", "relative/ignored:" + dir.File("sys1") + ":" + dir.File("sys2")};

    std::string UserFile() const { return dir.File("user/Brivanta/registry.ini"); }
};

TEST_F(RegistryTest, RootKeysMapFromWindowsHandles) {
    // These are the fixed values of HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. Other roots, such as
    // 0x80000000 for HKEY_CLASSES_ROOT, have no file here and give an empty result.
    EXPECT_EQ(RegistryRootFromHkey(0x80000001), RegistryRoot::CurrentUser);
    EXPECT_EQ(RegistryRootFromHkey(0x80000002), RegistryRoot::LocalMachine);
    EXPECT_FALSE(RegistryRootFromHkey(0x80000000).has_value());
}

TEST_F(RegistryTest, FilePathsFollowXdgDirectories) {
    // The user's path is returned although the file does not exist yet, because it is also the
    // place to write to. The machine-wide path is found by searching, so it is empty until one of
    // the folders has the file.
    EXPECT_EQ(RegistryFilePath(RegistryRoot::CurrentUser), UserFile());
    EXPECT_EQ(RegistryFilePath(RegistryRoot::LocalMachine), "");
    dir.Write("sys2/Brivanta/registry.ini", "[Software\\Brivanta]\n");
    EXPECT_EQ(RegistryFilePath(RegistryRoot::LocalMachine), dir.File("sys2/Brivanta/registry.ini"));
    // An empty file in sys1 is enough to hide the one in sys2: the first existing file is taken,
    // and files are not merged.
    dir.Write("sys1/Brivanta/registry.ini", "");
    EXPECT_EQ(RegistryFilePath(RegistryRoot::LocalMachine), dir.File("sys1/Brivanta/registry.ini"));
}

TEST_F(RegistryTest, DefaultsWithoutXdgVariables) {
    // nullopt removes the variable, so the user's path falls back to .config below HOME.
    ScopedEnv noHome{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv noDirs{"XDG_CONFIG_DIRS", std::nullopt};
    EXPECT_EQ(RegistryFilePath(RegistryRoot::CurrentUser), dir.File("home/.config/Brivanta/registry.ini"));
    // A relative folder is treated as if the variable were not set.
    ScopedEnv relative{"XDG_CONFIG_HOME", "not/absolute"};
    EXPECT_EQ(RegistryFilePath(RegistryRoot::CurrentUser), dir.File("home/.config/Brivanta/registry.ini"));
}

TEST_F(RegistryTest, ReadsStringsAndNumbers) {
    dir.Write("user/Brivanta/registry.ini",
              "[Software\\Brivanta]\nPID=0a12,0b34\nPen Width=7\nPen Color=4294967295\nBad=12x\nNeg=-5\n");
    // Opening needs the section to exist; a file alone is not enough. Names match without regard
    // to case, as the next line shows.
    ASSERT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, "Software\\Other").has_value());
    const auto key = RegistryKey::Open(RegistryRoot::CurrentUser, "software\\brivanta");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->ReadString("PID", 200), "0a12,0b34");
    // Size 5 leaves room for 4 characters, so the list is cut after its first entry.
    EXPECT_EQ(key->ReadString("PID", 5), "0a12");
    EXPECT_FALSE(key->ReadString("VID", 200).has_value());
    EXPECT_EQ(key->ReadNumber("pen width"), 7);
    // 4294967295 is 0xFFFFFFFF, which read as a signed 32-bit number is -1.
    EXPECT_EQ(key->ReadNumber("Pen Color"), -1); // a DWORD's bit pattern
    EXPECT_EQ(key->ReadNumber("Neg"), -5);
    // Stricter than ProfileFile::GetInt, which would take the leading 12: here the whole value has
    // to be a number.
    EXPECT_FALSE(key->ReadNumber("Bad").has_value());
    EXPECT_FALSE(key->ReadNumber("Missing").has_value());
}

TEST_F(RegistryTest, OverlongPathIsNotFound) {
    // "Software\" has 9 characters, so the path is 269 long. Its section really is in the file,
    // which shows that the length alone makes the lookup fail.
    const std::string longPath = "Software\\" + std::string(260, 'x');
    dir.Write("user/Brivanta/registry.ini", "[" + longPath + "]\nA=1\n");
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, longPath).has_value());
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, "").has_value());
}

TEST_F(RegistryTest, CopiesMachineKeyWithSubkeysIntoNewUserFile) {
    // BrivantaOther begins with the same letters but is a neighbour, not a subkey. Only names that
    // go on with a backslash belong to the copied key, so the copy must leave it out.
    dir.Write("sys1/Brivanta/registry.ini",
              "[Software\\Brivanta]\nPID=0a12\nThreshold=210\n[Software\\Brivanta\\Sub]\nX=1\n"
              "[Software\\BrivantaOther]\nY=2\n");
    ASSERT_FALSE(std::filesystem::exists(UserFile()));
    EXPECT_TRUE(CopyRegistryKey(RegistryRoot::LocalMachine, "Software\\Brivanta", RegistryRoot::CurrentUser,
                                "Software\\Brivanta"));
    const auto key = RegistryKey::Open(RegistryRoot::CurrentUser, "Software\\Brivanta");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->ReadNumber("Threshold"), 210);
    EXPECT_EQ(key->ReadString("PID", 200), "0a12");
    const ProfileFile user(UserFile());
    EXPECT_EQ(user.SectionNames(), (std::vector<std::string>{"Software\\Brivanta", "Software\\Brivanta\\Sub"}));
    // The copy also had to create the folder, and only its owner may enter it.
    EXPECT_EQ(std::filesystem::status(dir.File("user/Brivanta")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(RegistryTest, CopyOverwritesValuesAndKeepsOthers) {
    dir.Write("sys1/Brivanta/registry.ini", "[Software\\Brivanta]\nA=1\n");
    dir.Write("user/Brivanta/registry.ini", "; mine\n[Software\\Brivanta]\nA=0\nB=2\n");
    EXPECT_TRUE(CopyRegistryKey(RegistryRoot::LocalMachine, "Software\\Brivanta", RegistryRoot::CurrentUser,
                                "Software\\Brivanta"));
    // The copy merges into the existing section: A takes the machine's value, while B and the
    // comment line stay.
    EXPECT_EQ(dir.Read("user/Brivanta/registry.ini"), "; mine\n[Software\\Brivanta]\nA=1\nB=2\n");
}

TEST_F(RegistryTest, CopyOfEmptyKeyCreatesTheKey) {
    dir.Write("sys1/Brivanta/registry.ini", "[Software\\Brivanta]\n");
    EXPECT_TRUE(CopyRegistryKey(RegistryRoot::LocalMachine, "Software\\Brivanta", RegistryRoot::CurrentUser,
                                "Software\\Brivanta"));
    // A section header without values is enough for a key to exist, so the copy has to write the
    // bare header too.
    EXPECT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, "Software\\Brivanta").has_value());
}

TEST_F(RegistryTest, CopyWithoutSourceFailsAndCreatesNothing) {
    // Neither machine-wide folder has a file, so there is no source. The check for the source has
    // to come before the user's file is created, or an empty one would be left behind.
    EXPECT_FALSE(CopyRegistryKey(RegistryRoot::LocalMachine, "Software\\Brivanta", RegistryRoot::CurrentUser,
                                 "Software\\Brivanta"));
    EXPECT_FALSE(std::filesystem::exists(UserFile()));
}

} // namespace
} // namespace brivanta
