// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar's logic without a window: icon sets, layout, docking, the position rules and
// the state of the colour and width menus.
#include "annotation/PenMenus.h"
#include "annotation/ToolbarIcons.h"
#include "annotation/ToolbarIds.h"
#include "annotation/ToolbarLayout.h"
#include "annotation/ToolbarModel.h"
#include "settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace brivanta {
namespace {

namespace fs = std::filesystem;

/// An IcoInfo.ini of the given text in a fresh temporary directory.
class IcoInfoFile {
public:
    explicit IcoInfoFile(const std::string& text) {
        char pattern[] = "/tmp/icoinfo-XXXXXX";
        // mkdtemp writes the final name into pattern and returns a pointer to it; the path copies
        // the text, so it outlives the local array.
        dir_ = ::mkdtemp(pattern);
        std::ofstream(dir_ / "IcoInfo.ini") << text;
    }
    ~IcoInfoFile() { fs::remove_all(dir_); }
    // Builds a new ProfileFile from the path on each call; the file itself exists only as long as
    // this object.
    ProfileFile File() const { return ProfileFile((dir_ / "IcoInfo.ini").string()); }

private:
    fs::path dir_;
};

// One row of the screen choice test: an ini text, the screen's size and the section expected for
// it, "" for none. The name becomes part of the test's name, so it must be unique and made of
// letters and digits.
struct ScreenTypeCase {
    const char* name;
    const char* ini;
    int width;
    int height;
    const char* chosen;
};

class ScreenTypeChoice : public testing::TestWithParam<ScreenTypeCase> {};

TEST_P(ScreenTypeChoice, ChoosesTheSectionForTheScreen) {
    const ScreenTypeCase& c = GetParam();
    const IcoInfoFile ini(c.ini);
    EXPECT_EQ(ChooseScreenType(ini.File(), c.width, c.height), c.chosen);
}

// The section with the smallest difference in area is expected, whatever its place in the list. In
// the exact-size row the first section is 1920 pixels off (1920 x 1081 against 1920 x 1080) and
// the second 0, so the second wins. In the row with numbers 1 and 3 the gap at 2 ends the list, so
// the exact match under 3 is not considered.
INSTANTIATE_TEST_SUITE_P(
    IcoInfo, ScreenTypeChoice,
    testing::Values(
        // 1024 x 768 = 786 432: 800 x 600 is 306 432 away, 1280 x 1024 524 288.
        ScreenTypeCase{"ClosestAreaWins",
                       "[Screen Type]\n1=big\n2=small\n[big]\nWidth=1280\nHeight=1024\n"
                       "[small]\nWidth=800\nHeight=600\n",
                       1024, 768, "small"},
        ScreenTypeCase{"ExactSizeWinsOverAnEarlierCloseOne",
                       "[Screen Type]\n1=near\n2=exact\n[near]\nWidth=1920\nHeight=1081\n"
                       "[exact]\nWidth=1920\nHeight=1080\n",
                       1920, 1080, "exact"},
        // 1000 x 1000 against 900 000 and 1 100 000: both 100 000 away.
        ScreenTypeCase{"FirstOnATie",
                       "[Screen Type]\n1=a\n2=b\n[a]\nWidth=900\nHeight=1000\n"
                       "[b]\nWidth=1100\nHeight=1000\n",
                       1000, 1000, "a"},
        ScreenTypeCase{"ListEndsAtTheFirstMissingNumber",
                       "[Screen Type]\n1=a\n3=exact\n[a]\nWidth=640\nHeight=480\n"
                       "[exact]\nWidth=1024\nHeight=768\n",
                       1024, 768, "a"},
        ScreenTypeCase{"NoSectionChoosesNothing", "[Other]\nx=1\n", 1024, 768, ""}),
    [](const testing::TestParamInfo<ScreenTypeCase>& row) { return row.param.name; });

// Each screen size matches one section exactly, so the three reads cover a filled section, a
// sparse one and no file at all. Missing sizes fall back to 16 for the position icon and 32 x 32
// for the others.
TEST(IcoInfo, ReadsTheChosenSetAndFallsBackToTheDefaultSizes) {
    const IcoInfoFile ini("[Screen Type]\n1=hd\n2=bare\n"
                          "[hd]\nWidth=1920\nHeight=1080\nDirectory=Icon/1920x1080\n"
                          "Mouse=mouse.ico\nRightSide=right.ico\nPosition_Icon_Size_Width=24\n"
                          "Other_Icon_Size_Width=48\nOther_Icon_Size_Height=40\n"
                          "[bare]\nWidth=800\nHeight=600\nOther_Icon_Size_Width=-3\n");
    const ToolbarIconSet hd = ReadToolbarIconSet(ini.File(), 1920, 1080);
    EXPECT_EQ(hd.ScreenType, "hd");
    // The path is made of the base directory, the section's Directory and the file name. The base
    // is passed with its trailing slash.
    EXPECT_EQ(hd.IconPath("/opt/b/", ToolbarIcon::Mouse), "/opt/b/Icon/1920x1080/mouse.ico");
    EXPECT_EQ(hd.File(ToolbarIcon::RightSide), "right.ico");
    EXPECT_EQ(hd.IconPath("/opt/b/", ToolbarIcon::Pen), "") << "no file named: no picture";
    EXPECT_EQ(hd.PositionSize, 24);
    EXPECT_EQ(hd.IconWidth, 48);
    EXPECT_EQ(hd.IconHeight, 40);

    const ToolbarIconSet bare = ReadToolbarIconSet(ini.File(), 800, 600);
    EXPECT_EQ(bare.ScreenType, "bare");
    EXPECT_EQ(bare.PositionSize, 16);
    EXPECT_EQ(bare.IconWidth, 32) << "a size below 1 takes the default";
    EXPECT_EQ(bare.IconHeight, 32);

    // A file that does not exist must give a usable set: no screen type, default sizes and empty
    // icon paths.
    const ToolbarIconSet none = ReadToolbarIconSet(ProfileFile("/nonexistent/IcoInfo.ini"), 800, 600);
    EXPECT_EQ(none.ScreenType, "");
    EXPECT_EQ(none.IconWidth, 32);
    EXPECT_EQ(none.IconPath("/x/", ToolbarIcon::Mouse), "");
}

// Sizes beyond the screen are cut to it, so that the layout's sums stay far from overflow
// and the toolbar still appears.
struct IconBoundCase {
    const char* name;
    const char* sizes; ///< lines of the screen type's section
    int width, height; ///< the screen
    std::int32_t position, iconWidth, iconHeight;
};

// Each row puts its size lines into a single 1024 x 768 section, so that section is chosen
// whatever the screen, and only the cutting of the sizes differs.
class IconSizeBound : public testing::TestWithParam<IconBoundCase> {};

TEST_P(IconSizeBound, KeepsEachIconInsideTheScreen) {
    const IconBoundCase& c = GetParam();
    const IcoInfoFile ini(std::string("[Screen Type]\n1=s\n[s]\nWidth=1024\nHeight=768\n") + c.sizes);
    const ToolbarIconSet set = ReadToolbarIconSet(ini.File(), c.width, c.height);
    EXPECT_EQ(set.PositionSize, c.position);
    EXPECT_EQ(set.IconWidth, c.iconWidth);
    EXPECT_EQ(set.IconHeight, c.iconHeight);
    const ToolbarLayout layout = LayoutToolbar(8, 16, set.PositionSize, set.IconWidth, set.IconHeight);
    // Guards the layout's sums: a height that had overflowed to a negative number would fail here,
    // while a sound one exceeds ten icon heights because the buttons are stacked in more than ten
    // rows.
    EXPECT_GT(layout.ClientHeight, 10 * set.IconHeight);
}

// Width is bounded by the screen's width, height by its height, and the square position icon by
// the shorter side: 900 on a 1024 x 768 screen becomes 768. A size not given keeps its default of
// 16 or 32. A screen of 0 x -1 can't serve as a bound, yet 5000 must still come down to 1024. On a
// 100000 x 100000 screen the height stops at 8192, so there is a ceiling besides the screen.
INSTANTIATE_TEST_SUITE_P(
    IcoInfo, IconSizeBound,
    testing::Values(
        IconBoundCase{"LargestIntegers",
                      "Position_Icon_Size_Width=2147483647\nOther_Icon_Size_Width=2147483647\n"
                      "Other_Icon_Size_Height=2147483647\n",
                      1024, 768, 768, 1024, 768},
        IconBoundCase{"ExactlyTheScreenStays",
                      "Position_Icon_Size_Width=768\nOther_Icon_Size_Width=1024\nOther_Icon_Size_Height=768\n",
                      1024, 768, 768, 1024, 768},
        IconBoundCase{"OnePixelMoreIsCut", "Other_Icon_Size_Width=1025\nOther_Icon_Size_Height=769\n",
                      1024, 768, 16, 1024, 768},
        IconBoundCase{"SquarePositionIconFitsTheShorterSide", "Position_Icon_Size_Width=900\n", 1024,
                      768, 768, 32, 32},
        IconBoundCase{"ScreenOfNoSize", "Other_Icon_Size_Width=5000\n", 0, -1, 16, 1024, 32},
        IconBoundCase{"HugeScreen", "Other_Icon_Size_Height=100000\n", 100000, 100000, 16, 32, 8192}),
    [](const testing::TestParamInfo<IconBoundCase>& row) { return row.param.name; });

// The popups and dialogs grow as the icon sets do, less what the toolkit's scale factor
// already gives, and never shrink.
TEST(ToolbarLayout, InterfaceScaleFollowsTheIconsBeyondTheToolkitsScale) {
    struct Case {
        std::int32_t iconHeight;
        double ratio, scale;
    };
    // The expected values are the icon height divided by 40 and by the ratio, but at least 1. So
    // 112 at ratio 1 gives 2.8 and at ratio 2 gives 1.4, while 32 would give 0.8 and is raised to
    // 1. A height of 0 also gives 1.
    for (const Case c : {Case{40, 1.0, 1.0}, Case{32, 1.0, 1.0}, Case{56, 1.0, 1.4},
                         Case{112, 1.0, 2.8}, Case{112, 2.0, 1.4}, Case{40, 2.0, 1.0},
                         Case{0, 1.0, 1.0}})
        EXPECT_DOUBLE_EQ(InterfaceScale(c.iconHeight, c.ratio), c.scale)
            << c.iconHeight << " at " << c.ratio;
}

TEST(ToolbarLayout, PlacesTheButtonsFromTheBaseUnits) {
    // Base units 8 x 16, position icon 16, other icons 32 x 32.
    const ToolbarLayout l = LayoutToolbar(8, 16, 16, 32, 32);
    // Buttons are 4 larger than their icons: 20 square here, 36 square below. The smaller one is
    // centred over the column, so its left edge is 4 + (32 - 16) / 2 = 12.
    EXPECT_EQ(l.Position, (ScreenRect{12, 8, 32, 28}));
    EXPECT_EQ(l.ButtonRect(toolbar_id::Mouse), (ScreenRect{4, 36, 40, 72}));
    EXPECT_EQ(l.ButtonRect(toolbar_id::Pen), (ScreenRect{4, 80, 40, 116}));
    // Rows repeat every 44 pixels, a 36-pixel button and a gap of 8, starting at 36. Undo is in
    // row 8, Redo in row 9 and Canvas in row 11, counted from 0.
    EXPECT_EQ(l.ButtonRect(toolbar_id::Undo).top, 36 + 8 * 44);
    EXPECT_EQ(l.ButtonRect(toolbar_id::Redo).top, 36 + 9 * 44);
    EXPECT_EQ(l.ButtonRect(toolbar_id::Canvas).top, 36 + 11 * 44);
    EXPECT_EQ(l.ClientWidth, 44);
    // The top of the last row, its 36-pixel button and a margin of 8: 564 in all.
    EXPECT_EQ(l.ClientHeight, 36 + 11 * 44 + 36 + 8);
    // What the window loses when the canvas button is left out: one button and its gap, 36 + 8.
    EXPECT_EQ(l.CanvasCut, 44);
    // An id that belongs to no button gives an empty rectangle rather than an error.
    EXPECT_EQ(l.ButtonRect(4711), ScreenRect{});
    // An odd difference between the icon sizes truncates toward zero.
    EXPECT_EQ(LayoutToolbar(8, 16, 17, 32, 32).Position.left, 4 + 7);
}

TEST(ToolbarDock, CentresAtEitherEdgeOfTheWorkArea) {
    // A 1920 x 1080 screen with a 30-pixel panel at the top and a 100-pixel dock at the left.
    const ScreenRect work{100, 30, 1920, 1080};
    // The work area is 1080 - 30 = 1050 high, so a 500-high toolbar leaves 550 and starts 275
    // below the top edge. Side 0 is the left edge, side 1 the right.
    const auto left = DockRect(work, 50, 500, 44, true, 0);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, (ScreenRect{100, 30 + 275, 150, 30 + 275 + 500}));
    const auto right = DockRect(work, 50, 500, 44, true, 1);
    ASSERT_TRUE(right);
    EXPECT_EQ(*right, (ScreenRect{1870, 305, 1920, 805}));
    // Without the canvas layer the canvas button is cut off: 456 high, centred again.
    const auto cut = DockRect(work, 50, 500, 44, false, 1);
    ASSERT_TRUE(cut);
    // 500 - 44 = 456 high, which leaves 594 of the 1050 and so starts 297 below the top edge.
    EXPECT_EQ(*cut, (ScreenRect{1870, 30 + 297, 1920, 30 + 297 + 456}));
    EXPECT_FALSE(DockRect(work, 50, 500, 44, true, 2)) << "another side leaves it alone";
}

// The position rules. Rows: visible, side; columns: the action for zones 1, 2 and 3.
struct PositionRow {
    bool visible;
    int side;
    PositionAction zone1, zone2, zone3;
};
using A = PositionAction;

// Checks each row in all three zones with the gesture flag set. The streamed text names the
// failing combination, since one call covers many.
void CheckRules(int projectorPosition, std::initializer_list<PositionRow> rows) {
    for (const PositionRow& r : rows) {
        const PositionAction expected[] = {r.zone1, r.zone2, r.zone3};
        for (int zone = 1; zone <= 3; ++zone)
            EXPECT_EQ(DecidePosition(true, zone, r.visible, r.side, projectorPosition),
                      expected[zone - 1])
                << "projector position " << projectorPosition << ", "
                << (r.visible ? "visible" : "hidden") << ", side " << r.side << ", zone " << zone;
    }
}

TEST(ToolbarPosition, GesturesFollowTheProjectorPosition) {
    // Here zone 1 goes with side 0 and zone 3 with side 1. A gesture in the toolbar's own zone
    // shows or hides it; one in the opposite zone flips it, showing it too if it was hidden. Zone
    // 2 does nothing.
    for (int direct : {0, 4})
        CheckRules(direct, {{false, 0, A::Show, A::None, A::ShowAndFlip},
                            {false, 1, A::ShowAndFlip, A::None, A::Show},
                            {true, 0, A::Hide, A::None, A::Flip},
                            {true, 1, A::Flip, A::None, A::Hide}});
    // The pairing is swapped: zone 3 now goes with side 0 and zone 1 with side 1.
    for (int mirrored : {1, 2})
        CheckRules(mirrored, {{false, 0, A::ShowAndFlip, A::None, A::Show},
                              {false, 1, A::Show, A::None, A::ShowAndFlip},
                              {true, 0, A::Flip, A::None, A::Hide},
                              {true, 1, A::Hide, A::None, A::Flip}});
    // For other positions a gesture can only bring a hidden toolbar back, from either outer zone,
    // and never flips or hides it.
    for (int other : {3, 7})
        CheckRules(other, {{false, 0, A::Show, A::None, A::Show},
                           {false, 1, A::Show, A::None, A::Show},
                           {true, 0, A::None, A::None, A::None},
                           {true, 1, A::None, A::None, A::None}});
}

TEST(ToolbarPosition, TheButtonAlwaysFlipsAndStrangeZonesDoNothing) {
    // With the first argument false the zone and the visibility must not matter; with it true,
    // zones outside 1 to 3 give no action.
    for (bool visible : {false, true})
        for (int zone : {0, 1, 2, 3})
            EXPECT_EQ(DecidePosition(false, zone, visible, 0, 1), A::Flip);
    EXPECT_EQ(DecidePosition(true, 0, false, 0, 0), A::None);
    EXPECT_EQ(DecidePosition(true, 4, true, 0, 0), A::None);
}

// Ids 106 to 121 are the palette and 122 to 126 the preset widths 3 to 7, so a width's id is the
// width plus 119. The ids just outside each range are tested because the two ranges touch: 122 is
// a width and must not give a colour.
TEST(PenMenus, TablesGiveTheCommandsColoursAndWidths) {
    EXPECT_EQ(PaletteColor(106), 0x000000u);
    EXPECT_EQ(PaletteColor(116), 0x0000FFu) << "red is RGB(255, 0, 0), 0x00BBGGRR";
    EXPECT_EQ(PaletteColor(120), 0xFF0000u);
    EXPECT_EQ(PaletteColor(121), 0xFF00FFu);
    EXPECT_FALSE(PaletteColor(105));
    EXPECT_FALSE(PaletteColor(122));
    EXPECT_EQ(PresetWidth(122), 3);
    EXPECT_EQ(PresetWidth(126), 7);
    EXPECT_FALSE(PresetWidth(127));
}

// The steps build on one another, so their order matters: each choice must also clear the mark
// left by the one before.
TEST(PenMenus, StateAfterEachKindOfChoice) {
    PenMenuState m;
    m.Reset(0xFF0000, 3, false);
    EXPECT_EQ(m.SelectedColorId(), 120);
    EXPECT_EQ(m.SelectedWidthId(), 122);
    EXPECT_FALSE(m.CustomColorChecked());
    EXPECT_FALSE(m.CustomWidthChecked());

    m.ChooseCustomWidth(8);
    EXPECT_TRUE(m.CustomWidthChecked());
    EXPECT_EQ(m.SelectedWidthId(), PenMenuState::kNoWidthCustom) << "no bar is marked";
    EXPECT_EQ(m.ChoosePresetWidth(125), 6);
    EXPECT_FALSE(m.CustomWidthChecked());
    EXPECT_EQ(m.SelectedWidthId(), 125);
    // 5 is one of the presets, so the choice marks bar 5 + 119 = 124 and not the custom entry.
    m.ChooseCustomWidth(5);
    EXPECT_FALSE(m.CustomWidthChecked());
    EXPECT_EQ(m.SelectedWidthId(), 124) << "a custom width of a preset marks its bar";

    m.ChooseCustomColor(0x123456);
    EXPECT_EQ(m.SelectedColorId(), toolbar_id::CustomColor) << "no swatch is marked";
    EXPECT_TRUE(m.CustomColorChecked());
    EXPECT_EQ(m.ChoosePaletteColor(110), 0x008000u);
    EXPECT_FALSE(m.CustomColorChecked());
    EXPECT_EQ(m.SelectedColorId(), 110);
    // White is in the palette, so picking it as a custom colour marks swatch 114 instead.
    m.ChooseCustomColor(0xFFFFFF);
    EXPECT_EQ(m.SelectedColorId(), 114);
    EXPECT_FALSE(m.CustomColorChecked());

    // Built from a width above 7 and a colour outside the palette: only the width is marked.
    m.Reset(0x123456, 12, true);
    // After Reset a width without a bar is reported as kNoWidthAtStart, whereas after
    // ChooseCustomWidth it is kNoWidthCustom.
    EXPECT_EQ(m.SelectedWidthId(), PenMenuState::kNoWidthAtStart);
    EXPECT_TRUE(m.CustomWidthChecked());
    EXPECT_EQ(m.SelectedColorId(), toolbar_id::CustomColor);
    EXPECT_FALSE(m.CustomColorChecked()) << "no mark when first built";
    EXPECT_TRUE(m.TransparencyChecked());
}

// The arguments are whether a command was chosen, the mode in force and whether the ink was
// cleaned. The pen is selected only for a command in eraser mode.
TEST(PenMenus, FollowUpOfAClosedPopup) {
    // A colour chosen in eraser mode switches to the pen and skips the hide and redraw.
    const PopupFollowUp eraser = FollowUpOfPopup(true, TrackingMode::Eraser, false);
    EXPECT_TRUE(eraser.SelectPen);
    EXPECT_FALSE(eraser.HideAndRedraw);
    const PopupFollowUp pen = FollowUpOfPopup(true, TrackingMode::Pen, false);
    EXPECT_FALSE(pen.SelectPen);
    EXPECT_TRUE(pen.HideAndRedraw);
    const PopupFollowUp dismissed = FollowUpOfPopup(false, TrackingMode::Eraser, false);
    EXPECT_FALSE(dismissed.SelectPen) << "no command, no mode change";
    EXPECT_TRUE(dismissed.HideAndRedraw);
    const PopupFollowUp mouse = FollowUpOfPopup(false, TrackingMode::Mouse, false);
    EXPECT_FALSE(mouse.SelectPen);
    EXPECT_FALSE(mouse.HideAndRedraw) << "in mouse mode the stored ink stays off the screen";
    EXPECT_FALSE(FollowUpOfPopup(true, TrackingMode::Pen, true).HideAndRedraw)
        << "nothing to redraw after a clean";
}

// Widths are brought into 1 to 100, with both ends and their neighbours tested. Colours keep their
// low 24 bits, so 0xFF123456 becomes 0x123456 and -1, with all bits set, becomes white.
TEST(ToolbarModelPen, OutOfRangeValuesFromTheSettingsNeverReachTheDrawing) {
    ToolbarModel model;
    const struct {
        std::int32_t in, out;
    } widths[] = {{-5, 1}, {0, 1}, {1, 1}, {100, 100}, {101, 100}, {INT32_MAX, 100}, {42, 42}};
    for (const auto& w : widths) {
        model.SetCurrentPenWidth(w.in);
        EXPECT_EQ(model.CurrentPenWidth(), w.out) << "width " << w.in;
    }
    model.SetCurrentPenColor(0xFF123456u);
    EXPECT_EQ(model.CurrentPenColor(), 0x123456u);
    model.SetCurrentPenColor(static_cast<std::uint32_t>(-1));
    EXPECT_EQ(model.CurrentPenColor(), 0xFFFFFFu);
}

} // namespace
} // namespace brivanta
