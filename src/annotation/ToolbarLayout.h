// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/ToolbarModel.h"

#include <array>
#include <cstdint>
#include <optional>

namespace brivanta {

/// Where the toolbar's controls sit in its client area (pixels, origin at the client area's
/// top-left corner).
struct ToolbarLayout {
    /// Control ids of Buttons, top to bottom.
    static constexpr std::array<int, 12> kButtonIds = {1086, 1087, 1088, 1078, 1079, 1080,
                                                       1081, 1082, 1091, 1092, 1083, 1090};

    ScreenRect Position;                ///< the position button 1085
    std::array<ScreenRect, 12> Buttons; ///< in the order of kButtonIds
    std::int32_t ClientWidth = 0;
    std::int32_t ClientHeight = 0;
    /// How much shorter the window is when the canvas button (the last) is left outside it.
    std::int32_t CanvasCut = 0;

    /// The rectangle of a control id; empty for an id the toolbar does not have.
    [[nodiscard]] ScreenRect ButtonRect(int id) const;
};

/// Lays the toolbar out from the font's dialog base units (baseX, baseY: average character
/// width and line height), the position icon's size and the other icons' width and height,
/// all in pixels. Each button is 4 pixels larger than its icon.
[[nodiscard]] ToolbarLayout LayoutToolbar(std::int32_t baseX, std::int32_t baseY,
                                          std::int32_t positionSize, std::int32_t iconWidth,
                                          std::int32_t iconHeight);

/// The toolbar's screen rectangle when docked: at the left (side 0) or right (side 1) edge of
/// the work area, vertically centred in it. windowWidth/windowHeight are the whole window's
/// size (client area and frame) with the canvas button inside; when canvasLayer is off the
/// window is canvasCut shorter, so that the canvas button lies outside it. Empty for any
/// other side (the toolbar stays where it is).
[[nodiscard]] std::optional<ScreenRect> DockRect(const ScreenRect& workArea,
                                                 std::int32_t windowWidth,
                                                 std::int32_t windowHeight,
                                                 std::int32_t canvasCut, bool canvasLayer,
                                                 std::int32_t side);

/// The height of the icons that the popups and dialogs are made for: those of the icon set
/// for 1024 x 768 screens.
inline constexpr std::int32_t kBaseIconHeight = 40;

/// How much larger than made the popups and the dialogs are drawn, in the toolkit's units,
/// so that they grow with the icon set: the icons' height over kBaseIconHeight, less what the
/// toolkit's own scale factor (ratio, device pixels per unit) gives already; never below 1.
[[nodiscard]] double InterfaceScale(std::int32_t iconHeight, double ratio) noexcept;

/// What the position button or a gesture in a margin zone does to the toolbar.
enum class PositionAction {
    None,        ///< nothing
    Flip,        ///< move to the other side
    Hide,        ///< hide it, repaint what it covered and redraw the strokes
    Show,        ///< show it where it was
    ShowAndFlip, ///< show it at the other side
};

/// The position logic: a click of the position button (gesture false) always flips; a gesture
/// (zone 1 left, 2 neither, 3 right, as the camera sees the wall) shows, hides or moves the
/// toolbar depending on its visibility, its side (0 left, 1 right) and "Projector Position"
/// (0 and 4: the zones match the screen; 1 and 2: they are mirrored; others: a hidden toolbar
/// is only shown, a visible one left alone).
[[nodiscard]] PositionAction DecidePosition(bool gesture, std::int32_t zone, bool visible,
                                            std::int32_t side, std::int32_t projectorPosition);

} // namespace brivanta
