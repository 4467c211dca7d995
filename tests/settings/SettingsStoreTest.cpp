// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsStore.h"

#include "settings/ProfileFile.h"
#include "settings/Registry.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace brivanta {
namespace {

using test::ScopedEnv;
using test::TempDir;

/// Every scalar of the store with its key, for comparing whole stores.
std::vector<std::pair<std::string, std::int64_t>> Scalars(const SettingsStore& s) {
    // The names are the keys of the settings file, except `PenCanvasAuto` and `PenCanvasLayer`,
    // which are both decoded from "Pen Button Mode". Code that looks these names up in a file has
    // to treat those two apart. A scalar left out here escapes the whole-store comparisons below.
    std::vector<std::pair<std::string, std::int64_t>> v{
        {"Operation Mode", s.OperationMode}, {"Pen Color", s.PenColor}, {"Pen Width", s.PenWidth},
        {"CheckEnv Threshold", s.CheckEnvThreshold}, {"Threshold", s.Threshold},
        {"Transparency", s.Transparency}, {"SIDE", s.Side}, {"RButton Ticks", s.RButtonTicks},
        {"PenCanvasAuto", s.PenCanvasAuto}, {"PenCanvasLayer", s.PenCanvasLayer},
        {"Mouse Down Move Speed", s.MouseDownMoveSpeed}, {"Draw Sensitivity", s.DrawSensitivity},
        {"Draw Sensitivity-x", s.DrawSensitivityX}, {"Draw Sensitivity-y", s.DrawSensitivityY},
        {"Calibration Shift X", s.CalibrationShiftX}, {"Calibration Shift Y", s.CalibrationShiftY},
        {"Calibration Size", s.CalibrationSize}, {"Draw Line Smooth Enable", s.DrawLineSmoothEnable},
        {"Mouse Sensitivity", s.MouseSensitivity}, {"JPEG Compress Ratio", s.JpegCompressRatio},
        {"Flip", s.Flip}, {"Projector Position", s.ProjectorPosition}};
    // Keys count from 1 and the array from 0: `GridPoints[8]` belongs to "Calibration 9-x" and
    // "Calibration 9-y".
    for (std::size_t i = 0; i < s.GridPoints.size(); ++i) {
        v.push_back({"Calibration " + std::to_string(i + 1) + "-x", s.GridPoints[i].x});
        v.push_back({"Calibration " + std::to_string(i + 1) + "-y", s.GridPoints[i].y});
    }
    for (std::size_t i = 0; i < s.SecondaryPoints.size(); ++i) {
        v.push_back({"Calibration_2 " + std::to_string(i + 1) + "-x", s.SecondaryPoints[i].x});
        v.push_back({"Calibration_2 " + std::to_string(i + 1) + "-y", s.SecondaryPoints[i].y});
    }
    return v;
}

/// A program folder and an account whose registry files live in the temporary folder.
class SettingsTest : public ::testing::Test {
protected:
    // Must stay the first member, because the environment guards below build their values from it.
    TempDir dir;
    ScopedEnv home{"HOME", dir.File("home")};
    // The user's registry is the file `Brivanta/registry.ini` below this folder, and the machine's
    // is the same path below `XDG_CONFIG_DIRS`. Both point into the temporary folder, so the tests
    // neither read nor change the account's real settings.
    ScopedEnv configHome{"XDG_CONFIG_HOME", dir.File("user")};
    ScopedEnv configDirs{"XDG_CONFIG_DIRS", dir.File("machine")};

    // Writes the text under a `[SETTING]` header and returns a location marked as having the file,
    // with no function for copying the machine key. A later call replaces the file, so one test
    // can load several versions in turn.
    SettingsLocation Ini(const std::string& text) {
        return {dir.Write("prog/Setting.ini", "[SETTING]\n" + text), true, {}};
    }
    // Names the same path but marks the file as absent, which sends `LoadSettings` to the
    // registry. The mark is what counts, not the disk.
    SettingsLocation NoIni(std::function<bool()> copy = {}) {
        return {dir.File("prog/Setting.ini"), false, std::move(copy)};
    }
    // The returned function counts through the pointer and then does the actual copy from the
    // machine's key to the user's. The counter has to outlive each location that holds the
    // function.
    static std::function<bool()> RealCopy(int* calls) {
        return [calls] {
            ++*calls;
            return CopyRegistryKey(RegistryRoot::LocalMachine, kSettingsRegistryKey, RegistryRoot::CurrentUser,
                                   kSettingsRegistryKey);
        };
    }
};

TEST_F(SettingsTest, NoFileNoRegistryGivesExactlyTheDefaults) {
    SettingsStore store;
    LoadSettings(store, NoIni());
    SettingsStore expected;
    // A fresh store has this flag off. Loading turns it on, because a missing "Pen Button Mode" is
    // read as 1.
    expected.PenCanvasAuto = true; // the default "Pen Button Mode" 1
    EXPECT_EQ(Scalars(store), Scalars(expected));
    EXPECT_EQ(store.Flip, 0);
    EXPECT_TRUE(store.CameraEntries.empty());
    // Loading must not create the user's registry file as a side effect when there is nothing to
    // copy.
    EXPECT_FALSE(std::filesystem::exists(dir.File("user/Brivanta/registry.ini")));

    store.Flip = 1; // a reload from the registry keeps "Flip"
    LoadSettings(store, NoIni());
    EXPECT_EQ(store.Flip, 1);
}

TEST_F(SettingsTest, ThresholdsKeepLowEightBits) {
    SettingsStore store;
    // 300 is 256 + 44, so its low byte is 44, and -1 has all bits set, so its low byte is 255.
    // Values are neither clamped nor refused.
    LoadSettings(store, Ini("Threshold=300\nCheckEnv Threshold=-1\n"));
    EXPECT_EQ(store.Threshold, 44);
    EXPECT_EQ(store.CheckEnvThreshold, 255);
}

// `Pid` and `Vid` are the raw comma lists of the file, `Pids` is the whole list expected from the
// first, and `Entries` holds the pairs expected from both.
struct IdCase {
    const char* Name;
    const char* Pid;
    const char* Vid;
    std::vector<std::string> Pids;
    std::vector<CameraEntry> Entries;
};

class CameraIds : public SettingsTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(CameraIds, PairByPosition) {
    const IdCase& c = GetParam();
    SettingsStore store;
    // Had the load appended to the list, this pair would still be in front of the expected ones.
    store.CameraEntries.push_back({"old", "old"}); // a reload starts the list afresh
    LoadSettings(store, Ini(std::string("PID=") + c.Pid + "\nVID=" + c.Vid + "\n"));
    EXPECT_EQ(store.PidList, c.Pids);
    EXPECT_EQ(store.CameraEntries, c.Entries);
}

// Pieces are trimmed and empty ones dropped before pairing, so "1234,,5678" still gives 5678 to
// the second PID. Pairing stops at the shorter list, while `PidList` keeps its unpaired pieces. A
// piece is cut to nine characters and a list ends at ten pieces. With an empty `VID` there are no
// pairs, although `PidList` is filled.
INSTANTIATE_TEST_SUITE_P(
    Settings, CameraIds,
    ::testing::Values(
        IdCase{"ShorterListDecides", "0a12,0b34", "1234", {"0a12", "0b34"}, {{"0a12", "1234"}}},
        IdCase{"EmptyPiecesSkipped", ",0a12,,0b34,", "1234,,5678", {"0a12", "0b34"}, {{"0a12", "1234"}, {"0b34", "5678"}}},
        IdCase{"BlanksAroundPiecesDropped", " 0a12 , 0b34", "1234, 5678", {"0a12", "0b34"}, {{"0a12", "1234"}, {"0b34", "5678"}}},
        IdCase{"LongPieceCutToNine", "0123456789abc", "1234", {"012345678"}, {{"012345678", "1234"}}},
        IdCase{"AtMostTenPieces", "1,2,3,4,5,6,7,8,9,10,11,12", "", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {}},
        IdCase{"Empty", "", "", {}, {}}),
    [](const auto& row) { return std::string(row.param.Name); });

// One store is reused for the whole sequence, so each step starts from the flags that the previous
// load left. The order of the steps matters for the out-of-range one.
TEST_F(SettingsTest, PenButtonModeDecoding) {
    SettingsStore store;
    LoadSettings(store, Ini("Pen Button Mode=2\n"));
    EXPECT_TRUE(store.PenCanvasLayer);
    EXPECT_FALSE(store.PenCanvasAuto);
    // 7 is outside 0 to 2 and changes neither flag, so the result of mode 2 is still there. On a
    // fresh store both flags would stay off.
    LoadSettings(store, Ini("Pen Button Mode=7\n"));
    EXPECT_TRUE(store.PenCanvasLayer);
    EXPECT_FALSE(store.PenCanvasAuto);
    LoadSettings(store, Ini("Pen Button Mode=1\n"));
    EXPECT_FALSE(store.PenCanvasLayer);
    EXPECT_TRUE(store.PenCanvasAuto);
    // Mode 0 is in range, so it actively clears the flag that mode 1 had set.
    LoadSettings(store, Ini("Pen Button Mode=0\n"));
    EXPECT_FALSE(store.PenCanvasLayer);
    EXPECT_FALSE(store.PenCanvasAuto);
}

// The pen's two keys take their default for anything but a number that fits, where the
// other keys read the leading digits of any text (a colour of -1 would be white ink).
struct PenValueCase {
    // Names the row in the test's name, so it has to be unique and hold nothing but letters,
    // digits and underscores.
    const char* name;
    const char* line; ///< the key's line in the file; "" for none
    // The colour and width expected after the load. Rows that leave out a key, or give it a bad
    // value, expect the defaults 0xFF0000 and 3.
    std::int32_t color;
    std::int32_t width;
};

class PenValues : public SettingsTest, public ::testing::WithParamInterface<PenValueCase> {};

TEST_P(PenValues, FromTheFile) {
    SettingsStore store;
    LoadSettings(store, Ini(GetParam().line));
    EXPECT_EQ(store.PenColor, GetParam().color);
    EXPECT_EQ(store.PenWidth, GetParam().width);
}

// Colours run up to 24 bits: 16777215 is 0xFFFFFF and is kept, while 16777216 is one too many and
// gives the default. Blanks around a number are allowed, so " 9 " is 9, but "5px" is refused as a
// whole and does not become 5.
INSTANTIATE_TEST_SUITE_P(
    Table, PenValues,
    ::testing::Values(
        PenValueCase{"Missing", "", 0xFF0000, 3},
        PenValueCase{"Numbers", "Pen Color=255\nPen Width= 9 \n", 255, 9},
        PenValueCase{"WhiteIsAColour", "Pen Color=16777215\n", 0xFFFFFF, 3},
        PenValueCase{"MinusOneIsNoColour", "Pen Color=-1\n", 0xFF0000, 3},
        PenValueCase{"BeyondTwentyFourBits", "Pen Color=16777216\n", 0xFF0000, 3},
        PenValueCase{"TwentyDigits", "Pen Color=12345678901234567890\nPen Width=12345678901234567890\n",
                     0xFF0000, 3},
        PenValueCase{"Letters", "Pen Color=blue\nPen Width=abc\n", 0xFF0000, 3},
        PenValueCase{"DigitsThenLetters", "Pen Color=255x\nPen Width=5px\n", 0xFF0000, 3},
        PenValueCase{"SignOnly", "Pen Width=-\n", 0xFF0000, 3},
        PenValueCase{"Empty", "Pen Color=\nPen Width=\n", 0xFF0000, 3}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SettingsTest, PenValuesFromTheRegistryFollowTheSameRule) {
    // In the file the section name has a single backslash; the doubled one is C++ escaping. The
    // values are bad in two ways, a number out of range and plain letters, and both must end in
    // the defaults.
    dir.Write("user/Brivanta/registry.ini", "[Software\\Brivanta]\nPen Color=-1\nPen Width=abc\n");
    SettingsStore store;
    LoadSettings(store, NoIni());
    EXPECT_EQ(store.PenColor, 0xFF0000);
    EXPECT_EQ(store.PenWidth, 3);
}

TEST_F(SettingsTest, FileValuesAndCaseInsensitiveKeys) {
    SettingsStore store;
    // The keys are written in a case other than the store's own, and the numbers in them count
    // from 1: "CALIBRATION 9-Y" lands in `GridPoints[8].y` and "Calibration_2 16-x" in
    // `SecondaryPoints[15].x`.
    LoadSettings(store, Ini("pen color=255\nCALIBRATION 9-Y=77\nCalibration_2 16-x=-3\nFlip=1\n"
                            "Camera Pipeline=videotestsrc ! queue\nscreen surface=Overlay\n"));
    EXPECT_EQ(store.PenColor, 255);
    EXPECT_EQ(store.GridPoints[8].y, 77);
    EXPECT_EQ(store.SecondaryPoints[15].x, -3);
    EXPECT_EQ(store.Flip, 1);
    EXPECT_EQ(store.CameraPipeline, "videotestsrc ! queue");
    EXPECT_EQ(store.ScreenSurface, "Overlay");
    EXPECT_EQ(store.PenWidth, 3); // missing key: default
}

TEST_F(SettingsTest, StartSettingsComeFromTheFileAloneBeforeAnythingElse) {
    const SettingsLocation ini = Ini("display server= Wayland \nMonitor=HEADLESS-1\n");
    // Takes just the path, so neither the registry nor a store is involved. The blanks around
    // "Wayland" in the file must not reach the value.
    const StartSettings start = ReadStartSettings(ini.IniPath);
    EXPECT_EQ(start.DisplayServer, "Wayland");
    EXPECT_EQ(start.Monitor, "HEADLESS-1");
    SettingsStore store;
    LoadSettings(store, ini);
    EXPECT_EQ(store.DisplayServer, "Wayland");

    // A missing file is no error for the early read: both texts come back empty.
    const StartSettings none = ReadStartSettings(dir.File("missing/Setting.ini"));
    EXPECT_EQ(none.DisplayServer, "");
    EXPECT_EQ(none.Monitor, "");
}

TEST_F(SettingsTest, ThePointerPermissionsTokenIsKeptBesideTheOtherKeysAndOnlyInAnExistingFile) {
    const SettingsLocation ini = Ini("Pen Color=255\nMonitor=HEADLESS-1\n");
    // Saving adds a key that the file did not have. The checks after it show that the token reads
    // back unchanged and that "Monitor" and "Pen Color" survive both this save and the emptying
    // one.
    ASSERT_TRUE(SavePointerRestoreToken(ini.IniPath, "0d4c3f2e-77aa-4b6e-9c1a-5f00e1d2c3b4"));
    EXPECT_EQ(ReadStartSettings(ini.IniPath).PointerRestoreToken, "0d4c3f2e-77aa-4b6e-9c1a-5f00e1d2c3b4");
    ASSERT_TRUE(SavePointerRestoreToken(ini.IniPath, "")); // forgotten: the next start asks
    const StartSettings start = ReadStartSettings(ini.IniPath);
    EXPECT_EQ(start.PointerRestoreToken, "");
    EXPECT_EQ(start.Monitor, "HEADLESS-1");
    SettingsStore store;
    LoadSettings(store, ini);
    EXPECT_EQ(store.PenColor, 255);
    // A token with a line break would write a second key: refused, the file unchanged.
    EXPECT_FALSE(SavePointerRestoreToken(ini.IniPath, "a\nThreshold=1"));
    // Had the refused token reached the file, its second line would have set the threshold to 1.
    // The value 150 is the default, because this file has no "Threshold" key.
    LoadSettings(store, ini);
    EXPECT_EQ(store.Threshold, 150);
    // Without a settings file nothing is made: a new file would turn the registry off.
    const std::string none = dir.File("elsewhere/Setting.ini");
    EXPECT_FALSE(SavePointerRestoreToken(none, "t"));
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST_F(SettingsTest, RegistryFallbackCopiesMachineKey) {
    dir.Write("machine/Brivanta/registry.ini",
              "[Software\\Brivanta]\nPID=0a12\nVID=1234\nThreshold=300\nPen Width=9\nFlip=1\n"
              "Calibration 1-x=5\nCalibration_2 1-x=6\nProjector Position=2\n");
    // Only the machine's registry exists at this point. The first load has to call the copy
    // function and then read the user's key that the copy has just made, so the values below prove
    // both steps and their order.
    int calls = 0;
    SettingsStore store;
    LoadSettings(store, NoIni(RealCopy(&calls)));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(store.CameraEntries, (std::vector<CameraEntry>{{"0a12", "1234"}}));
    // 300 is cut to its low byte, 300 - 256 = 44, just as when it comes from the settings file.
    EXPECT_EQ(store.Threshold, 44);
    EXPECT_EQ(store.PenWidth, 9);
    EXPECT_EQ(store.GridPoints[0].x, 5);
    EXPECT_EQ(store.ProjectorPosition, 2);
    EXPECT_EQ(store.Flip, 0);                  // never read from the registry
    EXPECT_EQ(store.SecondaryPoints[0].x, 0);  // likewise
    EXPECT_EQ(store.PenColor, 0xFF0000);       // missing value: default
    EXPECT_TRUE(std::filesystem::exists(dir.File("user/Brivanta/registry.ini")));

    LoadSettings(store, NoIni(RealCopy(&calls))); // the user's key exists now
    // The count stays at 1: once the user's key exists the copy function is not called again, so
    // later changes to the user's registry are not overwritten by the machine's.
    EXPECT_EQ(calls, 1);
}

TEST_F(SettingsTest, CopyIsTriedEvenWhenTheFileIsUsed) {
    int calls = 0;
    auto where = Ini("Pen Width=4\n");
    where.CopyMachineKey = RealCopy(&calls);
    SettingsStore store;
    LoadSettings(store, where);
    // The settings file decides the values, yet the user's registry key is still created from the
    // machine's if it is missing.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(store.PenWidth, 4);
}

TEST_F(SettingsTest, SaveWritesOnlyTheFourKeys) {
    // Holds what a careless save would damage: a comment, the key "Threshold" that saving must not
    // touch, and a "Pen Width" in another section that must keep its 1.
    const std::string before = "; mine\n[SETTING]\nPen Color=1\nThreshold=210\nFlip=0\n[Other]\nPen Width=1\n";
    const std::string path = dir.Write("prog/Setting.ini", before);
    ASSERT_TRUE(SaveSettings({path, true, {}}, {0x00FF00, 8, true, true}));
    // Keys already present are changed in place. Missing ones are added at the end of `[SETTING]`,
    // before `[Other]`. The colour is written in decimal, so 0x00FF00 becomes 65280.
    EXPECT_EQ(dir.Read("prog/Setting.ini"),
              "; mine\n[SETTING]\nPen Color=65280\nThreshold=210\nFlip=1\nPen Width=8\nTransparency=1\n"
              "[Other]\nPen Width=1\n");
}

TEST_F(SettingsTest, SaveWithoutIniPresentWritesNothing) {
    // Returns true although nothing is written: a run without a settings file counts as done, not
    // as a failed save.
    EXPECT_TRUE(SaveSettings(NoIni(), {1, 2, false, false}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("prog/Setting.ini")));
    const std::string path = dir.Write("prog/Setting.ini", "[SETTING]\nFlip=0\n"); // made after startup
    // The file is on disk by now, but the location still says absent. The mark taken at startup
    // wins, so "Flip" stays 0 in spite of the new value.
    EXPECT_TRUE(SaveSettings({path, false, {}}, {1, 2, false, true}));
    EXPECT_EQ(dir.Read("prog/Setting.ini"), "[SETTING]\nFlip=0\n");
}

TEST_F(SettingsTest, CameraControlValuesAreReadWhereTheyHoldANumber) {
    SettingsStore store;
    store.CameraControlValues[Index(CameraControlId::Gain)] = 9; // from an earlier load
    // Covers a plain number, a negative one after a blank, an empty value, a word, and a number
    // followed by other text, of which the leading 1 is read. "Camera Exposure" is left out.
    LoadSettings(store, Ini("Camera Exposure Time=50\ncamera brightness= -12\nCamera Focus=\n"
                            "Camera Gain=high\nCamera Auto Exposure=1 ; manual\n"));
    const auto& v = store.CameraControlValues;
    EXPECT_EQ(v[Index(CameraControlId::ExposureTime)], 50);
    EXPECT_EQ(v[Index(CameraControlId::Brightness)], -12);
    EXPECT_EQ(v[Index(CameraControlId::AutoExposure)], 1);
    EXPECT_FALSE(v[Index(CameraControlId::Focus)].has_value());  // empty
    // The 9 from before must be gone as well: a load clears a control that has no usable number
    // instead of keeping the earlier value.
    EXPECT_FALSE(v[Index(CameraControlId::Gain)].has_value());   // no number: not 0
    EXPECT_FALSE(v[Index(CameraControlId::Exposure)].has_value()); // missing
}

TEST_F(SettingsTest, SavingCameraControlValuesWritesThemAndEmptiesTheRest) {
    const std::string path = dir.Write("prog/Setting.ini", "[SETTING]\nCamera Gain=7\nFlip=1\n");
    // The braces leave each entry without a value, so just the two controls set below carry a
    // number.
    std::array<std::optional<std::int32_t>, kCameraControlCount> values{};
    values[Index(CameraControlId::ExposureTime)] = 40;
    values[Index(CameraControlId::Brightness)] = -3;
    ASSERT_TRUE(SaveCameraControlSettings({path, true, {}}, values));
    // "Camera Gain" has no value now, so its line stays but is emptied. Controls that have neither
    // a value nor a line are not added. "Flip" is left as it was.
    EXPECT_EQ(dir.Read("prog/Setting.ini"),
              "[SETTING]\nCamera Gain=\nFlip=1\nCamera Exposure Time=40\nCamera Brightness=-3\n");
    SettingsStore store;
    LoadSettings(store, {path, true, {}});
    // Closes the circle: an emptied key and a missing key both load as no value, so the array
    // comes back equal.
    EXPECT_EQ(store.CameraControlValues, values);
}

TEST_F(SettingsTest, ALoadReadsEachFileOnce) {
    const auto file = Ini("Pen Width=4\nCalibration 3-x=9\n");
    // `ProfileFileReads` is a running total, so a load's cost is the difference between two
    // readings. The starting value has to be taken after the file has been written and again
    // before the second load.
    std::uint64_t before = ProfileFileReads();
    SettingsStore store;
    LoadSettings(store, file);
    EXPECT_EQ(ProfileFileReads() - before, 1u) << "the settings file, once for all its keys";
    EXPECT_EQ(store.PenWidth, 4);

    dir.Write("user/Brivanta/registry.ini", "[Software\\Brivanta]\nPen Width=6\nCalibration 3-x=8\n");
    before = ProfileFileReads();
    LoadSettings(store, NoIni());
    // Going back to one read per key would make this count grow with the number of keys.
    EXPECT_EQ(ProfileFileReads() - before, 2u) << "the registry: once to open the key, once for its values";
    EXPECT_EQ(store.PenWidth, 6);
    EXPECT_EQ(store.GridPoints[2].x, 8);
}

/// What reading every key of the store one at a time, each read going to the file, gives:
/// the profile semantics that the one-read load must keep.
std::vector<std::pair<std::string, std::int64_t>> KeyByKey(const std::string& path) {
    // Supplies both the key names and the defaults, so a scalar added to `Scalars` is compared
    // here without further work, provided it is a plain integer key.
    const SettingsStore defaults;
    std::vector<std::pair<std::string, std::int64_t>> expected;
    for (const auto& [key, def] : Scalars(defaults)) {
        // These two names are not keys of the file. Both come from "Pen Button Mode", where a
        // missing value means 1: mode 2 gives 1 for the layer flag and 0 for the auto flag. A mode
        // outside 0 to 2 gives 0 for both, which matches `LoadSettings` only on a fresh store.
        if (key == "PenCanvasAuto" || key == "PenCanvasLayer") {
            const std::int32_t mode = ProfileFile(path).GetInt(kSettingsSection, "Pen Button Mode", 1);
            const bool layer = mode == 2, autoStart = mode == 1;
            expected.push_back({key, mode < 0 || mode > 2 ? 0 : (key == "PenCanvasAuto" ? autoStart : layer)});
            continue;
        }
        // The pen's keys need the raw text, since `GetInt` would read "255x" as 255 where the
        // pen's rule asks for the default.
        if (key == "Pen Color" || key == "Pen Width") {
            const auto value = ProfileFile(path).FindValue(kSettingsSection, key);
            expected.push_back({key, key == "Pen Color" ? PenColorSetting(value) : PenWidthSetting(value)});
            continue;
        }
        const std::int32_t v = ProfileFile(path).GetInt(kSettingsSection, key, static_cast<std::int32_t>(def));
        // Repeats the cut to eight bits that the load makes, so a "Threshold" of 300 is expected
        // as 44 here too.
        const bool lowByte = key == "Threshold" || key == "CheckEnv Threshold";
        expected.push_back({key, lowByte ? (v & 0xFF) : v});
    }
    return expected;
}

// Settings files as people and programs leave them: both must read every key alike.
using namespace std::string_literals;
// The `s` suffix is needed for the texts with an embedded NUL: built from a plain literal, the
// string would end at the first NUL and the junk after it would never reach the file. Among the
// rest are CRLF ends, a byte order mark, repeated keys and sections, quoted and oversized numbers,
// an unclosed section header, a key without "=" and an empty file.
const std::string kOddFiles[] = {
    "[SETTING]\r\nPen Width=7\r\nThreshold=300\r\n"s,
    "\xEF\xBB\xBF[setting]\nPEN WIDTH = 8 \nPen Width=9\n[SETTING]\nFlip=1\n"s,
    "[Other]\nPen Width=5\n[SETTING]\nPen Width=\"12\"\nSIDE=-0\nPen Color=99999999999\n"s,
    "[SETTING]\nPen Button Mode=2\nCalibration 1-x=+4x\nCalibration_2 16-y=  -7\n; Flip=1\n"s,
    "[SETTING\nFlip=1\n[SETTING]\nFlip\n=3\nPen Width=\nMouse Sensitivity=\t6\n"s,
    "[SETTING]\nCalibration 1-x=1\0junk\nCalibration 1-y=2\rjunk\nPen Width=4\0x\nFlip=1\n"s,
    ""s,
};

TEST_F(SettingsTest, OneReadGivesWhatKeyByKeyReadsGive) {
    int index = 0;
    for (const std::string& text : kOddFiles) {
        SCOPED_TRACE("file " + std::to_string(index++));
        const std::string path = dir.Write("prog/Setting.ini", text);
        // A new store for each file, because out-of-range pen modes and keys that a load leaves
        // alone would otherwise carry values over from the file before.
        SettingsStore store;
        LoadSettings(store, {path, true, {}});
        EXPECT_EQ(Scalars(store), KeyByKey(path));
        // `Scalars` holds numbers only, so this text is compared on its own.
        EXPECT_EQ(store.CameraPipeline, ProfileFile(path).GetString(kSettingsSection, "Camera Pipeline", "", 4096));
    }
}

TEST_F(SettingsTest, OneReadGivesWhatKeyByKeyReadsGiveOnRandomFiles) {
    // Lines from a small vocabulary of the store's keys in random case, values, sections and
    // junk, so that duplicates, other sections and broken lines meet.
    const SettingsStore defaults;
    // The two decoded flags are left out because they are no keys of the file, and the key they
    // are decoded from is added after the loop.
    std::vector<std::string> keys;
    for (const auto& [key, def] : Scalars(defaults))
        if (key.rfind("PenCanvas", 0) != 0)
            keys.push_back(key);
    keys.push_back("Pen Button Mode");
    // 4294967296 is 2^32, one more than 32 bits can hold. The others try signs, blanks, quotes, an
    // empty value and plain text.
    const char* values[] = {"1", "-5", "300", "2", "", " 7 ", "x", "\"3\"", "4294967296", "+0"};
    const char* other[] = {"[SETTING]", "[setting ]", "[Other]", "; note", "[broken", "=1", "junk"};
    // A fixed start value makes a failing round come up again when the test is run again.
    std::uint32_t seed = 12345;
    // A linear congruential generator that relies on unsigned wrap-around. The low eight bits are
    // dropped because they repeat after short periods in such a generator. The result lies in 0 to
    // n - 1, so `n` must not be 0.
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 60; ++round) {
        // About one file in four starts without the header, so that keys also turn up before any
        // section.
        std::string text = next(4) == 0 ? "" : "[SETTING]\n";
        const std::uint32_t lines = next(40);
        for (std::uint32_t i = 0; i < lines; ++i) {
            if (next(5) == 0) {
                text += other[next(std::size(other))];
            } else {
                std::string key = keys[next(static_cast<std::uint32_t>(keys.size()))];
                if (next(3) == 0)
                    std::transform(key.begin(), key.end(), key.begin(), ::toupper);
                text += key + (next(2) ? "=" : " = ") + values[next(std::size(values))];
            }
            text += next(6) == 0 ? "\r\n" : "\n";
        }
        SCOPED_TRACE(text);
        const std::string path = dir.Write("prog/Setting.ini", text);
        SettingsStore store;
        LoadSettings(store, {path, true, {}});
        // Stops at the first file that differs, so the trace shows the text of that one file and
        // not of many.
        ASSERT_EQ(Scalars(store), KeyByKey(path));
    }
}

TEST(ShippedSettings, CarryEveryKeyWithItsDefault) {
    const std::string path = std::string(BRIVANTA_DATA_DIR) + "/Setting.ini";
    // Has to be fatal: with the file missing, the load would give the defaults and the comparison
    // below could pass.
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    SettingsStore store;
    // LoadSettings gives defaults for missing keys, so compare the file's own text too.
    LoadSettings(store, {path, true, {}});
    SettingsStore expected;
    expected.PenCanvasAuto = true; // "Pen Button Mode" 1
    EXPECT_EQ(Scalars(store), Scalars(expected));
    EXPECT_TRUE(store.CameraEntries.empty());
    EXPECT_TRUE(store.CameraPipeline.empty());

    const ProfileFile file(path);
    const auto entries = file.SectionEntries("SETTING");
    // Compares the case of the letters exactly, which is stricter than the load. The shipped file
    // has to spell each key as the program does.
    auto has = [&](const std::string& key) {
        return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
    };
    for (const auto& [key, value] : Scalars(expected)) {
        if (key.rfind("PenCanvas", 0) == 0)
            continue;
        EXPECT_TRUE(has(key)) << key;
    }
    // These keys are not among the names from `Scalars`: three are texts, and the fourth stands
    // for the two skipped flags.
    for (const char* key : {"PID", "VID", "Pen Button Mode", "Camera Pipeline"})
        EXPECT_TRUE(has(key)) << key;
    // The camera control keys are there to be found, empty: the camera keeps its own values.
    for (const CameraControlId id : kAllCameraControls) {
        EXPECT_TRUE(has(std::string(CameraControlKey(id)))) << CameraControlKey(id);
        EXPECT_FALSE(store.CameraControlValues[Index(id)].has_value()) << CameraControlKey(id);
    }
}

} // namespace
} // namespace brivanta
