// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ToolbarLayout.h"

#include <algorithm>

namespace brivanta {

namespace {

// Works out the toolbar's geometry and its reaction to gestures from the numbers passed in,
// keeping no state between calls. LayoutToolbar places the controls in client coordinates and
// yields the CanvasCut by which DockRect can shorten the docked window. DecidePosition uses MapOf
// and OwnZone to relate a gesture's zone to the toolbar's side before it chooses an action.
ScreenRect RectAt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return {x, y, x + w, y + h};
}

enum class ZoneMap { Direct, Mirrored, Other };

ZoneMap MapOf(std::int32_t projectorPosition) {
    switch (projectorPosition) {
    case 0:
    case 4:
        return ZoneMap::Direct;
    case 1:
    case 2:
        return ZoneMap::Mirrored;
    default:
        return ZoneMap::Other;
    }
}

/// The zone at the toolbar's own side for a side, under a zone map; 0 when there is none.
std::int32_t OwnZone(ZoneMap map, std::int32_t side) {
    if (side != 0 && side != 1)
        return 0;
    // Direct pairs side 0 with zone 1 and side 1 with zone 3; Mirrored swaps them. Other would
    // come out like Mirrored, so the caller has to test for it separately.
    const bool left = (side == 0) == (map == ZoneMap::Direct);
    return left ? 1 : 3;
}

} // namespace

ScreenRect ToolbarLayout::ButtonRect(int id) const {
    if (id == 1085)
        return Position;
    for (std::size_t i = 0; i < kButtonIds.size(); ++i)
        if (kButtonIds[i] == id)
            return Buttons[i];
    return {};
}

ToolbarLayout LayoutToolbar(std::int32_t baseX, std::int32_t baseY, std::int32_t positionSize,
                            std::int32_t iconWidth, std::int32_t iconHeight) {
    const std::int32_t mx = baseX / 2;
    const std::int32_t my = baseY / 2;
    const std::int32_t p = positionSize;
    ToolbarLayout layout;
    // The offset centres this button over the column: with icon width 32 and p 16 it starts 8
    // pixels in and is 20 wide, so its middle is mx + 18, as for the 36 pixel buttons.
    layout.Position = RectAt(mx + (iconWidth - p) / 2, my, p + 4, p + 4);
    const std::int32_t step = iconHeight + 4 + my;
    std::int32_t y = p + 2 * my + 4;
    for (ScreenRect& button : layout.Buttons) {
        button = RectAt(mx, y, iconWidth + 4, iconHeight + 4);
        y += step;
    }
    layout.ClientWidth = 2 * mx + iconWidth + 4;
    layout.ClientHeight = layout.Buttons.back().top + iconHeight + 4 + my;
    // Equals one step, for example 52 for icon height 40 and my 8. The canvas button must stay
    // last in kButtonIds for this to hold.
    layout.CanvasCut = layout.Buttons.back().bottom - layout.Buttons[layout.Buttons.size() - 2].bottom;
    return layout;
}

std::optional<ScreenRect> DockRect(const ScreenRect& workArea, std::int32_t windowWidth,
                                   std::int32_t windowHeight, std::int32_t canvasCut,
                                   bool canvasLayer, std::int32_t side) {
    if (side != 0 && side != 1)
        return std::nullopt;
    const std::int32_t h = canvasLayer ? windowHeight : windowHeight - canvasCut;
    // Centres the shortened height: in a work area from 0 to 1040, a 700 pixel window with a cut
    // of 52 is 648 high and starts at 196.
    const std::int32_t y = workArea.top + (workArea.bottom - workArea.top - h) / 2;
    const std::int32_t x = side == 0 ? workArea.left : workArea.right - windowWidth;
    return RectAt(x, y, windowWidth, h);
}

PositionAction DecidePosition(bool gesture, std::int32_t zone, bool visible, std::int32_t side,
                              std::int32_t projectorPosition) {
    if (!gesture)
        return PositionAction::Flip;
    if (zone != 1 && zone != 3)
        return PositionAction::None;
    const ZoneMap map = MapOf(projectorPosition);
    const std::int32_t own = OwnZone(map, side);
    if (!visible) {
        // A hidden toolbar comes back at the side where the gesture was made.
        if (map == ZoneMap::Other || own == 0)
            return PositionAction::Show;
        return zone == own ? PositionAction::Show : PositionAction::ShowAndFlip;
    }
    if (map == ZoneMap::Other || own == 0)
        return PositionAction::None;
    // With side 1 and projector position 1 the own zone is 1, so zone 1 hides the toolbar and zone
    // 3 flips it.
    return zone == own ? PositionAction::Hide : PositionAction::Flip;
}

double InterfaceScale(std::int32_t iconHeight, double ratio) noexcept {
    // Written as a negation so that a NaN ratio is caught as well.
    if (iconHeight <= 0 || !(ratio > 0))
        return 1.0;
    // Icon height 80 gives 2.0 at ratio 1 and about 1.33 at ratio 1.5; height 40 at ratio 1.5
    // would give 0.67 and is raised to 1.
    return std::max(1.0, static_cast<double>(iconHeight) / (kBaseIconHeight * ratio));
}

} // namespace brivanta
