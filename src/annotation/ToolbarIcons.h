// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brivanta {

class ProfileFile;

/// The pictures of the toolbar, as the keys of a screen-type section of "IcoInfo.ini" name them.
enum class ToolbarIcon {
    Mouse,
    Pen,
    Eraser,
    PenWidth,
    PenColor,
    CleanScreen,
    ScreenCapture,
    RedrawScreen,
    SoftKeyboard,
    LeftSide,
    RightSide,
    Undo,
    Redo,
};
inline constexpr std::size_t kToolbarIconCount = 13;

/// The key of an icon in a screen-type section ("Mouse", ..., "RightSide", "Undo", "Redo").
[[nodiscard]] std::string_view ToolbarIconKey(ToolbarIcon icon);

/// One screen type of "IcoInfo.ini": the icon set made for a screen size.
struct ToolbarIconSet {
    std::string ScreenType;                           ///< section name; empty when none was chosen
    std::string Directory;                            ///< relative to the program directory
    std::array<std::string, kToolbarIconCount> Files; ///< file names inside Directory; "" for none
    std::int32_t PositionSize = 16;                   ///< "Position_Icon_Size_Width", pixels
    std::int32_t IconWidth = 32;                      ///< "Other_Icon_Size_Width", pixels
    std::int32_t IconHeight = 32;                     ///< "Other_Icon_Size_Height", pixels

    [[nodiscard]] const std::string& File(ToolbarIcon icon) const {
        return Files[static_cast<std::size_t>(icon)];
    }
    /// programDir (ending with "/") + Directory + "/" + the file name; empty when the set
    /// names no file for the icon.
    [[nodiscard]] std::string IconPath(std::string_view programDir, ToolbarIcon icon) const;
};

/// The screen type made for a screen of the given size: the section listed under
/// "Screen Type" ("1", "2", ... up to the first missing or empty key) whose "Width" and
/// "Height" are the screen's; else the one whose area is closest to the screen's (the first
/// on a tie); "" when the file lists none.
[[nodiscard]] std::string ChooseScreenType(const ProfileFile& icoInfo, std::int32_t screenWidth,
                                           std::int32_t screenHeight);

/// Reads the chosen screen type's icon set (missing keys give empty names and the default
/// sizes; sizes below 1 take the default too, so no button collapses). An icon width above
/// the screen's width, or a height above its height, is cut to it with a log line (to 1024
/// for a screen of no size, and never above 8192); the square position icon fits both.
[[nodiscard]] ToolbarIconSet ReadToolbarIconSet(const ProfileFile& icoInfo,
                                                std::int32_t screenWidth,
                                                std::int32_t screenHeight);

} // namespace brivanta
