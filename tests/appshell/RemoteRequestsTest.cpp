// SPDX-License-Identifier: GPL-3.0-or-later
// The remote control's argument checks and command-line verbs, without a bus.
#include "shell/RemoteRequests.h"
#include "support/ReadOnlyDir.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace brivanta {
namespace {

// Checks what the remote control accepts before anything is sent. The argument checks return a
// problem, or nothing when the value is fine, so EXPECT_FALSE on them means accepted.
// ParseRemoteVerbs turns command-line words into a list of calls plus a problem text, and
// ChangedProperties compares two states by property name. Only the capture file tests touch the
// file system, in a temporary folder.
TEST(RemoteColour, SixHexDigitsAreRgbAndThePenGetsThemAsBgr) {
    EXPECT_EQ(ParseRgbHex("FF8000"), 0xFF8000u);
    EXPECT_EQ(ParseRgbHex("#00ff7f"), 0x00FF7Fu);
    for (const char* bad : {"", "#", "FF800", "FF80000", "GG0000", "-FF000", "+FF000", "0xFF00", "ff 000"})
        EXPECT_FALSE(ParseRgbHex(bad)) << bad;
    EXPECT_EQ(RgbToPenColor(0x112233), 0x332211u);
    EXPECT_EQ(PenColorToRgb(0xAA332211), 0x112233u) << "the pen's high byte never reaches the interface";
    EXPECT_FALSE(CheckColorArgument(0xFFFFFF));
    const auto wide = CheckColorArgument(0x1000000);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->Argument, "color");
}

TEST(RemoteWidth, OneToAHundredPixels) {
    EXPECT_FALSE(CheckWidthArgument(1));
    EXPECT_FALSE(CheckWidthArgument(100));
    // Both neighbours of the range 1 to 100 are tried, and 1 << 40 does not fit in 32 bits,
    // although the SetWidth call carries a 32-bit number.
    for (const std::int64_t bad : {0LL, 101LL, -1LL, 1LL << 40}) {
        const auto problem = CheckWidthArgument(bad);
        ASSERT_TRUE(problem) << bad;
        // rfind from position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(problem->Message().rfind("width: ", 0), 0u) << problem->Message();
    }
}

TEST(RemoteCaptureFile, OnlyANewOrAllowedRegularFileInAWritableFolder) {
    test::TempDir dir;
    const std::string existing = dir.Write("old.png", "x");
    ASSERT_EQ(::mkdir(dir.File("sub.png").c_str(), 0700), 0);
    // The folder, the fifo and the links all end in .png, so the extension check cannot be what
    // refuses them.
    ASSERT_EQ(::mkfifo(dir.File("fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/nowhere/at/all", dir.File("dangling.png").c_str()), 0);
    ASSERT_EQ(::symlink(existing.c_str(), dir.File("link.png").c_str()), 0);
    struct Case {
        const char* name;
        std::string path;
        bool overwrite;
        const char* problem; // a part of the reason; null: accepted
    };
    // The folder, fifo and dangling link rows pass overwrite as true, which shows that overwriting
    // is allowed for regular files only. The link to old.png is accepted because its target is a
    // regular file.
    const Case cases[] = {
        {"new file", dir.File("new.png"), false, nullptr},
        {"jpeg, any case", dir.File("new.JPeG"), false, nullptr},
        {"relative", "new.png", false, "absolute"},
        {"no format", dir.File("new.gif"), false, "must end in"},
        {"no extension", dir.File("new"), false, "must end in"},
        {"missing folder", dir.File("none/new.png"), false, "does not exist"},
        {"folder is a file", existing + "/new.png", false, "is not a folder"},
        {"exists", existing, false, "pass overwrite"},
        {"exists, overwrite", existing, true, nullptr},
        {"link to a file, overwrite", dir.File("link.png"), true, nullptr},
        {"a folder", dir.File("sub.png"), true, "not a regular file"},
        {"a fifo", dir.File("fifo.png"), true, "not a regular file"},
        {"dangling link", dir.File("dangling.png"), true, "link to nothing"},
        {"ends in a slash", dir.File("x/"), false, "must name a file"},
    };
    for (const Case& c : cases) {
        const auto problem = CheckCaptureFile(c.path, c.overwrite);
        if (!c.problem) {
            // The streamed text is evaluated only if the expectation fails, and then problem holds
            // a value to read.
            EXPECT_FALSE(problem) << c.name << ": " << problem->Message();
            continue;
        }
        ASSERT_TRUE(problem) << c.name;
        EXPECT_EQ(problem->Argument, "path") << c.name;
        EXPECT_NE(problem->Message().find(c.problem), std::string::npos) << c.name << ": " << problem->Message();
    }
}

TEST(RemoteCaptureFile, AFolderThatCannotBeWrittenIsRefused) {
    test::TempDir dir;
    const std::string locked = dir.File("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0700), 0);
    const test::ReadOnlyDir readOnly(locked);
    // The test means something only where writing into the folder really fails, so it is skipped
    // with the reason when that cannot be arranged.
    if (!readOnly.Ok())
        GTEST_SKIP() << readOnly.Problem();
    const auto problem = CheckCaptureFile(locked + "/shot.png", false);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->Message().find("cannot be written"), std::string::npos) << problem->Message();
}

TEST(RemoteVerbs, EachVerbIsOneCallInOrder) {
    // --overwrite makes no call of its own but sets the flag of the capture before it. The
    // relative shot.png is joined to the given folder, and --page becomes NextPage or PreviousPage
    // by its value.
    const RemoteVerbs v = ParseRemoteVerbs(
        {"--pen", "--color", "ff0000", "--width", "7", "--clean", "--undo", "--capture", "shot.png",
         "--overwrite", "--board", "black", "--page", "next", "--page", "prev", "--mouse", "--eraser"},
        "/home/t");
    ASSERT_EQ(v.Problem, "");
    const std::vector<RemoteCall> expected = {
        {"SetMode", {std::string("pen")}},
        {"SetColor", {std::uint32_t{0xFF0000}}},
        {"SetWidth", {std::int32_t{7}}},
        {"CleanScreen", {}},
        {"Undo", {}},
        {"Capture", {std::string("/home/t/shot.png"), true}},
        {"SetBoard", {std::string("black")}},
        {"NextPage", {}},
        {"PreviousPage", {}},
        {"SetMode", {std::string("mouse")}},
        {"SetMode", {std::string("eraser")}},
    };
    EXPECT_EQ(v.Calls, expected);
    EXPECT_FALSE(v.StartsProgram) << "a clean, an undo or a capture needs a program that runs";
}

TEST(RemoteVerbs, ModesAndPenValuesMayStartTheProgram) {
    // Every verb here only sets a mode, a pen value or the board, so StartsProgram stays true; the
    // list above contains a clean, an undo and a capture, which turn it off.
    const RemoteVerbs v = ParseRemoteVerbs({"--pen", "--width", "5", "--board", "white"}, "/");
    EXPECT_EQ(v.Problem, "");
    EXPECT_TRUE(v.StartsProgram);
    // An absolute path is kept as given, and without --overwrite the flag is false.
    EXPECT_EQ(ParseRemoteVerbs({"--capture", "/tmp/a.png"}, "/").Calls.at(0),
              (RemoteCall{"Capture", {std::string("/tmp/a.png"), false}}));
}

TEST(RemoteVerbs, WrongOrMissingValuesAreRefusedAndNothingIsSent) {
    // Two rows begin with a valid --pen, so a later mistake must also discard the calls already
    // collected. --overwrite fails when there is no capture for it to belong to.
    const std::vector<std::vector<std::string>> bad = {
        {"--color"}, {"--color", "red"}, {"--width"}, {"--width", "0"}, {"--width", "101"},
        {"--width", "5x"}, {"--capture"}, {"--board", "grey"}, {"--page", "first"},
        {"--pen", "--bogus"}, {"--pen", "extra"}, {"--overwrite"}, {"--frobnicate"},
    };
    for (const auto& args : bad) {
        const RemoteVerbs v = ParseRemoteVerbs(args, "/");
        EXPECT_NE(v.Problem, "") << args.front();
        EXPECT_TRUE(v.Calls.empty()) << args.front();
        EXPECT_FALSE(v.StartsProgram);
    }
}

TEST(RemoteVerbs, TheQuitSwitchAndNoArgumentsAreNoVerbs) {
    // The switch in either case is passed over without a problem, just like an empty command line.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/q"}, {"/Q"}}) {
        const RemoteVerbs v = ParseRemoteVerbs(args, "/");
        EXPECT_TRUE(v.Calls.empty());
        EXPECT_EQ(v.Problem, "");
    }
}

TEST(RemoteState, EveryPropertyThatDiffersIsNamedOnce) {
    RemoteState a;
    RemoteState b = a;
    EXPECT_TRUE(ChangedProperties(a, b).empty());
    b.Mode = TrackingMode::Pen;
    b.Width = 9;
    b.CanvasOpen = true;
    // The vectors are compared element by element, so the order of the names counts as well as
    // their presence.
    EXPECT_EQ(ChangedProperties(a, b), (std::vector<std::string>{"Mode", "Width", "CanvasOpen"}));
    // Resetting b to a keeps the changes of the previous group out of the next comparison.
    b = a;
    b.Color = 1;
    b.Highlighter = true;
    b.CameraConnected = true;
    EXPECT_EQ(ChangedProperties(a, b), (std::vector<std::string>{"Color", "Highlighter", "CameraConnected"}));
    b = a;
    b.Board = BoardChoice::Black;
    b.Page = 2;
    EXPECT_EQ(ChangedProperties(a, b), (std::vector<std::string>{"Board", "Page"}));
}

} // namespace
} // namespace brivanta
