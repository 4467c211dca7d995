// SPDX-License-Identifier: GPL-3.0-or-later
#include "BindingFixture.h"

#include "shell/LibraryBinding.h"
#include "settings/Registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brivanta {
namespace {

using test::BindingFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// --- the two outside libraries, from the program directory ---

struct SharedCase {
    // Becomes the last part of the test's name through the lambda below, so it must be unique and
    // made of letters, digits or underscores.
    const char* Name;
    const char* Nexalim;  ///< stand-in installed as Nexalim.so; null = no file
    const char* Pictavo;  ///< stand-in installed as Pictavo.so; null = no file
    // The expected result of the bind call, and also whether an image table is available
    // afterwards.
    bool Bound;
    const char* Message;  ///< the one message box; null = none
    // Stays true when only the image library fails, because the common table is kept.
    bool CommonTable;
    bool ImageTried;      ///< Pictavo was loaded at all
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SharedBindingTest : public BindingFixture, public ::testing::WithParamInterface<SharedCase> {};

// For ImageRefusesVersion: Nexalim binds, Pictavo loads but its check returns 1, so one version
// box appears, the common table stays and the image table is null.
TEST_P(SharedBindingTest, ShowsTheFailureAndStopsAtTheFirst) {
    const SharedCase& c = GetParam();
    if (c.Nexalim)
        Install(c.Nexalim, "Nexalim.so");
    if (c.Pictavo)
        Install(c.Pictavo, "Pictavo.so");
    {
        LibraryBinding binding;
        // True says that a settings file exists, which makes the binding look in the program
        // directory and not in the registry.
        EXPECT_EQ(binding.BindSharedLibraries(ProgramDir(), true, boxes_), c.Bound);
        if (c.Message) {
            // Stops the test here on a mismatch, since the next lines read the first box.
            ASSERT_EQ(boxes_.Boxes.size(), 1u);
            EXPECT_EQ(boxes_.Boxes[0].Text, c.Message);
            EXPECT_EQ(boxes_.Boxes[0].Buttons, MessageButtons::Ok);
        } else {
            EXPECT_THAT(boxes_.Texts(), IsEmpty());
        }
        EXPECT_EQ(binding.CommonTable() != nullptr, c.CommonTable);
        EXPECT_EQ(binding.ImageTable() != nullptr, c.Bound);
        // A library that loaded stays loaded until unbinding, table or not.
        EXPECT_EQ(binding.CommonLoaded(), c.Nexalim != nullptr);
        // ImageMissing has ImageTried set but no file, so both conditions are needed to expect a
        // loaded library.
        EXPECT_EQ(binding.ImageLoaded(), c.ImageTried && c.Pictavo != nullptr);
    }
    EXPECT_EQ(Called("Pictavo load"), c.ImageTried && c.Pictavo != nullptr);
}

// A missing file, a missing entry and a null table all give the Load message; only a refused check
// gives the Version message. The four rows where Nexalim fails still install a good Pictavo, to
// show that it is left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedBindingTest,
    ::testing::Values(
        SharedCase{"BothAccepted", "fake_nexalim_ok", "fake_pictavo_ok", true, nullptr, true, true},
        SharedCase{"CommonMissing", nullptr, "fake_pictavo_ok", false, "Error : Common Library - Load!", false, false},
        SharedCase{"CommonWithoutEntry", "fake_nexalim_noentry", "fake_pictavo_ok", false, "Error : Common Library - Load!", false, false},
        SharedCase{"CommonReturnsNoTable", "fake_nexalim_null", "fake_pictavo_ok", false, "Error : Common Library - Load!", false, false},
        SharedCase{"CommonRefusesVersion", "fake_nexalim_refuse", "fake_pictavo_ok", false, "Error : Common Library - Version!", false, false},
        SharedCase{"ImageMissing", "fake_nexalim_ok", nullptr, false, "Error : Image Library - Load!", true, true},
        SharedCase{"ImageWithoutEntry", "fake_nexalim_ok", "fake_pictavo_noentry", false, "Error : Image Library - Load!", true, true},
        SharedCase{"ImageReturnsNoTable", "fake_nexalim_ok", "fake_pictavo_null", false, "Error : Image Library - Load!", true, true},
        SharedCase{"ImageRefusesVersion", "fake_nexalim_ok", "fake_pictavo_refuse", false, "Error : Image Library - Version!", true, true}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(BindingFixture, ChecksEachOutsideLibraryWithItsVersionRecord) {
    Install("fake_nexalim_ok", "Nexalim.so");
    Install("fake_pictavo_ok", "Pictavo.so");
    LibraryBinding binding;
    ASSERT_TRUE(binding.BindSharedLibraries(ProgramDir(), true, boxes_));
    // ElementsAre also fixes the order: Nexalim is loaded and checked before Pictavo is loaded.
    // The numbers are the four parts of the version record passed to each library.
    EXPECT_THAT(Calls(), ElementsAre("Nexalim load", "Nexalim CheckVersion 0 9 1 0", "Pictavo load",
                                     "Pictavo CheckVersion 2 2 0 0"));
}

// --- unbinding ---

TEST_F(BindingFixture, UnbindsPictavoThenNexalimThenSmoothlineWithTheirReleases) {
    Install("fake_nexalim_ok", "Nexalim.so");
    Install("fake_pictavo_ok", "Pictavo.so");
    Install("fake_smoothline_ok", "Smoothline.so");
    LibraryBinding binding;
    ASSERT_TRUE(binding.BindSharedLibraries(ProgramDir(), true, boxes_));
    ASSERT_TRUE(binding.BindDrawingLibrary(ProgramDir(), 1, boxes_));
    // The log already holds the lines from binding, so its length marks where those from unbinding
    // start.
    const std::size_t before = Calls().size();

    binding.UnbindLibraries();
    const auto calls = Calls();
    // Each library is released through its own table before it is unloaded, because the release
    // function lives in the library's code.
    EXPECT_THAT(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
                ElementsAre("Pictavo Shutdown", "Pictavo unload", "Nexalim Shutdown", "Nexalim unload",
                            "Smoothline Unregister", "Smoothline unload"));
    EXPECT_FALSE(binding.CommonLoaded() || binding.ImageLoaded() || binding.DrawingLoaded());
    EXPECT_EQ(binding.DrawingTable(), nullptr);

    binding.UnbindLibraries(); // nothing left to release
    // An unchanged log shows that the second call released and unloaded nothing again.
    EXPECT_EQ(Calls().size(), calls.size());
}

// The libraries were loaded, so they must be unloaded, but their Shutdown or Unregister belongs
// only to a check or Register that succeeded.
TEST_F(BindingFixture, LibrariesThatFailedTheirCheckAreUnloadedWithoutRelease) {
    Install("fake_nexalim_refuse", "Nexalim.so");
    Install("fake_smoothline_refuse", "Smoothline.so"); // Register returns 0
    LibraryBinding binding;
    EXPECT_FALSE(binding.BindSharedLibraries(ProgramDir(), true, boxes_));
    // The drawing library is bound by a separate call, which still runs after the shared libraries
    // have failed.
    EXPECT_FALSE(binding.BindDrawingLibrary(ProgramDir(), 1, boxes_));
    binding.UnbindLibraries();
    EXPECT_TRUE(Called("Nexalim unload"));
    EXPECT_TRUE(Called("Smoothline unload"));
    EXPECT_FALSE(Called("Nexalim Shutdown"));
    EXPECT_FALSE(Called("Smoothline Unregister"));
}

// --- the drawing library ---

struct DrawingCase {
    const char* Name;
    const char* Smoothline; ///< null = no file
    const char* Message;    ///< null = none
    // Expected both as the result of the bind call and as the presence of a drawing table.
    bool Table;
};

class DrawingBindingTest : public BindingFixture, public ::testing::WithParamInterface<DrawingCase> {};

// A failure shows one box, returns false and leaves the table null; RegisterFails does so even
// though the library did hand out a table.
TEST_P(DrawingBindingTest, ShowsTheFailureAndRunsOn) {
    const DrawingCase& c = GetParam();
    if (c.Smoothline)
        Install(c.Smoothline, "Smoothline.so");
    LibraryBinding binding;
    EXPECT_EQ(binding.BindDrawingLibrary(ProgramDir(), 0, boxes_), c.Table);
    if (c.Message)
        EXPECT_THAT(boxes_.Texts(), ElementsAre(c.Message));
    else
        EXPECT_THAT(boxes_.Texts(), IsEmpty());
    EXPECT_EQ(binding.DrawingTable() != nullptr, c.Table);
}

// As with the shared libraries, a missing file, a missing entry and a null table share one
// message, while a Register that returns 0 has its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawingBindingTest,
    ::testing::Values(DrawingCase{"Registered", "fake_smoothline_ok", nullptr, true},
                      DrawingCase{"Missing", nullptr, "Error : Darw Library - Load!", false},
                      DrawingCase{"WithoutEntry", "fake_smoothline_noentry", "Error : Darw Library - Load!", false},
                      DrawingCase{"ReturnsNoTable", "fake_smoothline_null", "Error : Darw Library - Load!", false},
                      DrawingCase{"RegisterFails", "fake_smoothline_refuse", "Error : Draw Library - Register Failed!", false}),
    [](const auto& row) { return std::string(row.param.Name); });

// The table is asked for twice, with 7 and then with 0, but Register appears only once, between
// the two.
TEST_F(BindingFixture, DrawingLibraryGetsTheSmoothSettingAndIsRegisteredOnce) {
    Install("fake_smoothline_ok", "Smoothline.so");
    LibraryBinding binding;
    ASSERT_TRUE(binding.BindDrawingLibrary(ProgramDir(), 7, boxes_));
    // Then the table it hands out for 0, to tell whether it gave the built-in lines.
    EXPECT_THAT(Calls(), ElementsAre("Smoothline load", "Smoothline AA_GetFunctionTable 7", "Smoothline Register",
                                     "Smoothline AA_GetFunctionTable 0"));
    EXPECT_TRUE(binding.Drawing().BuiltIn) << "the same table for 0 as for 7";
    EXPECT_EQ(binding.Drawing().Table, binding.DrawingTable());
}

// --- library paths from the registry ---

TEST_F(BindingFixture, WithoutSettingsFileAndLibrariesKeyOnlyTheCommonPathFails) {
    Install("fake_nexalim_ok", "Nexalim.so"); // in the program directory, but not looked for
    LibraryBinding binding;
    EXPECT_FALSE(binding.BindSharedLibraries(ProgramDir(), false, boxes_));
    EXPECT_THAT(boxes_.Texts(), ElementsAre("Error : Common Library - Path!"));
    // An empty log shows that not even the Nexalim.so in the program directory was opened.
    EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(BindingFixture, WithoutSettingsFileThePathsComeFromTheMachineKey) {
    // Neither the folder nor the file names match those used in the program directory, so success
    // can come only from the registry values.
    const std::string common = Install("fake_nexalim_ok", "vendor/lib/common.so");
    const std::string image = Install("fake_pictavo_ok", "vendor/lib/image.so");
    // The fixture points XDG_CONFIG_DIRS at its own etc folder, so this text acts as the machine's
    // registry for the test alone.
    WriteMachineRegistry("[Software\\Veltrom Corp\\Common Files]\nCommon Library=" + common +
                         "\nImage Library=" + image + "\n");
    LibraryBinding binding;
    EXPECT_TRUE(binding.BindSharedLibraries(ProgramDir(), false, boxes_));
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
}

TEST_F(BindingFixture, WithSettingsFileTheRegistryIsNotRead) {
    Install("fake_nexalim_ok", "Nexalim.so");
    Install("fake_pictavo_ok", "Pictavo.so");
    // No library exists at these paths, so binding would fail if they were used.
    WriteMachineRegistry("[Software\\Veltrom Corp\\Common Files]\nCommon Library=/nowhere/a.so\n"
                         "Image Library=/nowhere/b.so\n");
    LibraryBinding binding;
    EXPECT_TRUE(binding.BindSharedLibraries(ProgramDir(), true, boxes_));
}

struct RegistryPathCase {
    const char* Name;
    std::string CommonValue; ///< empty = value absent
    std::string ImageValue;
    const char* Message;
};

class RegistryPathTest : public BindingFixture, public ::testing::WithParamInterface<RegistryPathCase> {};

TEST_P(RegistryPathTest, UnusableValueIsAPathError) {
    const RegistryPathCase& c = GetParam();
    // The image rows need a common library that binds, since an earlier failure would stop before
    // the image path is looked at.
    const std::string common = Install("fake_nexalim_ok", "vendor/common.so");
    std::string text = "[Software\\Veltrom Corp\\Common Files]\n";
    // The real path is known only once the fixture has its folder, so the rows write <ok> and it
    // is replaced here.
    text += "Common Library=" + (c.CommonValue == "<ok>" ? common : c.CommonValue) + "\n";
    if (!c.ImageValue.empty())
        text += "Image Library=" + c.ImageValue + "\n";
    WriteMachineRegistry(text);
    LibraryBinding binding;
    EXPECT_FALSE(binding.BindSharedLibraries(ProgramDir(), false, boxes_));
    EXPECT_THAT(boxes_.Texts(), ElementsAre(c.Message));
}

// CommonFillsTheBuffer is a slash plus 259 letters, 260 characters in all; with the closing NUL
// that is one byte too many for the 260-byte buffer.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryPathTest,
    ::testing::Values(
        RegistryPathCase{"CommonRelative", "Nexalim.so", "", "Error : Common Library - Path!"},
        RegistryPathCase{"CommonFillsTheBuffer", "/" + std::string(259, 'a'), "", "Error : Common Library - Path!"},
        RegistryPathCase{"ImageAbsent", "<ok>", "", "Error : Image Library - Path!"},
        RegistryPathCase{"ImageRelative", "<ok>", "lib/Pictavo.so", "Error : Image Library - Path!"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(BindingFixture, RegistryPathThatJustFitsIsLoaded) {
    // 259 characters and the NUL fill the 260-byte buffer exactly.
    const std::string base = ProgramDir() + "d/";
    // The filler makes up the difference: with a base of 40 characters it is 259 - 40 - 3 = 216
    // long, and 40 + 216 + 3 gives 259.
    const std::string path = base + std::string(259 - base.size() - 3, 'n') + ".so";
    ASSERT_EQ(path.size(), 259u);
    // Install expects a name relative to the program directory, so that prefix is cut off and "d/"
    // with the long file name remains.
    Install("fake_nexalim_ok", path.substr(ProgramDir().size()));
    WriteMachineRegistry("[Software\\Veltrom Corp\\Common Files]\nCommon Library=" + path + "\n");
    LibraryBinding binding;
    // Binding still fails, because no image path is written. That the complaint is about the image
    // library shows that the long common path was accepted.
    EXPECT_FALSE(binding.BindSharedLibraries(ProgramDir(), false, boxes_));
    EXPECT_THAT(boxes_.Texts(), ElementsAre("Error : Image Library - Path!"));
    EXPECT_TRUE(binding.CommonTable() != nullptr);
}

// --- the registry copy of the common library ---

TEST_F(BindingFixture, CopyMachineKeyCallsTheCommonTableWithBothRoots) {
    Install("fake_nexalim_ok", "Nexalim.so");
    LibraryBinding binding;
    // Without a bound common library there is no function to call, so the copy reports failure.
    EXPECT_FALSE(binding.CopyMachineKey()); // no table yet
    Install("fake_pictavo_ok", "Pictavo.so");
    ASSERT_TRUE(binding.BindSharedLibraries(ProgramDir(), true, boxes_));
    EXPECT_TRUE(binding.CopyMachineKey());
    // The log shows the roots in decimal: 2147483650 is 0x80000002, the machine root as source,
    // and 2147483649 is 0x80000001, the user root as target.
    EXPECT_TRUE(Called("Nexalim CopyRegistryKey 2147483650 Software\\Brivanta 2147483649 Software\\Brivanta"));
}

TEST_F(BindingFixture, RealCommonLibraryCopiesTheMachineKeyToTheUser) {
    InstallFile(NEXALIM_PATH, "Nexalim.so");
    InstallFile(PICTAVO_PATH, "Pictavo.so");
    WriteMachineRegistry("[Software\\Brivanta]\nThreshold=120\n");
    LibraryBinding binding;
    // The text is read only if binding failed.
    ASSERT_TRUE(binding.BindSharedLibraries(ProgramDir(), true, boxes_)) << boxes_.Texts().front();
    EXPECT_TRUE(binding.CopyMachineKey());
    const auto key = RegistryKey::Open(RegistryRoot::CurrentUser, "Software\\Brivanta");
    ASSERT_TRUE(key);
    // The value was written to the machine file only, so finding 120 under the user root proves
    // the copy.
    EXPECT_EQ(key->ReadNumber("Threshold"), std::optional<std::int32_t>(120));
    // Unknown root handles copy nothing.
    EXPECT_FALSE(binding.CopyRegistryKey(0x80000003, "Software\\Brivanta", kHkeyCurrentUser, "Software\\X"));
}

} // namespace
} // namespace brivanta
