// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/HiddenDocks.h"
#include "platform/fake/FakeDesktopWindows.h"
#include "../support/TempDir.h"

#include <gtest/gtest.h>

namespace brivanta {
namespace {

// Checks that mapped docks can be hidden and later brought back, including by a second object that
// knows of them only through a state file. The constructor gives each test a fake desktop of four
// windows, and the tests call Hide and Show on a HiddenDocks bound to it, then read the mapped
// flags and the file. Ids 10 and 11 are the ones Hide should take: 12 is no dock, and 13 is
// already unmapped.
class HiddenDocksTest : public ::testing::Test {
protected:
    HiddenDocksTest() {
        desktop.Windows[10] = {"Panel", true, true};
        desktop.Windows[11] = {"Dock2", true, true};
        desktop.Windows[12] = {"Editor", false, true};
        desktop.Windows[13] = {"Dock3", true, false}; // hidden by its own program
    }
    bool Mapped(WindowId id) { return desktop.Windows[id].Mapped; }

    test::TempDir dir;
    // Has to stay below dir, because members are initialised in the order they are declared and
    // this one calls dir.Path().
    std::filesystem::path file = dir.Path() / "brivanta-hidden-docks";
    FakeDesktopWindows desktop;
};

TEST_F(HiddenDocksTest, HidesTheMappedDocksAndShowsTheSameOnesAgain) {
    HiddenDocks docks(desktop, file);
    docks.Hide();
    EXPECT_FALSE(Mapped(10));
    EXPECT_FALSE(Mapped(11));
    EXPECT_TRUE(Mapped(12));
    EXPECT_EQ(dir.Read("brivanta-hidden-docks"), "10\n11\n");

    docks.Show();
    EXPECT_TRUE(Mapped(10));
    EXPECT_TRUE(Mapped(11));
    EXPECT_FALSE(Mapped(13)); // not ours to show
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(HiddenDocksTest, ANewStartShowsWhatADeadOneLeftHiddenButOnlyDocks) {
    {
        HiddenDocks dead(desktop, file);
        dead.Hide(); // and never shows them
    }
    // Window 11 has gone since and its id now names an ordinary window.
    desktop.Windows[11] = {"Editor", false, false};
    // This object never hid anything itself, so the ids can reach it only through the file. Both
    // 10 and 11 are listed there, but 11 is no longer a dock and must stay unmapped.
    HiddenDocks next(desktop, file);
    next.Show();
    EXPECT_TRUE(Mapped(10));
    EXPECT_FALSE(Mapped(11));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(HiddenDocksTest, WithoutARuntimeDirectoryTheDocksAreRememberedInMemory) {
    // The empty path means there is no file to write, so the ids have to be kept in the object.
    HiddenDocks docks(desktop, {});
    docks.Hide();
    EXPECT_EQ(docks.Hidden().size(), 2u);
    docks.Show();
    EXPECT_TRUE(Mapped(10));
    EXPECT_TRUE(Mapped(11));
    EXPECT_TRUE(docks.Hidden().empty());
}

TEST_F(HiddenDocksTest, TheStateFileLiesInTheRuntimeDirectoryOnly) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string because the calls to setenv below may invalidate the pointer that
    // getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    EXPECT_EQ(HiddenDocks::DefaultStateFile(), "/run/user/1000/brivanta-hidden-docks");
    ::setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_TRUE(HiddenDocks::DefaultStateFile().empty());
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(HiddenDocks::DefaultStateFile().empty());
    // If the variable was not set at the start, the unsetenv above has already restored that
    // state.
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

} // namespace
} // namespace brivanta
