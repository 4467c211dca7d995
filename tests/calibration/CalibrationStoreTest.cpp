// SPDX-License-Identifier: GPL-3.0-or-later
#include "LatticeFixtures.h"

#include "calibration/CalibrationTable.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brivanta {
namespace {

namespace fs = std::filesystem;

// A Setting.ini in a fresh temporary directory, and a stand-in for the shell's reload that
// reads the calibration keys back into a SettingsStore.
class StoreFixture : public ::testing::Test {
protected:
    // The directory name joins the process id and the running test's name, so tests running side
    // by side, in one process or several, never share an ini file.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("brivanta-calib-store-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so leftovers of an earlier run under the same name
        // are removed before the directory is made.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "Setting.ini").string();
        // The temporary stream closes at the end of this statement, so the seeded file is complete
        // on disk before the test body reads it.
        std::ofstream(path_) << "[SETTING]\nThreshold=150\nProjector Position=0\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The callback captures the fixture and returns a reference to its settings_, so a table given
    // this storage must not reload after the fixture is gone. `iniPresent` is passed on as given
    // and not checked against the disk.
    CalibrationStorage Storage(bool iniPresent) {
        return {path_, iniPresent, [this]() -> const SettingsStore& {
                    ++reloads_;
                    // Parsed afresh on each call, so the reload sees what the build has just
                    // written.
                    const ProfileFile f(path_);
                    // Keys count from 1 and the array from 0: i = 0 reads "Calibration 1-x", i = 8
                    // reads "Calibration 9-x".
                    for (std::size_t i = 0; i < 9; ++i) {
                        const std::string n = std::to_string(i + 1);
                        settings_.GridPoints[i].x = f.GetInt("SETTING", "Calibration " + n + "-x", 0);
                        settings_.GridPoints[i].y = f.GetInt("SETTING", "Calibration " + n + "-y", 0);
                    }
                    for (std::size_t j = 0; j < 16; ++j) {
                        const std::string n = std::to_string(j + 1);
                        settings_.SecondaryPoints[j].x =
                            f.GetInt("SETTING", "Calibration_2 " + n + "-x", 0);
                        settings_.SecondaryPoints[j].y =
                            f.GetInt("SETTING", "Calibration_2 " + n + "-y", 0);
                    }
                    settings_.ProjectorPosition = f.GetInt("SETTING", "Projector Position", 0);
                    return settings_;
                }};
    }

    // Returns the keys in file order with duplicates kept, so comparing the whole list catches a
    // moved, repeated or extra key. Lines without '=', such as the section header, are skipped.
    std::vector<std::string> Keys() const {
        std::ifstream in(path_);
        std::vector<std::string> keys;
        for (std::string line; std::getline(in, line);)
            if (auto eq = line.find('='); eq != std::string::npos)
                keys.push_back(line.substr(0, eq));
        return keys;
    }
    std::string Contents() const {
        std::ostringstream s;
        s << std::ifstream(path_).rdbuf();
        return s.str();
    }

    fs::path dir_;
    std::string path_;
    SettingsStore settings_;
    int reloads_ = 0;
};

TEST_F(StoreFixture, WritesTheKeysInOrderThenReloadsAndWritesThePosition) {
    CalibrationTable t = testing::MakeAxisTable(1024, 768);
    t.SetStorage(Storage(true));
    EXPECT_EQ(t.BuildCalibration(true), StoreOutcome::Stored);
    EXPECT_EQ(reloads_, 1);

    // The first two keys come from SetUp. Projector Position must stay second although it is
    // written again after the reload: the value is replaced in place, not appended.
    std::vector<std::string> expected{"Threshold", "Projector Position", "Calibration-Screen-x",
                                      "Calibration-Screen-y"};
    for (int i = 1; i <= 9; ++i) {
        expected.push_back("Calibration " + std::to_string(i) + "-x");
        expected.push_back("Calibration " + std::to_string(i) + "-y");
    }
    for (int j = 1; j <= 16; ++j) {
        expected.push_back("Calibration_2 " + std::to_string(j) + "-x");
        expected.push_back("Calibration_2 " + std::to_string(j) + "-y");
    }
    EXPECT_EQ(Keys(), expected);

    const ProfileFile f(path_);
    EXPECT_EQ(f.GetInt("SETTING", "Calibration-Screen-x", 0), 1024);
    EXPECT_EQ(f.GetInt("SETTING", "Calibration-Screen-y", 0), 768);
    // The stored points are the extrapolated ones: P[0] moved 8 left and 10 up.
    EXPECT_EQ(f.GetInt("SETTING", "Calibration 1-x", 0), 62);
    EXPECT_EQ(f.GetInt("SETTING", "Calibration 1-y", 0), 30);
    EXPECT_EQ(f.GetInt("SETTING", "Calibration_2 16-y", 0), 450);
    // The reload has put the stored points back into the table, and they must not be moved outward
    // a second time by the same build.
    EXPECT_EQ(t.GridPoints[0], (PixelPoint{62, 30}));
}

TEST_F(StoreFixture, ReloadBringsBackTheStoredPosition) {
    // A calibration that found the picture mirrored: the reload sets the position back to
    // the stored 0, which is then what is written and built.
    CalibrationTable t = testing::MakeAxisTable(1024, 768);
    // Only the table in memory is changed; the file still holds the 0 from SetUp.
    t.ProjectorPosition = projector_position::MirroredX;
    t.SetStorage(Storage(true));
    EXPECT_EQ(t.BuildCalibration(true), StoreOutcome::Stored);
    EXPECT_EQ(t.ProjectorPosition, 0);
    // The default of -1 tells a missing key apart from a stored 0.
    EXPECT_EQ(ProfileFile(path_).GetInt("SETTING", "Projector Position", -1), 0);
    EXPECT_EQ(t.GridPoints[0], (PixelPoint{70, 40})); // no extrapolation with position 2
    EXPECT_EQ(t.Lookup(70, 40).Point, (PixelPoint{0, 0}));
}

TEST_F(StoreFixture, WithoutTheSettingsFileNothingIsWrittenOrReloaded) {
    const std::string before = Contents();
    CalibrationTable t = testing::MakeAxisTable(1024, 768);
    // The file does exist on disk here; the false flag alone must keep the build from touching it.
    t.SetStorage(Storage(false));
    EXPECT_EQ(t.BuildCalibration(true), StoreOutcome::NoSettingsFile);
    EXPECT_EQ(reloads_, 0);
    EXPECT_EQ(Contents(), before);
    EXPECT_EQ(t.GridPoints[0], (PixelPoint{62, 30})); // the calibration lives in memory
    // Without a request to store, the outcome is NotRequested even though the storage also reports
    // no settings file.
    EXPECT_EQ(t.BuildCalibration(false), StoreOutcome::NotRequested);
}

TEST_F(StoreFixture, FailedWriteKeepsTheNewCalibrationInMemory) {
    CalibrationTable t = testing::MakeAxisTable(1024, 768);
    CalibrationStorage storage = Storage(true);
    // The "missing" directory is never created, so the file cannot be opened for writing. The
    // reload callback still points at the intact path_, so a wrongly made reload would succeed and
    // show in the counter.
    storage.SettingsPath = (dir_ / "missing" / "Setting.ini").string();
    t.SetStorage(storage);
    EXPECT_EQ(t.BuildCalibration(true), StoreOutcome::WriteFailed);
    EXPECT_EQ(reloads_, 0); // a reload would have brought back the old points
    EXPECT_EQ(t.GridPoints[0], (PixelPoint{62, 30}));
    // The lookup table itself was built as well, not just the points kept.
    EXPECT_EQ(t.Lookup(270, 240).Status, LookupStatus::Mapped);
}

TEST(LoadPoints, TakesPointsPositionAndTargetsFromTheSettings) {
    SettingsStore s;
    // The last element of each array is set, so a copy loop that stops early fails, and the
    // differing values expose swapped fields.
    s.GridPoints[8].x = 7;
    s.GridPoints[8].y = 9;
    s.SecondaryPoints[15].y = -3;
    s.ProjectorPosition = 3;
    s.CalibrationSize = 20;
    s.CalibrationShiftX = 4;
    s.CalibrationShiftY = 5;
    CalibrationTable t;
    t.LoadPoints(s);
    EXPECT_EQ(t.GridPoints[8], (PixelPoint{7, 9}));
    EXPECT_EQ(t.SecondaryPoints[15], (PixelPoint{0, -3}));
    EXPECT_EQ(t.ProjectorPosition, 3);
    EXPECT_EQ(t.Targets.Size, 20);
    EXPECT_EQ(t.Targets.ShiftX, 4);
    EXPECT_EQ(t.Targets.ShiftY, 5);
}

} // namespace
} // namespace brivanta
