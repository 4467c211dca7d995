// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsFileChoice.h"

#include "support/ReadOnlyDir.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace brivanta {
namespace {

using test::ScopedEnv;
using test::TempDir;

/// A program directory with a shipped Setting.ini and a home with its own XDG folder.
class SettingsFileChoiceTest : public ::testing::Test {
protected:
    // Declared before the two environment guards, since their initialisers call `dir.File` and
    // members are constructed in declaration order.
    TempDir dir;
    ScopedEnv home{"HOME", dir.File("home")};
    ScopedEnv configHome{"XDG_CONFIG_HOME", dir.File("config")};
    // The CRLF line ends are deliberate: a copy made in text mode or rewritten line by line would
    // no longer compare equal to this string.
    const std::string shipped = "[SETTING]\r\nThreshold=150\r\nPen Width=3\r\n";

    void SetUp() override { dir.Write("prog/Setting.ini", shipped); }
    // Ends in a slash because the tests append the bare file name to it.
    std::string ProgramDir() const { return dir.File("prog") + "/"; }
    std::string UserFile() const { return dir.File("config/brivanta/Setting.ini"); }
    /// The program directory as an installed one, as the build names it.
    SettingsFileChoice LocateInstalled() const { return LocateSettingsFile(ProgramDir(), ProgramDir()); }
};

TEST_F(SettingsFileChoiceTest, WritableProgramDirectoryKeepsTheFileBesideTheProgram) {
    // The second argument names the installed directory. It differs from the program directory
    // here, so only the directory's writability decides.
    const SettingsFileChoice at = LocateSettingsFile(ProgramDir(), dir.File("elsewhere/"));
    EXPECT_EQ(at.Path, ProgramDir() + "Setting.ini");
    EXPECT_FALSE(at.PerUser);
    EXPECT_EQ(at.Problem, "");
    EXPECT_FALSE(std::filesystem::exists(dir.File("config/brivanta"))) << "nothing made for the user";
}

TEST_F(SettingsFileChoiceTest, InstalledProgramCopiesTheShippedFileOnceAndKeepsTheUsersAfterwards) {
    const SettingsFileChoice first = LocateInstalled();
    EXPECT_EQ(first.Path, UserFile());
    EXPECT_TRUE(first.PerUser);
    EXPECT_NE(first.Reason.find("copied from " + ProgramDir() + "Setting.ini"), std::string::npos)
        << first.Reason;
    EXPECT_EQ(dir.Read("config/brivanta/Setting.ini"), shipped) << "byte for byte, line ends kept";
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("config/brivanta").c_str(), &st), 0);
    // Masking with 0777 drops the file type bits from `st_mode`, so only the permissions are
    // compared: all for the owner, none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the new directory is the user's own";

    // The user's changes survive later starts and a newer shipped file.
    dir.Write("config/brivanta/Setting.ini", "[SETTING]\nThreshold=230\n");
    // The shipped file now differs both from its first version and from the user's text, so a
    // second copy of either kind would show in the read below.
    dir.Write("prog/Setting.ini", shipped + "Flip=1\n");
    const SettingsFileChoice again = LocateInstalled();
    EXPECT_EQ(again.Path, UserFile());
    EXPECT_EQ(dir.Read("config/brivanta/Setting.ini"), "[SETTING]\nThreshold=230\n");
    // `Reason` mentions a copy just on the start that made one, so its absence here shows that no
    // copy took place.
    EXPECT_EQ(again.Reason.find("copied"), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("config/brivanta")))
        EXPECT_EQ(entry.path().filename(), "Setting.ini") << "no temporary file is left";
}

TEST_F(SettingsFileChoiceTest, InstalledProgramWithoutShippedFileStillUsesTheUsersPlace) {
    // With nothing to copy, the choice must still fall on the user's path, and the folder must be
    // made although the file is not.
    std::filesystem::remove(ProgramDir() + "Setting.ini");
    const SettingsFileChoice at = LocateInstalled();
    EXPECT_EQ(at.Path, UserFile());
    EXPECT_FALSE(std::filesystem::exists(UserFile()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("config/brivanta")))
        << "the writers can create the file there";
}

TEST_F(SettingsFileChoiceTest, UserPlaceFollowsXdgRules) {
    {
        // The XDG rules accept absolute paths alone, so a relative value counts as unset and the
        // path comes from `HOME` plus `.config`. The guard hides the fixture's value until the
        // block ends.
        ScopedEnv relative{"XDG_CONFIG_HOME", "not/absolute"};
        EXPECT_EQ(LocateInstalled().Path, dir.File("home/.config/brivanta/Setting.ini"));
    }
    {
        // With both variables gone no user path can be built, so the installed program falls back
        // to its own directory and `PerUser` stays false.
        ScopedEnv unset{"XDG_CONFIG_HOME", std::nullopt};
        ScopedEnv noHome{"HOME", std::nullopt};
        const SettingsFileChoice at = LocateInstalled();
        EXPECT_EQ(at.Path, ProgramDir() + "Setting.ini") << "nowhere else to go";
        EXPECT_FALSE(at.PerUser);
    }
}

// A file where the user's folder belongs stops its creation for root too.
TEST_F(SettingsFileChoiceTest, UserPlaceThatCannotBeMadeIsStillChosenAndTheUserIsTold) {
    // A plain file named `config` makes creating `config/brivanta` fail with "Not a directory",
    // the system text that the expected message quotes.
    dir.Write("config", "a file where the directory should be");
    const SettingsFileChoice at = LocateInstalled();
    EXPECT_EQ(at.Path, UserFile());
    EXPECT_TRUE(at.PerUser);
    EXPECT_EQ(at.Problem, "Brivanta cannot keep its settings: the program is installed in " + ProgramDir() +
                              ", and the folder " + dir.File("config/brivanta/") +
                              " could not be made (Not a directory).\nSet XDG_CONFIG_HOME to a folder you "
                              "can write: the settings then go to brivanta/Setting.ini in it.");
}

TEST_F(SettingsFileChoiceTest, ReadOnlyProgramDirectoryMovesTheFileToTheUser) {
    // Declared outside the block so that the result outlives the read-only guard and is checked
    // after the guard has ended.
    SettingsFileChoice at;
    {
        const test::ReadOnlyDir readOnly(ProgramDir());
        // Where the directory cannot be made read-only the case cannot be set up, so the test is
        // skipped instead of failing.
        if (!readOnly.Ok())
            GTEST_SKIP() << readOnly.Problem();
        // The installed directory is again a different one, so the move to the user's place comes
        // from the failed write access alone.
        at = LocateSettingsFile(ProgramDir(), dir.File("elsewhere/"));
    }
    EXPECT_EQ(at.Path, UserFile());
    EXPECT_EQ(at.Problem, "");
    EXPECT_EQ(dir.Read("config/brivanta/Setting.ini"), shipped);
}

TEST_F(SettingsFileChoiceTest, ReadOnlyProgramDirectoryAndHomeSayWhereTheSettingsCouldGo) {
    dir.Write("config", "a file where the directory should be");
    SettingsFileChoice at;
    {
        const test::ReadOnlyDir readOnly(ProgramDir());
        if (!readOnly.Ok())
            GTEST_SKIP() << readOnly.Problem();
        at = LocateSettingsFile(ProgramDir(), dir.File("elsewhere/"));
    }
    EXPECT_EQ(at.Path, UserFile());
    // Unlike the message for an installed program, this one offers two ways out: making the
    // program directory writable or setting `XDG_CONFIG_HOME`.
    EXPECT_EQ(at.Problem, "Brivanta cannot keep its settings: the program directory " + ProgramDir() +
                              " cannot be written, and the folder " + dir.File("config/brivanta/") +
                              " could not be made (Not a directory).\nMake " + ProgramDir() +
                              " writable, or set XDG_CONFIG_HOME to a folder you can write: the "
                              "settings then go to brivanta/Setting.ini in it.");

    ScopedEnv unset{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv noHome{"HOME", std::nullopt};
    // The first guard ended with its block, so the directory has to be made read-only again for
    // this call.
    const test::ReadOnlyDir readOnly(ProgramDir());
    EXPECT_NE(LocateSettingsFile(ProgramDir(), dir.File("elsewhere/"))
                  .Problem.find("there is no home directory (HOME) for a copy of its own"),
              std::string::npos);
}

} // namespace
} // namespace brivanta
